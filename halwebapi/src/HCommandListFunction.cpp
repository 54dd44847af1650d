/*
 * Registers "listExec" and runs its functions one after another through HCommandFunction::call,
 * holding the library's lock from the first to the last. parse keeps the JSON, callAll builds
 * m_result from it, and response only prints that.
 */
#include "HCommandListFunction.h"

#include "HCommandFactory.h"
#include "HCommandFunction.h"
#include "HError.h"
#include "HJson.h"
#include "HLibrary.h"
#include "HLogger.h"

namespace Halvex {

static HCommandFactory<HCommandListFunction> listExecFactory("listExec");

HCommandListFunction::HCommandListFunction() { HLOG_IN(); }

HCommandListFunction::~HCommandListFunction() { HLOG_IN(); }

void HCommandListFunction::parse(std::string &arguments, std::string &body)
{
    HLOG_IN();
    body = arguments;
    // The head before the blank is dropped, but without a blank the request is refused.
    parseRequest(body, m_request);
}

void HCommandListFunction::execute()
{
    HLOG_IN();
    HLibrary *library = startedLibrary();
    library->lock();
    try {
        callAll(library);
    } catch (...) {
        library->unlock();
        throw;
    }
    library->unlock();
    HLOG_OUT();
}

void HCommandListFunction::callAll(HLibrary *library)
{
    Json::Value results(Json::arrayValue);
    const Json::Value functions = m_request.get("functions", Json::Value());
    // Anything else, a missing "functions" included, gives an empty result list. For an object the
    // member names are not used.
    if (functions.isArray() || functions.isObject()) {
        // Arrays in index order, objects in member-name order.
        for (const Json::Value &element : functions) {
            Json::Value entry(Json::objectValue);
            entry["function"] = element.get("function", "").asString();
            HCommandFunction function(entry["function"].asString());
            entry["params"] = function.call(library, element.get("params", Json::Value()));
            results.append(entry);
        }
    }
    // Set only after the whole loop: if one call throws, the results of the earlier ones are not
    // reported, though those calls were made.
    m_result = Json::Value(Json::objectValue);
    m_result["functions"] = results;
}

void HCommandListFunction::response(std::string &reply)
{
    HLOG_INFO("Getting json response...");
    reply = styledJson(m_result);
    HLOG_OUT();
}

} // namespace Halvex
