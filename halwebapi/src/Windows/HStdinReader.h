// Reads the requests of the standard-input protocol: a request is whatever
// bytes the client has written when the host looks.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace Halvex {

class HStdinReader {
public:
    explicit HStdinReader(HANDLE input) : m_input(input), m_chunk(64 * 1024) {}

    // Waits for input, then takes every byte that is waiting. False once the
    // input has ended: the client closed its end of the pipe, the end of a
    // file was reached, or the handle cannot be read at all.
    bool next(std::string &request);

private:
    HANDLE m_input;
    std::vector<char> m_chunk;
};

} // namespace Halvex
