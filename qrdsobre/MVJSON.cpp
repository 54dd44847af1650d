/*
 * Turns JSON text into a tree by cutting strings apart, without a separate token stage.
 * ParseObjectAt strips the braces and splits the body at its top-level commas, ParseValueAt
 * separates a member's name from its value, and ClassifyValue picks the type from the value's
 * text, going back to the other two for nested objects and arrays. One Nesting is passed by
 * reference through a whole parse, and MVJSONReader's entry points discard the result when it
 * reports too much depth.
 */
#include "qrdsobre/MVJSON.h"

#include <cstdlib>

namespace JSON {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The text without its first and last character (empty when too short).
std::string Inner(const std::string& text)
{
    return text.size() < 2 ? std::string() : text.substr(1, text.size() - 2);
}

// The object and array level a parse has reached, and whether the text went
// deeper than kMaxNesting (the whole parse then fails).
struct Nesting {
    int level = 0;
    // Once set it stays set, so the levels still open stop at their next check.
    bool tooDeep = false;
};

bool EnterLevel(Nesting& nesting)
{
    // With a limit of 512, entering from level 511 succeeds and from 512 fails. LeaveLevel belongs
    // only after an entry that succeeded, or the count would drift.
    if (nesting.tooDeep || nesting.level >= kMaxNesting) {
        nesting.tooDeep = true;
        return false;
    }
    ++nesting.level;
    return true;
}

void LeaveLevel(Nesting& nesting) { --nesting.level; }

std::unique_ptr<MVJSONNode> ParseObjectAt(const std::string& text, Nesting& nesting);
std::unique_ptr<MVJSONValue> ParseValueAt(const std::string& text, bool arrayElement, Nesting& nesting);

std::string UnescapeString(std::string text)
{
    // The backslash pair is undone before the letter escapes, so "\\n" becomes a line feed.
    text = MVJSONUtils::replaceAll(text, "\\\"", "\"");
    text = MVJSONUtils::replaceAll(text, "\\\\", "\\");
    text = MVJSONUtils::replaceAll(text, "\\/", "/");
    text = MVJSONUtils::replaceAll(text, "\\b", "\b");
    text = MVJSONUtils::replaceAll(text, "\\f", "\f");
    text = MVJSONUtils::replaceAll(text, "\\n", "\n");
    text = MVJSONUtils::replaceAll(text, "\\r", "\r");
    text = MVJSONUtils::replaceAll(text, "\\t", "\t");
    return text;
}

// The order matters: exact words first, then the opening character, and whatever remains is taken
// as a number, so "1.5" becomes a double and "12" an int. Empty text ends up as the int 0. An
// object text without its closing brace still gets the type JSON_OBJECT but a null objValue, so
// the type alone does not prove there is a node.
void ClassifyValue(MVJSONValue& value, const std::string& text, Nesting& nesting)
{
    if (text == "false") {
        value.valueType = JSON_BOOL;
        value.boolValue = false;
    } else if (text == "true") {
        value.valueType = JSON_BOOL;
        value.boolValue = true;
    } else if (text == "null") {
        value.valueType = JSON_NULL;
    } else if (!text.empty() && text[0] == '"') {
        value.valueType = JSON_STRING;
        value.stringValue = UnescapeString(Inner(text));
    } else if (!text.empty() && text[0] == '{') {
        value.valueType = JSON_OBJECT;
        value.objValue = ParseObjectAt(text, nesting);
    } else if (!text.empty() && text[0] == '[') {
        value.valueType = JSON_ARRAY;
        if (!EnterLevel(nesting))
            return;
        for (const std::string& piece : MVJSONUtils::splitTopLevel(Inner(text))) {
            value.arrayValue.push_back(ParseValueAt(piece, true, nesting));
            if (nesting.tooDeep)
                break;
        }
        LeaveLevel(nesting);
    } else if (text.find('.') != std::string::npos) {
        value.valueType = JSON_DOUBLE;
        value.doubleValue = atof(text.c_str());
    } else {
        value.valueType = JSON_INT;
        value.intValue = atoi(text.c_str());
    }
}

std::unique_ptr<MVJSONNode> ParseObjectAt(const std::string& text, Nesting& nesting)
{
    std::string body = MVJSONUtils::trim(text);
    if (body.size() < 2 || body.front() != '{' || body.back() != '}')
        return nullptr;
    if (!EnterLevel(nesting))
        return nullptr;
    auto node = std::make_unique<MVJSONNode>();
    for (const std::string& piece : MVJSONUtils::splitTopLevel(Inner(body))) {
        node->values.push_back(ParseValueAt(piece, false, nesting));
        if (nesting.tooDeep)
            break;
    }
    LeaveLevel(nesting);
    return node;
}

std::unique_ptr<MVJSONValue> ParseValueAt(const std::string& text, bool arrayElement, Nesting& nesting)
{
    auto value = std::make_unique<MVJSONValue>();
    std::string valueText;
    if (arrayElement) {
        valueText = MVJSONUtils::trim(text);
    } else {
        auto parts = MVJSONUtils::splitFirst(text, ":");
        std::string name = MVJSONUtils::trim(parts.first);
        value->name = name.size() > 2 ? Inner(name) : name;
        valueText = MVJSONUtils::trim(parts.second);
    }
    ClassifyValue(*value, valueText, nesting);
    return value;
}

} // namespace

std::string MVJSONUtils::trim(const std::string& text)
{
    size_t begin = 0, end = text.size();
    while (begin < end && IsBlank(text[begin]))
        ++begin;
    while (end > begin && IsBlank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

std::pair<std::string, std::string> MVJSONUtils::splitFirst(const std::string& text, const std::string& separator)
{
    size_t at = text.find(separator);
    if (at == std::string::npos)
        return {text, std::string()};
    return {text.substr(0, at), text.substr(at + separator.size())};
}

// Cuts at commas outside strings, braces and brackets: "a":[1,2],"b":3 gives two pieces, because
// the comma between 1 and 2 is seen with one bracket open. A quote after a backslash does not open
// or close a string. The last piece is added even when empty, so the result has at least one
// element.
std::vector<std::string> MVJSONUtils::splitTopLevel(const std::string& text)
{
    std::vector<std::string> pieces;
    bool inString = false;
    int braces = 0, brackets = 0;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '"' && (i == 0 || text[i - 1] != '\\')) {
            inString = !inString;
        } else if (!inString) {
            if (c == '{')
                ++braces;
            else if (c == '}')
                --braces;
            else if (c == '[')
                ++brackets;
            else if (c == ']')
                --brackets;
            else if (c == ',' && braces == 0 && brackets == 0) {
                pieces.push_back(text.substr(start, i - start));
                start = i + 1;
            }
        }
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

std::string MVJSONUtils::replaceAll(std::string text, const std::string& from, const std::string& to)
{
    if (from.empty())
        return text;
    size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        // Continues behind the inserted text, so a replacement is not itself replaced: four
        // backslashes halved in this way give two, not one. It also ends the loop when the new
        // text contains the old.
        at += to.size();
    }
    return text;
}

bool MVJSONNode::hasField(const std::string& name) const { return getField(name) != nullptr; }

MVJSONValue* MVJSONNode::getField(const std::string& name) const
{
    // With duplicate names the first in text order wins. The pointer returned belongs to the node
    // and dies with it.
    for (const auto& value : values)
        if (value->name == name)
            return value.get();
    return nullptr;
}

std::string MVJSONNode::getFieldString(const std::string& name) const
{
    const MVJSONValue* value = getField(name);
    return value && value->valueType == JSON_STRING ? value->stringValue : std::string();
}

std::string MVJSONValue::getFieldString(const std::string& name) const
{
    return objValue ? objValue->getFieldString(name) : std::string();
}

size_t MVJSONValue::arraySize() const
{
    // Anything but an array counts as one, although its arrayValue is empty; check the type before
    // indexing by this count.
    return valueType == JSON_ARRAY ? arrayValue.size() : 1;
}

MVJSONReader::MVJSONReader(const std::string& text) : root(parseObject(text)) {}

std::unique_ptr<MVJSONNode> MVJSONReader::parseObject(const std::string& text)
{
    Nesting nesting;
    std::unique_ptr<MVJSONNode> node = ParseObjectAt(text, nesting);
    // Too much depth drops the whole tree, including the members already read. The move is needed
    // because the conditional would otherwise try to copy the unique_ptr.
    return nesting.tooDeep ? nullptr : std::move(node);
}

std::unique_ptr<MVJSONValue> MVJSONReader::parseValue(const std::string& text, bool arrayElement)
{
    Nesting nesting;
    std::unique_ptr<MVJSONValue> value = ParseValueAt(text, arrayElement, nesting);
    return nesting.tooDeep ? nullptr : std::move(value);
}

} // namespace JSON
