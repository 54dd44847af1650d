#include "Windows/HStdinReader.h"

namespace Halvex {

bool HStdinReader::next(std::string &request)
{
    request.clear();
    // A blocking read returns as soon as the client has written anything, so
    // a request is seen at once and an idle host uses no processor time. It
    // also works for inputs that are not pipes (files, a console), and it
    // fails when the client goes away.
    DWORD got = 0;
    if (!ReadFile(m_input, m_chunk.data(), static_cast<DWORD>(m_chunk.size()), &got, nullptr) || got == 0)
        return false;
    request.assign(m_chunk.data(), got);

    // Whatever else is already waiting belongs to the same request.
    DWORD available = 0;
    while (PeekNamedPipe(m_input, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
        std::vector<char> rest(available);
        if (!ReadFile(m_input, rest.data(), available, &got, nullptr) || got == 0)
            break;
        request.append(rest.data(), got);
    }
    return true;
}

} // namespace Halvex
