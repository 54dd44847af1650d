#include "Windows/HStdinReader.h"

#include <algorithm>

#include "HRequestFraming.h"

namespace Halvex {

namespace {
// A request that keeps growing without closing is handed over at this size.
const size_t kLongestRequest = 16 * 1024 * 1024;

bool bytesWaiting(HANDLE input, DWORD &available)
{
    available = 0;
    return PeekNamedPipe(input, nullptr, 0, nullptr, &available, nullptr) != FALSE;
}
} // namespace

bool HStdinReader::next(std::string &request)
{
    request.clear();
    // A blocking read returns as soon as the client has written anything, so
    // a request is seen at once and an idle host uses no processor time. It
    // also works for inputs that are not pipes (files, a console), and it
    // fails when the client goes away.
    Read read;
    while ((read = readOnce(request)) == Read::Nothing) {
    }
    if (read == Read::End)
        return false;
    takeWaiting(request);

    HRequestFraming framing;
    while (framing.awaitsMore(request) && request.size() < kLongestRequest) {
        if (!waitForBytes() || readOnce(request) == Read::End)
            break;
        takeWaiting(request);
    }
    return true;
}

HStdinReader::Read HStdinReader::readOnce(std::string &request)
{
    DWORD got = 0;
    if (!ReadFile(m_input, m_chunk.data(), static_cast<DWORD>(m_chunk.size()), &got, nullptr) &&
        GetLastError() != ERROR_MORE_DATA)
        return Read::End;
    if (got > 0) {
        request.append(m_chunk.data(), got);
        return Read::Bytes;
    }
    // No bytes from a successful read: the end of a file (or of a pipe that
    // is not the system's own, which cannot be peeked), or a zero-length
    // write on a pipe whose client is still there.
    DWORD available = 0;
    return bytesWaiting(m_input, available) ? Read::Nothing : Read::End;
}

void HStdinReader::takeWaiting(std::string &request)
{
    DWORD available = 0, got = 0;
    while (bytesWaiting(m_input, available) && available > 0) {
        const DWORD wanted = std::min<DWORD>(available, static_cast<DWORD>(m_chunk.size()));
        if (!ReadFile(m_input, m_chunk.data(), wanted, &got, nullptr) || got == 0)
            break;
        request.append(m_chunk.data(), got);
    }
}

bool HStdinReader::waitForBytes()
{
    const ULONGLONG deadline = GetTickCount64() + m_completionWaitMs;
    DWORD available = 0;
    for (;;) {
        if (!bytesWaiting(m_input, available))
            return GetLastError() != ERROR_BROKEN_PIPE;
        if (available > 0)
            return true;
        if (GetTickCount64() >= deadline)
            return false;
        Sleep(1);
    }
}

} // namespace Halvex
