#pragma once
// A small reader for the web service's JSON replies. It cuts an object text
// apart into members (strings, numbers, booleans, null, objects, arrays)
// without validating it, and never fails with a message: a text that is not
// an object, or nests objects and arrays deeper than kMaxNesting, simply
// gives no root.
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace JSON {

// The reader descends once per level of objects and arrays (the root object
// is level 1); a deeper text would exhaust the stack. Service replies nest a
// handful of levels.
inline constexpr int kMaxNesting = 512;

enum MVJSONType {
    JSON_NULL = 0,
    JSON_OBJECT = 1,
    JSON_ARRAY = 2,
    JSON_STRING = 3,
    JSON_INT = 4,
    JSON_DOUBLE = 5,
    JSON_BOOL = 6,
};

class MVJSONValue;

class MVJSONUtils {
public:
    virtual ~MVJSONUtils() = default;

    static std::string trim(const std::string& text);
    static std::pair<std::string, std::string> splitFirst(const std::string& text, const std::string& separator);
    static std::vector<std::string> splitTopLevel(const std::string& text);
    static std::string replaceAll(std::string text, const std::string& from, const std::string& to);
};

// The members of one object, in text order.
class MVJSONNode {
public:
    virtual ~MVJSONNode() = default;

    bool hasField(const std::string& name) const;
    MVJSONValue* getField(const std::string& name) const;
    // The member's text when it is a string; empty when missing or of another kind.
    std::string getFieldString(const std::string& name) const;

    std::vector<std::unique_ptr<MVJSONValue>> values;
};

class MVJSONValue : public MVJSONUtils {
public:
    ~MVJSONValue() override = default;

    std::string getFieldString(const std::string& name) const;
    size_t arraySize() const;

    std::string name;
    MVJSONType valueType = JSON_NULL;
    std::string stringValue;
    bool boolValue = false;
    int intValue = 0;
    double doubleValue = 0.0;
    std::unique_ptr<MVJSONNode> objValue;
    std::vector<std::unique_ptr<MVJSONValue>> arrayValue;
};

class MVJSONReader : public MVJSONUtils {
public:
    explicit MVJSONReader(const std::string& text);
    ~MVJSONReader() override = default;

    // Both give none when the text nests deeper than kMaxNesting.
    static std::unique_ptr<MVJSONNode> parseObject(const std::string& text);
    static std::unique_ptr<MVJSONValue> parseValue(const std::string& text, bool arrayElement);

    std::unique_ptr<MVJSONNode> root;  // none when the text is not an object
};

} // namespace JSON
