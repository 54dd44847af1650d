#include "Windows/HStdinReader.h"

#include <vector>

#include "HRequestFraming.h"

namespace Halvex {

namespace {
// A request that keeps growing without closing is handed over at this size;
// the reading thread holds no more than this many bytes that were not taken.
const size_t kLongestRequest = 16 * 1024 * 1024;
const DWORD kChunkBytes = 64 * 1024;
} // namespace

// Only the reading thread touches the input handle: a read that blocks on a
// handle opened for synchronous use would block any other call on it (a peek
// included) from another thread. The waiting side sees only these fields.
struct HStdinReader::Shared {
    HANDLE input;
    CRITICAL_SECTION lock;
    CONDITION_VARIABLE arrived;  // bytes arrived, or the input ended
    CONDITION_VARIABLE taken;    // room for more bytes
    std::string bytes;           // arrived, not yet taken
    bool ended = false;

    static DWORD WINAPI run(void *shared)
    {
        static_cast<Shared *>(shared)->readUntilEnd();
        return 0;
    }

    // A blocking read returns as soon as the client has written anything, so
    // a request is seen at once and an idle host uses no processor time; it
    // works alike for pipes, files, sockets and a console, and fails when the
    // client goes away.
    void readUntilEnd()
    {
        std::vector<char> chunk(kChunkBytes);
        for (;;) {
            DWORD got = 0;
            const bool read = ReadFile(input, chunk.data(), kChunkBytes, &got, nullptr) || GetLastError() == ERROR_MORE_DATA;
            // No bytes from a successful read: the end of a file (or of a pipe
            // that is not the system's own, which cannot be peeked), or a
            // zero-length write on a pipe whose client is still there.
            DWORD available = 0;
            if (!read || (got == 0 && !PeekNamedPipe(input, nullptr, 0, nullptr, &available, nullptr)))
                break;
            EnterCriticalSection(&lock);
            bytes.append(chunk.data(), got);
            WakeAllConditionVariable(&arrived);
            while (bytes.size() >= kLongestRequest)
                SleepConditionVariableCS(&taken, &lock, INFINITE);
            LeaveCriticalSection(&lock);
        }
        EnterCriticalSection(&lock);
        ended = true;
        WakeAllConditionVariable(&arrived);
        LeaveCriticalSection(&lock);
    }
};

HStdinReader::HStdinReader(HANDLE input, DWORD completionWaitMs)
    : m_shared(new Shared), m_completionWaitMs(completionWaitMs)
{
    m_shared->input = input;
    InitializeCriticalSection(&m_shared->lock);
    InitializeConditionVariable(&m_shared->arrived);
    InitializeConditionVariable(&m_shared->taken);
    const HANDLE thread = CreateThread(nullptr, 0, &Shared::run, m_shared, 0, nullptr);
    if (thread)
        CloseHandle(thread);
    else
        m_shared->ended = true;
}

bool HStdinReader::next(std::string &request)
{
    request.clear();
    if (waitForBytes(INFINITE) != Wait::Bytes)
        return false;
    takeArrived(request);

    // Every kind of input is waited on alike: a call left open is answered
    // once the client has written nothing for the completion wait, and the
    // bytes it writes after that are the next request.
    HRequestFraming framing;
    while (framing.awaitsMore(request) && request.size() < kLongestRequest) {
        if (waitForBytes(m_completionWaitMs) != Wait::Bytes)
            break;
        takeArrived(request);
    }
    return true;
}

HStdinReader::Wait HStdinReader::waitForBytes(DWORD timeoutMs)
{
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    EnterCriticalSection(&m_shared->lock);
    Wait result = Wait::Bytes;
    while (m_shared->bytes.empty()) {
        if (m_shared->ended) {
            result = Wait::End;
            break;
        }
        const ULONGLONG now = GetTickCount64();
        if (timeoutMs != INFINITE && now >= deadline) {
            result = Wait::TimedOut;
            break;
        }
        SleepConditionVariableCS(&m_shared->arrived, &m_shared->lock,
                                 timeoutMs == INFINITE ? INFINITE : static_cast<DWORD>(deadline - now));
    }
    LeaveCriticalSection(&m_shared->lock);
    return result;
}

void HStdinReader::takeArrived(std::string &request)
{
    EnterCriticalSection(&m_shared->lock);
    request += m_shared->bytes;
    m_shared->bytes.clear();
    WakeAllConditionVariable(&m_shared->taken);
    LeaveCriticalSection(&m_shared->lock);
}

} // namespace Halvex
