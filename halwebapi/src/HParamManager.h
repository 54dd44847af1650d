// Turns the "params" array of a request into typed parameter objects and back,
// and keeps the one device library of the process.
#pragma once

#include <json/json.h>
#include <list>
#include <map>
#include <string>

#include "HParam.h"

namespace Halvex {

class HLibrary;

class HParamManager {
public:
    using ParamCreator = HParam *(*)(int type, int direction);
    struct TypeEntry {
        int code;
        ParamCreator creator;
        // "uint", "ushort", "ulong": the same class, but no negative values.
        bool unsignedValues;
    };

    static HParamManager *instance();

    virtual ~HParamManager();
    virtual void buildParams(const Json::Value &params, std::list<HParam *> &list);
    virtual HParam *createParam(const Json::Value &element);
    virtual HParam *newParam(int type, int direction);
    virtual void updateParams(Json::Value &params, const std::list<HParam *> &list);
    virtual void paramToJson(Json::Value &value, HParam *param);
    virtual void deleteParams(std::list<HParam *> &list);
    virtual std::string directionName(int direction);
    virtual int directionCode(const std::string &text);
    virtual std::string typeName(int type);
    virtual int typeCode(const std::string &text);
    virtual void setLibrary(std::string name, std::string port);
    virtual HLibrary *getLibrary();

private:
    HParamManager();

    std::map<std::string, int> m_directions;
    std::map<std::string, TypeEntry> m_types;
    HLibrary *m_library = nullptr;
};

} // namespace Halvex
