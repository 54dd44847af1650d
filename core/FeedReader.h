// The one reader of the XML feeds both programs download (the helper's
// "HelperConfig.xml" and KajuUnin's update feed). A feed comes from the
// network, so the reader bounds what it costs: the file's size, the nesting
// depth the recursive parser descends, and it takes only a well-formed
// document (core/XmlWellFormedness.h adds what the parser leaves out) with
// one root element of the expected name.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include <rapidxml.hpp>

class FeedReader
{
public:
    // A feed is a few kilobytes; these leave ample room and no more.
    static constexpr size_t kMaxBytes = 1u << 20;
    static constexpr int kMaxDepth = 32;

    // Parses the UTF-8 text; false (with Error()) when it is not a feed.
    bool Parse(const std::string& bytes, const char* rootName);
    // Reads and parses a file; a file over kMaxBytes is refused unread.
    bool ReadFile(const std::wstring& path, const char* rootName);

    // The root element; null until a parse succeeded.
    const rapidxml::xml_node<char>* Root() const { return m_root; }
    // Why the last parse failed, for the log.
    const std::wstring& Error() const { return m_error; }

private:
    bool Fail(const std::wstring& why);

    std::vector<char> m_text;
    std::unique_ptr<rapidxml::xml_document<char>> m_document;
    const rapidxml::xml_node<char>* m_root = nullptr;
    std::wstring m_error;
};

// The deepest element nesting of an XML text, counted without parsing; stops
// counting past limit. Markup that never ends counts as limit + 1.
int XmlElementDepth(const char* text, size_t size, int limit);
