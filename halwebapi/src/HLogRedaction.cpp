/*
 * Masks values in JSON text before it is logged, copying the layout as it stands. One pass over
 * the characters remembers the last member name and the open containers, and these decide whether
 * a string or number is kept. For example, {"id": "a", "value": "b"} becomes {"id": "a", "value":
 * "***"}.
 */
#include "HLogRedaction.h"

#include <cctype>
#include <vector>

namespace Halvex {

namespace {
// The index just past the closing quote of the string starting at `open`,
// npos when the string is not closed.
size_t stringEnd(const std::string &text, size_t open)
{
    for (size_t i = open + 1; i < text.size(); ++i) {
        // Skips the escaped character, so the \" inside a string does not end it.
        if (text[i] == '\\')
            ++i;
        else if (text[i] == '"')
            return i + 1;
    }
    return std::string::npos;
}

// A string is a member name when a colon follows its closing quote, with or without blanks
// between.
bool isMemberName(const std::string &text, size_t after)
{
    while (after < text.size() && std::isspace(static_cast<unsigned char>(text[after])))
        ++after;
    return after < text.size() && text[after] == ':';
}

// A string value is shown only under these names, so a new member is masked until it is added
// here.
bool namesSomething(const std::string &member)
{
    return member == "id" || member == "type" || member == "dir" || member == "function" || member == "dll";
}

bool isNumberCharacter(char c)
{
    return std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// The containers ('{' or '[') open at the current place of the text.
class Nesting {
public:
    void see(char c)
    {
        if (c == '{' || c == '[')
            m_open.push_back(c);
        else if ((c == '}' || c == ']') && !m_open.empty())
            m_open.pop_back();
    }
    bool inArray() const { return !m_open.empty() && m_open.back() == '['; }

private:
    std::vector<char> m_open;
};
} // namespace

std::string redactSecrets(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    std::string member;
    Nesting nesting;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        // Numbers directly inside an array are masked whole, so [12, -3] becomes [***, ***]; a
        // number that is a member's value is copied.
        if (nesting.inArray() && (std::isdigit(static_cast<unsigned char>(c)) || c == '-')) {
            while (i < text.size() && isNumberCharacter(text[i]))
                ++i;
            out += "***";
            continue;
        }
        if (c != '"') {
            nesting.see(c);
            out += c;
            ++i;
            continue;
        }
        const size_t end = stringEnd(text, i);
        if (end == std::string::npos) {
            // Without a closing quote the rest of the text is dropped, not copied.
            out += "\"***";
            break;
        }
        if (isMemberName(text, end)) {
            // Leaves out both quotes: for "id" at i = 0, end is 4 and two characters from index 1
            // are taken. The name stays in force until the next one, so it also decides for
            // strings in an array under it.
            member = text.substr(i + 1, end - i - 2);
            out.append(text, i, end - i);
        } else if (namesSomething(member)) {
            out.append(text, i, end - i);
        } else {
            out += "\"***\"";
        }
        i = end;
    }
    return out;
}

} // namespace Halvex
