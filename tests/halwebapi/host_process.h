// Runs halwebapi.exe with its standard input and output on pipes, the way a
// client process uses it.
#pragma once

#include <windows.h>

#include <string>

class HostProcess {
public:
    // The host's standard input: an anonymous pipe, or a named pipe of
    // messages (whose zero-length writes reach the reader as empty reads).
    enum class Input { AnonymousPipe, MessagePipe };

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
    // ended first. No time limit: the wait ends with the reply or the host.
    std::string readReply();
    std::string ask(const std::string &request) { return send(request) ? readReply() : std::string(); }
    // Closes the host's input pipe.
    void closeInput();
    // Waits until the process has ended; its exit code.
    long waitForExit();
    // Bytes the host wrote that no reply took (after it ended).
    std::string remainingOutput();

private:
    bool createInput(Input input, HANDLE &childInput);

    HANDLE m_process = nullptr;
    HANDLE m_input = nullptr;   // our end of the host's standard input
    HANDLE m_output = nullptr;  // our end of the host's standard output
    std::string m_pending;
};

// The folder of the running test program, with a trailing backslash.
std::string testProgramFolder();
