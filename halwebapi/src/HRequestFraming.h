// Where a request of the standard-input protocol ends. Requests have no
// terminator, and a read may return part of one (a pipe hands over at most
// its buffer at a time). An "exec" or "listExec" request whose JSON text has
// not yet closed (or not yet begun) has certainly not arrived whole, so the
// reader reads on until it closes (the reader bounds that wait); every other
// request is taken as it arrived.
#pragma once

#include <cstddef>
#include <string>

namespace Halvex {

class HRequestFraming {
public:
    // True while the request is, or may still become, a function call whose
    // JSON text has not closed.
    // Between calls the request may only grow; its new bytes are scanned once.
    bool awaitsMore(const std::string &request);

private:
    enum class State { Head, BeforeJson, InJson, Whole };

    void readHead(const std::string &request);
    void scanJson(const std::string &request);

    State m_state = State::Head;
    size_t m_scanned = 0;
    size_t m_depth = 0;
    bool m_inString = false;
    bool m_escaped = false;
};

} // namespace Halvex
