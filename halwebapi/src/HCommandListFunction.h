// "listExec WORD {json}": calls several exports under one device lock; the
// JSON's "functions" lists them, each with its "function" and "params".
#pragma once

#include <json/json.h>

#include "HCommand.h"

namespace Halvex {

class HCommandListFunction : public HCommand {
public:
    HCommandListFunction();
    ~HCommandListFunction() override;
    void execute() override;
    void parse(std::string &arguments, std::string &body) override;
    void response(std::string &reply) override;

private:
    void callAll(class HLibrary *library);

    Json::Value m_request;
    Json::Value m_result;
};

} // namespace Halvex
