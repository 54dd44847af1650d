// Runs halwebapi.exe with its standard input and output on pipes, the way a
// client process uses it.
#pragma once

#include <windows.h>

#include <string>

class HostProcess {
public:
    // program: path of halwebapi.exe; arguments: its command-line tail;
    // folder: its working folder (empty: the current one).
    HostProcess(const std::string &program, const std::string &arguments, const std::string &folder = "");
    ~HostProcess();

    bool started() const { return m_process != nullptr; }
    // Writes the bytes in one write.
    bool send(const std::string &request);
    // Reads until one whole reply (a JSON object ending in "}" and a line
    // feed at column 0) has arrived; empty after the time-out.
    std::string readReply(DWORD timeoutMs = 10000);
    std::string ask(const std::string &request) { return send(request) ? readReply() : std::string(); }
    // Closes the host's input pipe.
    void closeInput();
    // Exit code once the process has ended within the time-out, else -1.
    long waitForExit(DWORD timeoutMs = 10000);
    // Bytes the host wrote that no reply took (after it ended).
    std::string remainingOutput();

private:
    HANDLE m_process = nullptr;
    HANDLE m_input = nullptr;   // our end of the host's standard input
    HANDLE m_output = nullptr;  // our end of the host's standard output
    std::string m_pending;
};

// The folder of the running test program, with a trailing backslash.
std::string testProgramFolder();
