/*
 * Starts a child process with redirected standard input and output and exchanges requests and
 * replies with it. The constructor makes both channels, starts the child and then closes its own
 * copies of the child's ends, so that either side can notice when the other is gone. Requests
 * leave through a pipe or a socket; output comes in by overlapped reads that append to m_pending,
 * from which readReply cuts one whole JSON object at a time. If a channel or the process cannot be
 * made, m_process stays null, so started() has to be checked first. The destructor ends a child
 * that still runs.
 */
#include "tests/halwebapi/host_process.h"

#include <ws2tcpip.h>

#include <vector>

std::string testProgramFolder()
{
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path, length);
    return folder.substr(0, folder.find_last_of('\\') + 1);
}

namespace {
// The process id separates test programs that run at the same time, the serial number the pipes of
// one program; the first call uses serial 1.
std::string uniquePipeName()
{
    static LONG serial = 0;
    return "\\\\.\\pipe\\halwebapi-test-" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(InterlockedIncrement(&serial));
}
} // namespace

bool HostProcess::createInput(Input input, HANDLE &childInput)
{
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    if (input == Input::Socket)
        return createSocketInput(childInput);
    if (input == Input::AnonymousPipe) {
        if (!CreatePipe(&childInput, &m_input, &inherit, 0))
            return false;
        // CreatePipe made both ends inheritable. If the child inherited our write end, it would
        // hold its own input open and closeInput could not end it.
        SetHandleInformation(m_input, HANDLE_FLAG_INHERIT, 0);
        return true;
    }
    const std::string name = uniquePipeName();
    m_input = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_MESSAGE | PIPE_WAIT, 1, 4096, 4096, 0,
                               nullptr);
    if (m_input == INVALID_HANDLE_VALUE) {
        m_input = nullptr;
        return false;
    }
    // Opening the name connects at once to the waiting instance, so no ConnectNamedPipe is needed.
    // This end is inheritable; ours, made without attributes, is not.
    childInput = CreateFileA(name.c_str(), GENERIC_READ, 0, &inherit, OPEN_EXISTING, 0, nullptr);
    if (childInput == INVALID_HANDLE_VALUE) {
        childInput = nullptr;
        return false;
    }
    return true;
}

// A connection on 127.0.0.1: our end writes, the host reads the accepted end.
// Sockets made without the overlapped flag can be read with ReadFile; only
// the host's end is inherited, or closing ours would end no input.
bool HostProcess::createSocketInput(HANDLE &childInput)
{
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
        return false;
    const SOCKET listener = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    // The port stays 0, so the system chooses a free one; getsockname writes it back into address
    // for the connect below.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    bool made = listener != INVALID_SOCKET &&
                bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
                listen(listener, 1) == 0 &&
                getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) == 0;
    if (made) {
        m_socket = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
        made = m_socket != INVALID_SOCKET &&
               connect(m_socket, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    }
    // The listen queue completes the connection on its own, so one thread can connect first and
    // accept afterwards without blocking.
    SOCKET accepted = made ? accept(listener, nullptr, nullptr) : INVALID_SOCKET;
    if (m_socket != INVALID_SOCKET)
        SetHandleInformation(reinterpret_cast<HANDLE>(m_socket), HANDLE_FLAG_INHERIT, 0);
    if (listener != INVALID_SOCKET)
        closesocket(listener);
    if (accepted == INVALID_SOCKET)
        return false;
    childInput = reinterpret_cast<HANDLE>(accepted);
    return SetHandleInformation(childInput, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT) != FALSE;
}

// A named pipe whose server end (ours) is read overlapped, so that a reply
// can be waited for with a time limit.
bool HostProcess::createOutput(HANDLE &childOutput)
{
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const std::string name = uniquePipeName();
    m_output = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED, PIPE_TYPE_BYTE | PIPE_WAIT,
                                1, 65536, 65536, 0, nullptr);
    if (m_output == INVALID_HANDLE_VALUE) {
        m_output = nullptr;
        return false;
    }
    // Manual-reset, because one read may be waited for twice: with the time limit, then in
    // GetOverlappedResult.
    m_outputEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    childOutput = CreateFileA(name.c_str(), GENERIC_WRITE, 0, &inherit, OPEN_EXISTING, 0, nullptr);
    if (childOutput == INVALID_HANDLE_VALUE) {
        childOutput = nullptr;
        return false;
    }
    return m_outputEvent != nullptr;
}

HostProcess::HostProcess(const std::string &program, const std::string &arguments, const std::string &folder,
                         Input input)
{
    HANDLE childInput = nullptr, childOutput = nullptr;
    // Our own ends, as far as they were made, are left to the destructor; here only the child's
    // ends need closing.
    if (!createInput(input, childInput) || !createOutput(childOutput)) {
        if (childInput)
            CloseHandle(childInput);
        if (childOutput)
            CloseHandle(childOutput);
        return;
    }

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childInput;
    startup.hStdOutput = childOutput;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION info{};
    std::string commandLine = "\"" + program + "\" " + arguments;
    // CreateProcessA takes the command line as a writable buffer, so it gets a copy with its own
    // terminator.
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');
    if (CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                       folder.empty() ? nullptr : folder.c_str(), &startup, &info)) {
        m_process = info.hProcess;
        CloseHandle(info.hThread);
    }
    // The child has its own copies now. Keeping ours would hold the output pipe open after the
    // child ends, and a read would wait instead of failing.
    if (input == Input::Socket)
        closesocket(reinterpret_cast<SOCKET>(childInput));
    else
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
    if (m_outputEvent)
        CloseHandle(m_outputEvent);
}

bool HostProcess::send(const std::string &request)
{
    if (m_socket != INVALID_SOCKET)
        return ::send(m_socket, request.data(), static_cast<int>(request.size()), 0) == static_cast<int>(request.size());
    DWORD written = 0;
    return m_input && WriteFile(m_input, request.data(), static_cast<DWORD>(request.size()), &written, nullptr) &&
           written == request.size();
}

bool HostProcess::waitUntilRead()
{
    // Flushing a pipe returns once its reader has taken every byte (and every
    // message, zero-length ones too). A connection tells no such thing.
    return m_input && FlushFileBuffers(m_input);
}

// Replies are styled JSON objects: the closing brace of the outermost object
// is the only one at column 0. The length of the first whole reply, or npos.
static size_t firstReplyLength(const std::string &text)
{
    // An empty object has no line feed before its closing brace, so the search below would miss
    // it.
    if (text.compare(0, 3, "{}\n") == 0)
        return 3;
    // For {"a":1} in styled form the match is at 12, and adding the line feed, the brace and the
    // last line feed gives the length 15.
    const size_t end = text.find("\n}\n");
    return end == std::string::npos ? end : end + 3;
}

bool HostProcess::readOutput(DWORD waitMs)
{
    char buffer[4096];
    // A pending read writes into this stack frame, so the function must not return before the read
    // has finished or been cancelled; that is why GetOverlappedResult waits.
    OVERLAPPED overlapped{};
    overlapped.hEvent = m_outputEvent;
    ResetEvent(m_outputEvent);
    DWORD got = 0;
    if (!ReadFile(m_output, buffer, sizeof buffer, nullptr, &overlapped)) {
        if (GetLastError() != ERROR_IO_PENDING)
            return false;  // the host has ended and nobody else holds its output
        if (WaitForSingleObject(m_outputEvent, waitMs) != WAIT_OBJECT_0)
            CancelIo(m_output);
    }
    // After a cancel, the read may still have completed with bytes.
    if (!GetOverlappedResult(m_output, &overlapped, &got, TRUE) || got == 0)
        return false;
    m_pending.append(buffer, got);
    return true;
}

std::string HostProcess::readReply(DWORD waitMs)
{
    // One deadline covers the whole reply, however many reads it takes. Bytes of an unfinished
    // reply stay in m_pending for a later call.
    const ULONGLONG deadline = GetTickCount64() + waitMs;
    size_t length;
    while ((length = firstReplyLength(m_pending)) == std::string::npos) {
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline || !readOutput(static_cast<DWORD>(deadline - now)))
            return std::string();
    }
    std::string reply = m_pending.substr(0, length);
    m_pending.erase(0, length);
    return reply;
}

void HostProcess::closeInput()
{
    if (m_socket != INVALID_SOCKET)
        closesocket(m_socket);
    // Both handles are reset here because the destructor calls this again, even after a test has
    // closed the input itself.
    m_socket = INVALID_SOCKET;
    if (m_input)
        CloseHandle(m_input);
    m_input = nullptr;
}

long HostProcess::waitForExit()
{
    // -1 means no process or a failed wait. There is no time limit here, unlike in readReply.
    if (!m_process || WaitForSingleObject(m_process, INFINITE) != WAIT_OBJECT_0)
        return -1;
    DWORD code = 0;
    GetExitCodeProcess(m_process, &code);
    return static_cast<long>(code);
}

std::string HostProcess::remainingOutput()
{
    DWORD available = 0;
    // The peek lets readOutput run only while bytes are there, so the loop ends on an empty pipe
    // as well as on a broken one.
    while (PeekNamedPipe(m_output, nullptr, 0, nullptr, &available, nullptr) && available > 0 && readOutput(0)) {
    }
    std::string rest;
    rest.swap(m_pending);
    return rest;
}
