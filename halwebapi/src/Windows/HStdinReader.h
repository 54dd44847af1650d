// Reads the requests of the standard-input protocol: a request is whatever
// bytes the client has written when the host looks, read on while it is a
// function call whose JSON text is still open (HRequestFraming).
#pragma once

#include <windows.h>

#include <string>

namespace Halvex {

class HStdinReader {
public:
    // completionWaitMs: how long an unfinished function call waits for its
    // next bytes before it is handed over as it is (and refused).
    // The reader keeps a thread that reads the input until it ends; it is
    // meant to live as long as the process.
    explicit HStdinReader(HANDLE input, DWORD completionWaitMs = 3000);
    HStdinReader(const HStdinReader &) = delete;
    HStdinReader &operator=(const HStdinReader &) = delete;

    // Waits for input, then takes the request. False once the input has
    // ended and every byte of it was taken: the client closed its end of the
    // pipe, the end of a file was reached, or the handle cannot be read.
    bool next(std::string &request);

private:
    struct Shared;
    enum class Wait { Bytes, End, TimedOut };

    Wait waitForBytes(DWORD timeoutMs);
    // Appends every byte that has arrived.
    void takeArrived(std::string &request);

    Shared *m_shared;  // also the reading thread's; never released
    DWORD m_completionWaitMs;
};

} // namespace Halvex
