#include "tests/halwebapi/host_process.h"

#include <vector>

std::string testProgramFolder()
{
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path, length);
    return folder.substr(0, folder.find_last_of('\\') + 1);
}

bool HostProcess::createInput(Input input, HANDLE &childInput)
{
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    if (input == Input::AnonymousPipe) {
        if (!CreatePipe(&childInput, &m_input, &inherit, 0))
            return false;
        SetHandleInformation(m_input, HANDLE_FLAG_INHERIT, 0);
        return true;
    }
    static LONG serial = 0;
    const std::string name = "\\\\.\\pipe\\halwebapi-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                             std::to_string(InterlockedIncrement(&serial));
    m_input = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_MESSAGE | PIPE_WAIT, 1, 4096, 4096, 0,
                               nullptr);
    if (m_input == INVALID_HANDLE_VALUE) {
        m_input = nullptr;
        return false;
    }
    childInput = CreateFileA(name.c_str(), GENERIC_READ, 0, &inherit, OPEN_EXISTING, 0, nullptr);
    if (childInput == INVALID_HANDLE_VALUE) {
        childInput = nullptr;
        return false;
    }
    return true;
}

HostProcess::HostProcess(const std::string &program, const std::string &arguments, const std::string &folder,
                         Input input)
{
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE childInput = nullptr, childOutput = nullptr;
    if (!createInput(input, childInput) || !CreatePipe(&m_output, &childOutput, &inherit, 0)) {
        if (childInput)
            CloseHandle(childInput);
        return;
    }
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

bool HostProcess::waitUntilRead()
{
    // Flushing a pipe returns once its reader has taken every byte (and every
    // message, zero-length ones too).
    return m_input && FlushFileBuffers(m_input);
}

// Replies are styled JSON objects: the closing brace of the outermost object
// is the only one at column 0. The length of the first whole reply, or npos.
static size_t firstReplyLength(const std::string &text)
{
    if (text.compare(0, 3, "{}\n") == 0)
        return 3;
    const size_t end = text.find("\n}\n");
    return end == std::string::npos ? end : end + 3;
}

std::string HostProcess::readReply()
{
    char buffer[4096];
    size_t length;
    // A blocking read returns with the host's next bytes, or fails once the
    // host has ended and nobody else holds its output pipe.
    while ((length = firstReplyLength(m_pending)) == std::string::npos) {
        DWORD got = 0;
        if (!ReadFile(m_output, buffer, sizeof buffer, &got, nullptr))
            return std::string();
        m_pending.append(buffer, got);
    }
    std::string reply = m_pending.substr(0, length);
    m_pending.erase(0, length);
    return reply;
}

void HostProcess::closeInput()
{
    if (m_input)
        CloseHandle(m_input);
    m_input = nullptr;
}

long HostProcess::waitForExit()
{
    if (!m_process || WaitForSingleObject(m_process, INFINITE) != WAIT_OBJECT_0)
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
