#include "HJson.h"

#include <memory>

// The classic styled writer gives the host its wire format.
#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif

namespace Halvex {

std::string styledJson(const Json::Value &value)
{
    Json::StyledWriter writer;
    return writer.write(value);
}

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 sequence at text[i] (Unicode's table of
// well-formed byte sequences: no overlong forms, no surrogates, nothing above
// U+10FFFF), 0 when there is none.
size_t utf8SequenceLength(const std::string &text, size_t i)
{
    const auto byte = [&](size_t k) { return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0; };
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return 1;
    size_t length;
    unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (byte(1) < low || byte(1) > high)
        return 0;
    for (size_t k = 2; k < length; ++k) {
        if (!isContinuation(byte(k)))
            return 0;
    }
    return length;
}

// The value of the four hexadecimal digits at text[i], -1 when they are not.
long hexQuad(const std::string &text, size_t i)
{
    if (i + 4 > text.size())
        return -1;
    long value = 0;
    for (size_t k = i; k < i + 4; ++k) {
        const char c = text[k];
        const int digit = isDigit(c) ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0)
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

// Checks the string whose opening quote is at text[open]; the index just past
// its closing quote, npos when it breaks a rule or does not close.
size_t strictStringEnd(const std::string &text, size_t open)
{
    size_t i = open + 1;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"')
            return i + 1;
        if (c < 0x20)
            return std::string::npos;
        if (c != '\\') {
            const size_t length = utf8SequenceLength(text, i);
            if (length == 0)
                return std::string::npos;
            i += length;
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == 'u') {
            const long unit = hexQuad(text, i + 2);
            i += 6;
            if (unit >= 0xDC00 && unit <= 0xDFFF)
                return std::string::npos;
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                const long second = i + 1 < text.size() && text[i] == '\\' && text[i + 1] == 'u' ? hexQuad(text, i + 2) : -1;
                if (second < 0xDC00 || second > 0xDFFF)
                    return std::string::npos;
                i += 6;
            }
            // Other escapes, and \u without four hex digits, are jsoncpp's to refuse.
            continue;
        }
        i += 2;
    }
    return std::string::npos;
}

// -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)? starting at text[i]; the index
// past it, npos when the characters there are no such number.
size_t strictNumberEnd(const std::string &text, size_t i)
{
    const auto digitsFrom = [&](size_t k) {
        while (k < text.size() && isDigit(text[k]))
            ++k;
        return k;
    };
    if (i < text.size() && text[i] == '-')
        ++i;
    if (i >= text.size() || !isDigit(text[i]))
        return std::string::npos;
    i = text[i] == '0' ? i + 1 : digitsFrom(i);
    if (i < text.size() && text[i] == '.') {
        const size_t after = digitsFrom(i + 1);
        if (after == i + 1)
            return std::string::npos;
        i = after;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        const size_t after = digitsFrom(i);
        if (after == i)
            return std::string::npos;
        i = after;
    }
    // A number runs on into no further number character ("01", "1.2.3").
    if (i < text.size() && (isDigit(text[i]) || text[i] == '.' || text[i] == '+' || text[i] == '-' ||
                            text[i] == 'e' || text[i] == 'E'))
        return std::string::npos;
    return i;
}

// Outside strings and numbers: structure, blanks and the letters of true,
// false and null (whose spelling jsoncpp checks). jsoncpp itself would take
// comments inside objects and arrays whatever its settings, a "+" before a
// number and a byte order mark.
bool isStrictOutsideCharacter(char c)
{
    static const std::string kAllowed = "{}[]:, \t\r\nabcdefghijklmnopqrstuvwxyz";
    return kAllowed.find(c) != std::string::npos;
}

} // namespace

bool hasStrictJsonTokens(const std::string &text)
{
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        size_t end = i + 1;
        if (c == '"')
            end = strictStringEnd(text, i);
        else if (c == '-' || isDigit(c))
            end = strictNumberEnd(text, i);
        else if (!isStrictOutsideCharacter(c))
            return false;
        if (end == std::string::npos)
            return false;
        i = end;
    }
    return true;
}

bool parseJson(const std::string &text, Json::Value &value)
{
    if (!hasStrictJsonTokens(text))
        return false;
    Json::CharReaderBuilder builder;
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    // Any JSON value may stand at the root (RFC 8259); a request that is not an
    // object is refused by the command that reads it.
    builder["strictRoot"] = false;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    return reader->parse(text.data(), text.data() + text.size(), &value, &errors);
}

} // namespace Halvex
