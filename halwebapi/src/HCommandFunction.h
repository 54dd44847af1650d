// "exec NAME[/anything] {json}": calls one export of the device library with
// the parameters described in the JSON's "params".
#pragma once

#include <json/json.h>

#include <cstddef>
#include <string>

#include "HCommand.h"

namespace Halvex {

class HLibrary;

class HCommandFunction : public HCommand {
public:
    HCommandFunction();
    explicit HCommandFunction(const std::string &functionName);
    ~HCommandFunction() override;
    void execute() override;
    void parse(std::string &arguments, std::string &body) override;
    void response(std::string &reply) override;

    // Calls the export with the parameters and returns them as they are after
    // the call. The library must be locked by the caller.
    virtual Json::Value call(HLibrary *library, const Json::Value &params);

private:
    void refuseMismatchedArguments(HLibrary *library, size_t argumentBytes) const;

    std::string m_functionName;
    Json::Value m_request;
};

// Splits an "exec" or "listExec" request "<head> <JSON text>" at its first
// blank: the JSON text is parsed into request (407 on failure) and the head
// returned. Without a blank the format is invalid.
std::string parseRequest(const std::string &arguments, Json::Value &request);

// Error messages echo at most this many bytes of a request's JSON text.
const size_t kEchoedRequestBytes = 256;

// The JSON text as an error message shows it: cut after kEchoedRequestBytes
// (at a character boundary) and marked with "..." when longer.
std::string echoedRequestText(const std::string &text);

// The library started by "start"; 600 when there is none.
HLibrary *startedLibrary();

} // namespace Halvex

