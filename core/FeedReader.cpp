/*
 * Turns the bytes of an XML feed into a rapidxml tree, with the cheap checks ahead of the costly
 * ones. ReadFile loads a file and hands its bytes to Parse, which looks at size, NUL bytes,
 * nesting and text before the recursive parser runs. It then parses twice: once for a strict look
 * at the tree, once for the tree that readers get. Refusals go through Fail, which clears the
 * state and keeps the reason. The final tree points into m_text, so buffer, document and root have
 * to change together.
 */
#include "core/FeedReader.h"

#include "core/XmlWellFormedness.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Position just past the terminator found from `from`, or npos.
size_t PastTerminator(const char* text, size_t size, size_t from, const char* terminator)
{
    const size_t length = strlen(terminator);
    // The bound keeps memcmp inside the text. Searching "a-->b" from 0 for "-->" matches at 1 and
    // returns 4.
    for (size_t i = from; i + length <= size; ++i)
        if (memcmp(text + i, terminator, length) == 0)
            return i + length;
    return std::string::npos;
}

bool StartsWith(const char* text, size_t size, size_t at, const char* prefix)
{
    const size_t length = strlen(prefix);
    return at + length <= size && memcmp(text + at, prefix, length) == 0;
}

// Past the '>' that ends a tag begun at `from`, quoted attribute values
// skipped; npos when the tag never ends. selfClosing tells "<x/>".
size_t PastTag(const char* text, size_t size, size_t from, bool& selfClosing)
{
    // Holds the quote character that is open, or 0. In <a b="x>y"> the first '>' is part of the
    // value and only the last one ends the tag.
    char quote = 0;
    for (size_t i = from; i < size; ++i)
    {
        const char c = text[i];
        if (quote)
        {
            if (c == quote)
                quote = 0;
        }
        else if (c == '"' || c == '\'')
            quote = c;
        else if (c == '>')
        {
            // For "<x/>" from is 1 and the '>' is at 3, so text[2] is the slash that marks the
            // element as empty.
            selfClosing = i > from && text[i - 1] == '/';
            return i + 1;
        }
    }
    return std::string::npos;
}

// Past the '>' that ends a document type declaration, its bracketed part
// included; npos when it never ends.
size_t PastDoctype(const char* text, size_t size, size_t from)
{
    // Declarations inside the brackets have a '>' of their own: in "<!DOCTYPE a [<!ELEMENT a
    // ANY>]>" only the last one is met with the count back at 0.
    int brackets = 0;
    for (size_t i = from; i < size; ++i)
    {
        if (text[i] == '[')
            ++brackets;
        else if (text[i] == ']')
            --brackets;
        else if (text[i] == '>' && brackets <= 0)
            return i + 1;
    }
    return std::string::npos;
}

} // namespace

// Jumps from one piece of markup to the next in a loop, so its own stack use does not grow with
// the nesting. "<a><b/></a>" gives 2: <a> raises depth to 1, <b/> raises only deepest to 2, and
// </a> takes depth back to 0. Whether the tag names match is left to the parser.
int XmlElementDepth(const char* text, size_t size, int limit)
{
    int depth = 0;
    int deepest = 0;
    size_t i = 0;
    while (i < size)
    {
        if (text[i] != '<')
        {
            ++i;
            continue;
        }
        size_t next = std::string::npos;
        bool selfClosing = false;
        // Comments and CDATA sections also begin with "<!", so they must be tested before the
        // document type branch. Tags written inside them are skipped and add no depth.
        if (StartsWith(text, size, i, "<!--"))
            next = PastTerminator(text, size, i + 4, "-->");
        else if (StartsWith(text, size, i, "<![CDATA["))
            next = PastTerminator(text, size, i + 9, "]]>");
        else if (StartsWith(text, size, i, "<?"))
            next = PastTerminator(text, size, i + 2, "?>");
        else if (StartsWith(text, size, i, "<!"))
            next = PastDoctype(text, size, i + 2);
        else if (StartsWith(text, size, i, "</"))
        {
            next = PastTag(text, size, i + 2, selfClosing);
            --depth;
        }
        else
        {
            next = PastTag(text, size, i + 1, selfClosing);
            deepest = std::max(deepest, depth + 1);
            if (!selfClosing)
                ++depth;
        }
        if (next == std::string::npos || deepest > limit)
            return limit + 1;
        i = next;
    }
    return deepest;
}

// Leaves Root() null and no tree of an earlier feed behind. Returns false so that callers can
// report and leave in one statement.
bool FeedReader::Fail(const std::wstring& why)
{
    m_document.reset();
    m_text.clear();
    m_root = nullptr;
    m_error = why;
    return false;
}

bool FeedReader::Parse(const std::string& bytes, const char* rootName)
{
    m_root = nullptr;
    m_error.clear();
    if (bytes.size() > kMaxBytes)
        return Fail(L"the feed is larger than " + std::to_wstring(kMaxBytes) + L" bytes");
    if (bytes.empty())
        return Fail(L"the feed is empty");
    // Text holds no NUL: a file of zeros (a failed write) is no feed.
    if (memchr(bytes.data(), 0, bytes.size()))
        return Fail(L"the feed holds NUL bytes");
    // The parser descends once per level on the thread's stack.
    if (XmlElementDepth(bytes.data(), bytes.size(), kMaxDepth) > kMaxDepth)
        return Fail(L"the feed nests deeper than " + std::to_wstring(kMaxDepth) + L" levels or is cut off");
    const std::wstring textProblem = XmlTextProblem(bytes.data(), bytes.size());
    if (!textProblem.empty())
        return Fail(L"the feed is not well-formed XML: " + textProblem);
    try
    {
        // First as written (references kept, every kind of node), for what
        // rapidxml does not check itself; then for the readers.
        m_text.assign(bytes.begin(), bytes.end());
        // rapidxml reads up to a NUL and works in the buffer itself, hence the writable copy with
        // its own terminator.
        m_text.push_back('\0');
        {
            // The strict pass gets a copy of its own, because m_text must still be unchanged for
            // the second parse. Copy and tree end with this block.
            std::vector<char> raw = m_text;
            rapidxml::xml_document<char> written;
            written.parse<XmlRawParseFlags>(raw.data());
            const std::wstring treeProblem = XmlTreeProblem(written, bytes.data(), bytes.size());
            if (!treeProblem.empty())
                return Fail(L"the feed is not well-formed XML: " + treeProblem);
        }
        // This tree's names and values point into m_text, which must stay as it is while the tree
        // is in use. References are now translated, and each closing tag is compared with its
        // opening tag.
        m_document.reset(new rapidxml::xml_document<char>);
        m_document->parse<rapidxml::parse_validate_closing_tags>(m_text.data());
    }
    catch (const rapidxml::parse_error& error)
    {
        const std::string what = error.what();
        return Fail(L"the feed is not well-formed XML: " + std::wstring(what.begin(), what.end()));
    }
    catch (const std::bad_alloc&)
    {
        return Fail(L"out of memory while parsing the feed");
    }
    const rapidxml::xml_node<char>* root = nullptr;
    for (const rapidxml::xml_node<char>* node = m_document->first_node(); node; node = node->next_sibling())
    {
        if (node->type() != rapidxml::node_element)
            continue;
        if (root)
            return Fail(L"the feed has more than one root element");
        root = node;
    }
    // The lengths must agree first, which keeps memcmp inside both names. The comparison is
    // case-sensitive.
    if (!root || root->name_size() != strlen(rootName) || memcmp(root->name(), rootName, root->name_size()) != 0)
        return Fail(L"the feed's root element is not " + std::wstring(rootName, rootName + strlen(rootName)));
    m_root = root;
    return true;
}

bool FeedReader::ReadFile(const std::wstring& path, const char* rootName)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return Fail(L"the feed file does not open");
    LARGE_INTEGER size = {};
    // The limit is applied before the buffer is allocated, and it also makes the size fit the
    // DWORD that the read takes.
    if (!GetFileSizeEx(file, &size) || static_cast<ULONGLONG>(size.QuadPart) > kMaxBytes)
    {
        CloseHandle(file);
        return Fail(L"the feed file is larger than " + std::to_wstring(kMaxBytes) + L" bytes");
    }
    std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
    DWORD read = 0;
    // An empty file skips the read and is refused by Parse as empty. A short read counts as a
    // failure. The leading :: picks the Windows function over this method.
    const bool ok = bytes.empty() || (::ReadFile(file, &bytes[0], static_cast<DWORD>(bytes.size()), &read, nullptr) &&
                                      read == bytes.size());
    CloseHandle(file);
    if (!ok)
        return Fail(L"the feed file cannot be read");
    return Parse(bytes, rootName);
}
