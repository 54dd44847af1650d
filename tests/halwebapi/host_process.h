// Runs halwebapi.exe with its standard input and output on pipes, the way a
// client process uses it.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <string>

class HostProcess {
public:
    // The host's standard input: an anonymous pipe, a named pipe of messages
    // (whose zero-length writes reach the reader as empty reads), or a TCP
    // connection on loopback (no pipe at all: it cannot be peeked).
    enum class Input { AnonymousPipe, MessagePipe, Socket };

    // How long readReply waits for a reply by default. Far above what a reply
    // takes (the host's three-second completion wait included) on a loaded
    // machine, and far below the test runner's limit: a host that never
    // answers fails its test on an assertion.
    static const DWORD kReplyWaitMs = 30000;

    // program: path of halwebapi.exe; arguments: its command-line tail;
    // folder: its working folder (empty: the current one).
    HostProcess(const std::string &program, const std::string &arguments, const std::string &folder = "",
                Input input = Input::AnonymousPipe);
    ~HostProcess();

    bool started() const { return m_process != nullptr; }
    // Writes the bytes in one write.
    bool send(const std::string &request);
    // Waits until the host has read everything written to it so far.
    bool waitUntilRead();
    // Waits until one whole reply (a JSON object ending in "}" and a line
    // feed at column 0) has arrived, and takes it; empty when the host
    // ended first or no whole reply came within waitMs.
    std::string readReply(DWORD waitMs = kReplyWaitMs);
    std::string ask(const std::string &request) { return send(request) ? readReply() : std::string(); }
    // Closes the host's input pipe.
    void closeInput();
    // Waits until the process has ended; its exit code.
    long waitForExit();
    // Bytes the host wrote that no reply took (after it ended).
    std::string remainingOutput();

private:
    bool createInput(Input input, HANDLE &childInput);
    bool createSocketInput(HANDLE &childInput);
    bool createOutput(HANDLE &childOutput);
    // One read of the host's output within waitMs, appended to the pending
    // bytes; false when nothing came (the host ended, or the time passed).
    bool readOutput(DWORD waitMs);

    HANDLE m_process = nullptr;
    HANDLE m_input = nullptr;   // our end of the host's standard input
    SOCKET m_socket = INVALID_SOCKET;  // the same, when it is a connection
    HANDLE m_output = nullptr;  // our end of the host's standard output, read overlapped
    HANDLE m_outputEvent = nullptr;
    std::string m_pending;
};

// The folder of the running test program, with a trailing backslash.
std::string testProgramFolder();
