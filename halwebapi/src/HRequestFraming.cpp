#include "HRequestFraming.h"

namespace Halvex {

namespace {
bool isJsonBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
} // namespace

bool HRequestFraming::awaitsMore(const std::string &request)
{
    if (m_state == State::Head)
        readHead(request);
    if (m_state == State::BeforeJson || m_state == State::InJson)
        scanJson(request);
    return m_state != State::Whole;
}

namespace {
// True while the text may still grow into "exec " or "listExec ".
bool mayBecomeCall(const std::string &text)
{
    static const std::string kCalls[] = {"exec", "listExec"};
    for (const auto &call : kCalls)
        if (call.compare(0, text.size(), text) == 0)
            return true;
    return false;
}
} // namespace

// "exec NAME JSON" and "listExec WORD JSON": the JSON text starts after the
// second blank. A call cut anywhere before its JSON text has closed is read
// on; any other request is whole as it arrived.
void HRequestFraming::readHead(const std::string &request)
{
    const size_t commandEnd = request.find(' ');
    if (commandEnd == std::string::npos) {
        if (!mayBecomeCall(request))
            m_state = State::Whole;
        return;
    }
    const std::string command = request.substr(0, commandEnd);
    if (command != "exec" && command != "listExec") {
        m_state = State::Whole;
        return;
    }
    const size_t headEnd = request.find(' ', commandEnd + 1);
    if (headEnd == std::string::npos)
        return;
    m_scanned = headEnd + 1;
    m_state = State::BeforeJson;
}

void HRequestFraming::scanJson(const std::string &request)
{
    for (; m_scanned < request.size() && m_state != State::Whole; ++m_scanned) {
        const char c = request[m_scanned];
        if (m_state == State::BeforeJson) {
            // Only an object or an array can be open; anything else is handled as it is.
            if (isJsonBlank(c))
                continue;
            m_state = c == '{' || c == '[' ? State::InJson : State::Whole;
            m_depth = 1;
            continue;
        }
        if (m_inString) {
            if (m_escaped)
                m_escaped = false;
            else if (c == '\\')
                m_escaped = true;
            else if (c == '"')
                m_inString = false;
        } else if (c == '"') {
            m_inString = true;
        } else if (c == '{' || c == '[') {
            ++m_depth;
        } else if ((c == '}' || c == ']') && --m_depth == 0) {
            m_state = State::Whole;
        }
    }
}

} // namespace Halvex
