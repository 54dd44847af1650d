/*
 * Carries parameters from request to reply. buildParams() turns each JSON element into a heap
 * object with a filled buffer, the foreign call can then use those buffers, and updateParams()
 * rebuilds the JSON array from them. The caller owns the objects and ends with deleteParams(). Two
 * tables, filled once in the constructor, drive the lookups from names to codes and back.
 */
#include "HParamManager.h"

#include "HError.h"
#include "HLogger.h"
#include "HParamBool.h"
#include "HParamByte.h"
#include "HParamInt.h"
#include "HParamLong.h"
#include "HParamShort.h"
#include "HParamString.h"
#include "Windows/HLibraryWindows.h"

namespace Halvex {

namespace {
template <typename Param>
HParam *create(int type, int direction)
{
    return new Param(type, direction);
}

// Changes only A to Z, so type names match in any case whatever the locale.
std::string asciiLower(std::string text)
{
    for (char &c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}
} // namespace

HParamManager *HParamManager::instance()
{
    // Never destroyed: the library it keeps stays loaded until the process ends.
    static HParamManager *manager = new HParamManager();
    return manager;
}

HParamManager::HParamManager()
{
    HLOG_IN();
    m_directions = {{"in", DirIn}, {"out", DirOut}, {"in/out", DirInOut}};
    // Names that share a code must share a creator too, because newParam() takes the first entry
    // with the code.
    m_types = {
        {"bool", {TypeBool, &create<HParamBool>, false}},       {"uint", {TypeInt, &create<HParamInt>, true}},
        {"int", {TypeInt, &create<HParamInt>, false}},          {"byte", {TypeByte, &create<HParamByte>, false}},
        {"string", {TypeString, &create<HParamString>, false}}, {"short", {TypeShort, &create<HParamShort>, false}},
        {"ushort", {TypeShort, &create<HParamShort>, true}},    {"long", {TypeLong, &create<HParamLong>, false}},
        {"ulong", {TypeLong, &create<HParamLong>, true}},
    };
    HLOG_OUT();
}

HParamManager::~HParamManager()
{
    HLOG_IN();
    m_directions.clear();
    m_types.clear();
    delete m_library;
    HLOG_OUT();
}

// If an element is refused, the parameters built before it stay in the list, so the caller must
// run deleteParams() on failure as well.
void HParamManager::buildParams(const Json::Value &params, std::list<HParam *> &list)
{
    HLOG_IN();
    HLOG_INFO("Getting parameters from JSON object...");
    if (!params.isArray()) {
        HLOG_WARNING("Json object is not a valid array");
        throw HErrorJsonInvalid("Invalid JSON array");
    }
    HLOG_INFO("Getting all parameters...");
    for (Json::ArrayIndex i = 0; i < params.size(); ++i)
        list.push_back(createParam(params[i]));
    HLOG_OUT();
}

HParam *HParamManager::createParam(const Json::Value &element)
{
    HLOG_IN();
    const std::string name = element.get("id", "").asString();
    HLOG_INFO("Getting param '", name, "' with:");
    const std::string typeText = element.get("type", "").asString();
    HLOG_INFO("\t type: ", typeText);
    const std::string directionText = element.get("dir", "").asString();
    HLOG_INFO("\t dir: ", directionText);
    // Both codes are looked up before anything is allocated, so an unknown name throws with
    // nothing to free. Unlike types, directions must match exactly: "In" is refused.
    const int direction = directionCode(directionText);
    const int type = typeCode(typeText);

    HParam *param = newParam(type, direction);
    try {
        param->setName(name);
        // The flag comes from the name because the code cannot tell them apart: "int" and "uint"
        // are both TypeInt.
        param->setUnsignedValues(m_types.at(asciiLower(typeText)).unsignedValues);
        int size = element.get("size", 1).asInt();
        HLOG_INFO("\t size: ", size);
        // Of the types, only TypeString lies above TypeBool. A string without a size gets 0, which
        // fromJson() refuses; other types default to one element.
        if (type > TypeBool && !element.isMember("size")) {
            HLOG_WARNING("Size is mandatory!");
            size = 0;
        }
        // Checked before fromJson(), which allocates the buffer. Zero and negative sizes pass here
        // and are refused there.
        if (!paramSizeWithinBound(type, size)) {
            HLOG_WARNING("Size is above the bound of ", kMaxParamBufferBytes, " bytes");
            throw HErrorParamSizeInvalid("Invalid param size");
        }
        param->setSize(size);
        HLOG_INFO("Setting value...");
        // Comes last, because fromJson() relies on the size and the unsigned flag set above.
        param->fromJson(element.get("value", ""));
    } catch (...) {
        // The caller has no pointer yet, so a refused size or value must free the object here.
        delete param;
        throw;
    }
    HLOG_OUT();
    return param;
}

HParam *HParamManager::newParam(int type, int direction)
{
    for (const auto &entry : m_types) {
        if (entry.second.code == type)
            return entry.second.creator(type, direction);
    }
    throw HErrorParam("Could not find parameter direction and type");
}

// Run this before deleteParams(), which leaves null entries. The array is rebuilt in list order
// with only the five members that paramToJson() writes.
void HParamManager::updateParams(Json::Value &params, const std::list<HParam *> &list)
{
    HLOG_IN();
    params = Json::Value(Json::arrayValue);
    for (HParam *param : list) {
        Json::Value value;
        paramToJson(value, param);
        params.append(value);
    }
    HLOG_OUT();
}

void HParamManager::paramToJson(Json::Value &value, HParam *param)
{
    HLOG_IN();
    value = Json::Value(Json::objectValue);
    value["id"] = param->name();
    value["size"] = param->size();
    value["dir"] = directionName(param->direction());
    value["type"] = typeName(param->type());
    Json::Value native;
    param->toJson(native);
    value["value"] = native;
    HLOG_OUT();
}

void HParamManager::deleteParams(std::list<HParam *> &list)
{
    HLOG_IN();
    for (HParam *&param : list) {
        delete param;
        // The list keeps its length; the null entries make a second call harmless.
        param = nullptr;
    }
    HLOG_OUT();
}

std::string HParamManager::directionName(int direction)
{
    HLOG_IN();
    for (const auto &entry : m_directions) {
        if (entry.second == direction) {
            HLOG_OUT();
            return entry.first;
        }
    }
    throw HErrorParamDirInvalid("Invalid direction " + std::to_string(direction));
}

int HParamManager::directionCode(const std::string &text)
{
    HLOG_IN();
    const auto found = m_directions.find(text);
    if (found == m_directions.end())
        throw HErrorParamDirInvalid("Invalid parameter direction " + text);
    HLOG_OUT();
    return found->second;
}

// Several names can share a code, and the map is sorted, so the first match is the signed name: a
// "uint" parameter is reported as "int".
std::string HParamManager::typeName(int type)
{
    for (const auto &entry : m_types) {
        if (entry.second.code == type)
            return entry.first;
    }
    throw HErrorParamTypeInvalid("Invalid type " + std::to_string(type));
}

int HParamManager::typeCode(const std::string &text)
{
    const std::string lower = asciiLower(text);
    const auto found = m_types.find(lower);
    if (found == m_types.end())
        throw HErrorParamTypeInvalid("Invalid parameter type " + lower);
    return found->second.code;
}

// Works once per process; a second call throws. If the library's constructor throws, m_library
// stays null and the call can be repeated.
void HParamManager::setLibrary(std::string name, std::string port)
{
    HLOG_IN();
    if (m_library)
        throw HErrorLibrary("Library is already setted");
    m_library = new HLibraryWindows(name, port);
    HLOG_OUT();
}

// Null until setLibrary() has succeeded.
HLibrary *HParamManager::getLibrary() { return m_library; }

} // namespace Halvex
