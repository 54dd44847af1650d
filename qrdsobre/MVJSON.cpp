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

void ClassifyValue(MVJSONValue& value, const std::string& text)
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
        value.objValue = MVJSONReader::parseObject(text);
    } else if (!text.empty() && text[0] == '[') {
        value.valueType = JSON_ARRAY;
        for (const std::string& piece : MVJSONUtils::splitTopLevel(Inner(text)))
            value.arrayValue.push_back(MVJSONReader::parseValue(piece, true));
    } else if (text.find('.') != std::string::npos) {
        value.valueType = JSON_DOUBLE;
        value.doubleValue = atof(text.c_str());
    } else {
        value.valueType = JSON_INT;
        value.intValue = atoi(text.c_str());
    }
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
        at += to.size();
    }
    return text;
}

bool MVJSONNode::hasField(const std::string& name) const { return getField(name) != nullptr; }

MVJSONValue* MVJSONNode::getField(const std::string& name) const
{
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
    return valueType == JSON_ARRAY ? arrayValue.size() : 1;
}

MVJSONReader::MVJSONReader(const std::string& text) : root(parseObject(text)) {}

std::unique_ptr<MVJSONNode> MVJSONReader::parseObject(const std::string& text)
{
    std::string body = trim(text);
    if (body.size() < 2 || body.front() != '{' || body.back() != '}')
        return nullptr;
    auto node = std::make_unique<MVJSONNode>();
    for (const std::string& piece : splitTopLevel(Inner(body)))
        node->values.push_back(parseValue(piece, false));
    return node;
}

std::unique_ptr<MVJSONValue> MVJSONReader::parseValue(const std::string& text, bool arrayElement)
{
    auto value = std::make_unique<MVJSONValue>();
    std::string valueText;
    if (arrayElement) {
        valueText = trim(text);
    } else {
        auto parts = splitFirst(text, ":");
        std::string name = trim(parts.first);
        value->name = name.size() > 2 ? Inner(name) : name;
        valueText = trim(parts.second);
    }
    ClassifyValue(*value, valueText);
    return value;
}

} // namespace JSON
