// Reads the requests of the standard-input protocol: a request is whatever
// bytes the client has written when the host looks, read on while it is a
// function call whose JSON text is still open (HRequestFraming).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace Halvex {

class HStdinReader {
public:
    // completionWaitMs: how long an unfinished function call waits for its
    // next bytes before it is handed over as it is (and refused).
    explicit HStdinReader(HANDLE input, DWORD completionWaitMs = 3000)
        : m_input(input), m_completionWaitMs(completionWaitMs), m_chunk(64 * 1024)
    {
    }

    // Waits for input, then takes the request. False once the input has
    // ended: the client closed its end of the pipe, the end of a file was
    // reached, or the handle cannot be read at all.
    bool next(std::string &request);

private:
    enum class Read { Bytes, Nothing, End };

    // One blocking read appended to the request. Nothing: a pipe's
    // zero-length write, which ends no input.
    Read readOnce(std::string &request);
    // Appends every byte that is already waiting.
    void takeWaiting(std::string &request);
    // True once bytes are waiting (or the input is no pipe, whose reads end
    // by themselves); false when the wait passed or the client went away.
    bool waitForBytes();

    HANDLE m_input;
    DWORD m_completionWaitMs;
    std::vector<char> m_chunk;
};

} // namespace Halvex
