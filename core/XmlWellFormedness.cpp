/*
 * Finds the first reason why a text is not well-formed XML, in two stages that each return an
 * empty string for a pass. XmlTextProblem reads the raw bytes: encoding, permitted characters and
 * the declaration at the start. XmlTreeProblem then walks the parsed nodes and checks names,
 * attributes, references and comments. It passes over a leading declaration without judging it, so
 * the raw text has to go through the first stage as well.
 */
#include "core/XmlWellFormedness.h"

#include <cstring>
#include <vector>

namespace {

using Node = rapidxml::xml_node<char>;
using Attribute = rapidxml::xml_attribute<char>;

// For messages only: at most 64 bytes are shown, and each byte outside ASCII becomes a question
// mark, so a two-byte letter gives two.
std::wstring Widened(const char* text, size_t size)
{
    std::wstring out;
    for (size_t i = 0; i < size && i < 64; ++i)
        out += static_cast<wchar_t>(static_cast<unsigned char>(text[i]) < 0x80 ? text[i] : '?');
    return out;
}

// One UTF-8 character at text[at]; false for no UTF-8 (cut off, overlong, a
// surrogate, past U+10FFFF).
bool DecodeUtf8(const char* text, size_t size, size_t& at, unsigned long& character)
{
    const unsigned char first = static_cast<unsigned char>(text[at]);
    int follow = 0;
    // The smallest character that needs this many bytes; anything below it is an overlong form. C0
    // 80 decodes to 0, which is less than 0x80, and fails.
    unsigned long least = 0;
    if (first < 0x80) {
        character = first;
        ++at;
        return true;
    }
    if ((first & 0xE0) == 0xC0) {
        follow = 1;
        character = first & 0x1F;
        least = 0x80;
    } else if ((first & 0xF0) == 0xE0) {
        follow = 2;
        character = first & 0x0F;
        least = 0x800;
    } else if ((first & 0xF8) == 0xF0) {
        follow = 3;
        character = first & 0x07;
        least = 0x10000;
    } else {
        return false;
    }
    for (int i = 1; i <= follow; ++i) {
        // Tested before each read, so a sequence cut off by the end of the text is refused without
        // reading past it.
        if (at + i >= size)
            return false;
        const unsigned char next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80)
            return false;
        // Each following byte adds six bits: E2 82 AC starts with 2, becomes 0x82 and then 0x20AC.
        character = (character << 6) | (next & 0x3F);
    }
    if (character < least || character > 0x10FFFF || (character >= 0xD800 && character <= 0xDFFF))
        return false;
    // The position moves only on success, so after a failure it still points at the first byte of
    // the bad sequence.
    at += follow + 1;
    return true;
}

// Leaves out the control characters other than tab, line feed and carriage return, the surrogates,
// and U+FFFE and U+FFFF.
bool IsXmlChar(unsigned long c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// The colon counts, so a prefixed name such as "a:b" passes as one name; whether its prefix is
// declared is not asked.
bool IsNameStartChar(unsigned long c)
{
    return c == ':' || c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0xD6) ||
           (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
           (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
           (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
           (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

// What may follow the first character: "a-1" is a name, "-a" and "1a" are not.
bool IsNameChar(unsigned long c)
{
    return IsNameStartChar(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// An empty name fails. Each round either moves the position on or returns, so the loop ends.
bool IsXmlName(const char* name, size_t size)
{
    if (size == 0)
        return false;
    size_t at = 0;
    bool first = true;
    while (at < size) {
        unsigned long c = 0;
        if (!DecodeUtf8(name, size, at, c) || !(first ? IsNameStartChar(c) : IsNameChar(c)))
            return false;
        first = false;
    }
    return true;
}

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The XML declaration's pseudo-attributes, from text[at] (just after
// "<?xml"): version, then optionally encoding and standalone, each after
// white space, then "?>".
std::wstring DeclarationProblem(const char* text, size_t size, size_t at)
{
    // Both lambdas move the same position. This one also reports whether there was any white
    // space, which is how the missing blank between two pseudo-attributes is noticed.
    const auto spaces = [&] {
        const size_t from = at;
        while (at < size && IsSpace(text[at]))
            ++at;
        return at > from;
    };
    // name = "value" or 'value'; the value into value.
    const auto pseudoAttribute = [&](const char* name, std::string& value) {
        const size_t length = strlen(name);
        // A different name returns before the position has moved, so the caller can try the next
        // pseudo-attribute at the same place. A failure further on leaves it in the middle, and
        // the final test for "?>" then reports a malformed declaration.
        if (size - at < length || memcmp(text + at, name, length) != 0)
            return false;
        at += length;
        spaces();
        if (at >= size || text[at] != '=')
            return false;
        ++at;
        spaces();
        if (at >= size || (text[at] != '"' && text[at] != '\''))
            return false;
        const char quote = text[at++];
        const size_t start = at;
        // Stopping at angle brackets keeps a missing closing quote from swallowing the document up
        // to some later quote.
        while (at < size && text[at] != quote && text[at] != '<' && text[at] != '>')
            ++at;
        if (at >= size || text[at] != quote)
            return false;
        value.assign(text + start, at - start);
        ++at;
        return true;
    };
    std::string version, encoding, standalone;
    if (!spaces() || !pseudoAttribute("version", version))
        return L"the XML declaration names no version";
    // At least one digit must follow "1.", so "1.0" passes and "1." does not.
    if (version.size() < 3 || version.compare(0, 2, "1.") != 0 ||
        version.find_first_not_of("0123456789", 2) != std::string::npos)
        return L"the XML declaration's version is not 1.x";
    // In version="1.0"encoding="UTF-8" there is no blank, so the encoding is not tried and the
    // test for "?>" fails.
    bool spaced = spaces();
    if (spaced && pseudoAttribute("encoding", encoding)) {
        if (encoding.empty() || !((encoding[0] >= 'A' && encoding[0] <= 'Z') || (encoding[0] >= 'a' && encoding[0] <= 'z')) ||
            encoding.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-") !=
                std::string::npos)
            return L"the XML declaration's encoding is no encoding name";
        if (_stricmp(encoding.c_str(), "UTF-8") != 0)
            return L"the feed is declared in an encoding other than UTF-8";
        spaced = spaces();
    }
    // The order is fixed: an encoding after standalone is left unread and ends as a malformed
    // declaration.
    if (spaced && pseudoAttribute("standalone", standalone)) {
        if (standalone != "yes" && standalone != "no")
            return L"the XML declaration's standalone is neither yes nor no";
        spaces();
    }
    if (size - at < 2 || text[at] != '?' || text[at + 1] != '>')
        return L"the XML declaration is malformed";
    return std::wstring();
}

// "&lt;", "&#65;", "&#x41;" ... at text[at]; false for anything else, and for
// a reference to no XML character.
bool IsGoodReference(const char* text, size_t size, size_t& at)
{
    // The semicolon's position is counted from the "&": in "&lt;" it is 3 and the body has two
    // characters. The limits demand a body of 1 to 11 characters.
    const size_t semicolon = std::string(text + at, size - at).find(';');
    if (semicolon == std::string::npos || semicolon < 2 || semicolon > 12)
        return false;
    const std::string body(text + at + 1, semicolon - 1);
    // The position is past the reference before the verdict is known, so a caller that reports a
    // bad one has to keep the start itself, as ContentProblem does.
    at += semicolon + 1;
    if (body == "lt" || body == "gt" || body == "amp" || body == "apos" || body == "quot")
        return true;
    if (body[0] != '#')
        return false;
    const bool hex = body.size() > 1 && body[1] == 'x';
    const std::string digits = body.substr(hex ? 2 : 1);
    // Eight digits at most, all of the right kind, keep std::stoul from throwing: FFFFFFFF just
    // fits its 32-bit result. For "&#x41;" the digits are "41", which gives 65, the letter A.
    if (digits.empty() || digits.size() > 8 ||
        digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") != std::string::npos)
        return false;
    return IsXmlChar(std::stoul(digits, nullptr, hex ? 16 : 10));
}

// Character data or an attribute value as written.
std::wstring ContentProblem(const char* text, size_t size, bool attribute)
{
    // Going byte by byte is enough: the markup characters are ASCII, and no byte of a longer UTF-8
    // sequence has an ASCII value.
    for (size_t at = 0; at < size;) {
        if (text[at] == '&') {
            const size_t from = at;
            if (!IsGoodReference(text, size, at))
                return L"an undefined entity or a reference to no character: " + Widened(text + from, size - from);
            continue;
        }
        if (attribute && text[at] == '<')
            return L"an attribute value holds \"<\"";
        if (!attribute && size - at >= 3 && memcmp(text + at, "]]>", 3) == 0)
            return L"character data holds \"]]>\"";
        ++at;
    }
    return std::wstring();
}

// Checks one node and, for an element, everything below it, depth first, and returns the first
// problem met. The recursion goes as deep as the elements are nested.
std::wstring NodeProblem(const Node& node)
{
    switch (node.type()) {
    case rapidxml::node_doctype:
        return L"the feed has a document type declaration";
    // XmlTreeProblem steps over a declaration at the start, so one that arrives here stands
    // somewhere else.
    case rapidxml::node_declaration:
        return L"an XML declaration that is not at the start";
    case rapidxml::node_comment: {
        const std::string value(node.value(), node.value_size());
        // The value lacks the comment's delimiters, so a hyphen at its end would form "--" with
        // the closing "-->".
        if (value.find("--") != std::string::npos || (!value.empty() && value.back() == '-'))
            return L"a comment holds \"--\"";
        return std::wstring();
    }
    case rapidxml::node_pi:
        if (!IsXmlName(node.name(), node.name_size()))
            return L"a processing instruction's target is no XML name";
        // The length test lets longer targets such as "xml-stylesheet" pass, while "xml" is
        // refused in any case of its letters.
        if (node.name_size() == 3 && _strnicmp(node.name(), "xml", 3) == 0)
            return L"an XML declaration that is not at the start";
        return std::wstring();
    case rapidxml::node_data:
        return ContentProblem(node.value(), node.value_size(), false);
    case rapidxml::node_element:
        break;
    // CDATA sections come here: their text is literal, so "&" and "<" need no check in them.
    default:
        return std::wstring();
    }
    if (!IsXmlName(node.name(), node.name_size()))
        return L"an element name is no XML name: " + Widened(node.name(), node.name_size());
    std::vector<std::string> names;
    for (const Attribute* attribute = node.first_attribute(); attribute; attribute = attribute->next_attribute()) {
        const std::string name(attribute->name(), attribute->name_size());
        if (!IsXmlName(attribute->name(), attribute->name_size()))
            return L"an attribute name is no XML name: " + Widened(name.data(), name.size());
        // The names are compared byte for byte, so "id" and "ID" are two attributes.
        for (const std::string& earlier : names)
            if (earlier == name)
                return L"an attribute is given twice: " + Widened(name.data(), name.size());
        names.push_back(name);
        const std::wstring problem = ContentProblem(attribute->value(), attribute->value_size(), true);
        if (!problem.empty())
            return problem;
    }
    for (const Node* child = node.first_node(); child; child = child->next_sibling()) {
        const std::wstring problem = NodeProblem(*child);
        if (!problem.empty())
            return problem;
    }
    return std::wstring();
}

// A byte order mark may come first. The character after "<?xml" must be white space or "?", since
// "<?xml-stylesheet" begins a processing instruction and no declaration.
bool StartsWithDeclaration(const char* text, size_t size)
{
    const size_t start = size >= 3 && memcmp(text, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
    return size - start >= 6 && memcmp(text + start, "<?xml", 5) == 0 &&
           (IsSpace(text[start + 5]) || text[start + 5] == '?');
}

} // namespace

std::wstring XmlTextProblem(const char* text, size_t size)
{
    for (size_t at = 0; at < size;) {
        // Kept for the message: bytes are counted from 0, a byte order mark included.
        const size_t from = at;
        unsigned long c = 0;
        if (!DecodeUtf8(text, size, at, c))
            return L"the feed is not UTF-8 at byte " + std::to_wstring(from);
        if (!IsXmlChar(c))
            return L"the feed holds a character XML does not allow at byte " + std::to_wstring(from);
    }
    // The declaration is read only after the whole text has passed as UTF-8. The 5 steps over
    // "<?xml", behind the three bytes of a byte order mark when there is one.
    if (StartsWithDeclaration(text, size))
        return DeclarationProblem(text, size, (size >= 3 && memcmp(text, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0) + 5);
    return std::wstring();
}

std::wstring XmlTreeProblem(const rapidxml::xml_document<char>& document, const char* text, size_t size)
{
    const Node* node = document.first_node();
    // The declaration the text begins with (XmlTextProblem read it).
    if (node && node->type() == rapidxml::node_declaration && StartsWithDeclaration(text, size))
        node = node->next_sibling();
    for (; node; node = node->next_sibling()) {
        const std::wstring problem = NodeProblem(*node);
        if (!problem.empty())
            return problem;
    }
    return std::wstring();
}
