#include "tests/halwebapi/host_process.h"

#include <vector>

std::string testProgramFolder()
{
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path, length);
    return folder.substr(0, folder.find_last_of('\\') + 1);
}

HostProcess::HostProcess(const std::string &program, const std::string &arguments, const std::string &folder)
{
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE childInput = nullptr, childOutput = nullptr;
    if (!CreatePipe(&childInput, &m_input, &inherit, 0) || !CreatePipe(&m_output, &childOutput, &inherit, 0))
        return;
    SetHandleInformation(m_input, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(m_output, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childInput;
    startup.hStdOutput = childOutput;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION info{};
    std::string commandLine = "\"" + program + "\" " + arguments;
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');
    if (CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                       folder.empty() ? nullptr : folder.c_str(), &startup, &info)) {
        m_process = info.hProcess;
        CloseHandle(info.hThread);
    }
    CloseHandle(childInput);
    CloseHandle(childOutput);
}

HostProcess::~HostProcess()
{
    if (m_process) {
        if (WaitForSingleObject(m_process, 0) == WAIT_TIMEOUT)
            TerminateProcess(m_process, 99);
        CloseHandle(m_process);
    }
    closeInput();
    if (m_output)
        CloseHandle(m_output);
}

bool HostProcess::send(const std::string &request)
{
    DWORD written = 0;
    return m_input && WriteFile(m_input, request.data(), static_cast<DWORD>(request.size()), &written, nullptr) &&
           written == request.size();
}

// Replies are styled JSON objects: the closing brace of the outermost object
// is the only one at column 0.
static bool isWholeReply(const std::string &text)
{
    const std::string end = "\n}\n";
    return text == "{}\n" || (text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0);
}

std::string HostProcess::readReply(DWORD timeoutMs)
{
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    char buffer[4096];
    while (!isWholeReply(m_pending)) {
        DWORD available = 0;
        if (!PeekNamedPipe(m_output, nullptr, 0, nullptr, &available, nullptr))
            break;
        if (available == 0) {
            if (GetTickCount64() > deadline)
                break;
            Sleep(0);
            continue;
        }
        DWORD got = 0;
        if (!ReadFile(m_output, buffer, available < sizeof buffer ? available : sizeof buffer, &got, nullptr))
            break;
        m_pending.append(buffer, got);
    }
    std::string reply;
    if (isWholeReply(m_pending))
        reply.swap(m_pending);
    return reply;
}

void HostProcess::closeInput()
{
    if (m_input)
        CloseHandle(m_input);
    m_input = nullptr;
}

long HostProcess::waitForExit(DWORD timeoutMs)
{
    if (!m_process || WaitForSingleObject(m_process, timeoutMs) != WAIT_OBJECT_0)
        return -1;
    DWORD code = 0;
    GetExitCodeProcess(m_process, &code);
    return static_cast<long>(code);
}

std::string HostProcess::remainingOutput()
{
    char buffer[4096];
    DWORD available = 0, got = 0;
    while (PeekNamedPipe(m_output, nullptr, 0, nullptr, &available, nullptr) && available > 0 &&
           ReadFile(m_output, buffer, sizeof buffer, &got, nullptr) && got > 0)
        m_pending.append(buffer, got);
    std::string rest;
    rest.swap(m_pending);
    return rest;
}
