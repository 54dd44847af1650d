/*
 * Registers "exec" and runs it in three steps that share m_request: parse fills it, execute passes
 * its "params" to call under the library's lock, and response returns it with the values the call
 * left behind. call turns the params into libffi types and value pointers, compares their byte
 * total with what the export takes, makes the guarded call and reads the values back. It takes no
 * lock itself, which lets the list command run several calls under one lock.
 */
#include "HCommandFunction.h"

#include <cstdio>
#include <list>
#include <vector>

#include <ffi.h>

#include "HCommandFactory.h"
#include "HError.h"
#include "HJson.h"
#include "HLibrary.h"
#include "HLogRedaction.h"
#include "HLogger.h"
#include "HParamManager.h"
#include "Windows/HGuardedCall.h"

namespace Halvex {

static HCommandFactory<HCommandFunction> execFactory("exec");

HCommandFunction::HCommandFunction() { HLOG_IN(); }

HCommandFunction::HCommandFunction(const std::string &functionName) : m_functionName(functionName) { HLOG_IN(); }

HCommandFunction::~HCommandFunction() { HLOG_IN(); }

std::string echoedRequestText(const std::string &text)
{
    if (text.size() <= kEchoedRequestBytes)
        return text;
    // Cut before a UTF-8 continuation byte, so no character is split.
    size_t end = kEchoedRequestBytes;
    // text[end] is the first byte left out. With a two-byte character at 255 and 256 it is a
    // continuation byte, so end drops to 255 and the character is left out whole.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end) + "...";
}

static void parseRequestJson(const std::string &text, Json::Value &request)
{
    HLOG_INFO("Parsing json...");
    request = Json::Value();
    if (!parseJson(text, request))
        throw HErrorJsonInvalid("Invalid JSON format: " + echoedRequestText(text));
}

std::string parseRequest(const std::string &arguments, Json::Value &request)
{
    const size_t blank = arguments.find(' ');
    if (blank == std::string::npos)
        throw HErrorURLInvalid("Invalid format");
    // Only the first blank splits, so blanks inside the JSON text survive.
    parseRequestJson(arguments.substr(blank + 1), request);
    return arguments.substr(0, blank);
}

HLibrary *startedLibrary()
{
    HLibrary *library = HParamManager::instance()->getLibrary();
    if (!library)
        throw HErrorInternal("HalAPI not started!");
    return library;
}

void HCommandFunction::parse(std::string &arguments, std::string &body)
{
    HLOG_IN();
    // The copy comes first because arguments is overwritten with the bare function name below.
    body = arguments;
    const std::string head = parseRequest(body, m_request);
    m_functionName = head.substr(0, head.find('/'));
    arguments = m_functionName;
    HLOG_INFO("Function found: ", m_functionName);
}

void HCommandFunction::execute()
{
    HLOG_IN();
    HLibrary *library = startedLibrary();
    HLOG_INFO("Locking lib");
    // Taken outside the try, so a lock that fails is not followed by an unlock.
    library->lock();
    try {
        HLOG_INFO("Loading parameters:\n", redactSecrets(styledJson(m_request)));
        const Json::Value params = m_request.get("params", Json::Value(""));
        // Only this member is replaced; other members the client sent come back unchanged in the
        // reply.
        m_request["params"] = call(library, params);
    } catch (...) {
        library->unlock();
        throw;
    }
    HLOG_INFO("Unlocking lib...");
    library->unlock();
    HLOG_OUT();
}

void HCommandFunction::response(std::string &reply)
{
    HLOG_IN();
    m_request["function"] = m_functionName;
    m_request["dll"] = HParamManager::instance()->getLibrary()->fileName();
    HLOG_INFO("Getting json response...");
    reply = styledJson(m_request);
    HLOG_OUT();
}

// Every argument of a 32-bit stdcall function takes whole 4-byte slots.
static size_t stackSlotBytes(const ffi_type *type) { return (type->size + 3) / 4 * 4; }

void HCommandFunction::refuseMismatchedArguments(HLibrary *library, size_t argumentBytes) const
{
    // A callee handed fewer bytes than it takes reads (and writes through)
    // whatever lies beyond them; where its decorated name tells its argument
    // bytes, a request that does not add up to them is refused before the call.
    const long expected = library->argumentBytes(m_functionName);
    // A negative count means that no name tells the size, and the call then goes ahead without
    // this check.
    if (expected >= 0 && static_cast<size_t>(expected) != argumentBytes)
        throw HErrorParam("Function '" + m_functionName + "' takes " + std::to_string(expected) +
                          " bytes of arguments, the params give " + std::to_string(argumentBytes));
}

static std::string faultText(const std::string &function, const HCallFault &fault)
{
    char code[16];
    std::snprintf(code, sizeof code, "%08X", static_cast<unsigned>(fault.code));
    return "Function '" + function + "' failed with exception " + code;
}

Json::Value HCommandFunction::call(HLibrary *library, const Json::Value &params)
{
    HLOG_IN();
    HParamManager *manager = HParamManager::instance();
    // Declared outside the try so that the handler can delete whatever buildParams had added
    // before an exception.
    std::list<HParam *> list;
    Json::Value result = params;
    try {
        manager->buildParams(params, list);
        void *function = library->getFunction(m_functionName);

        std::vector<ffi_type *> types;
        std::vector<void *> values;
        size_t argumentBytes = 0;
        for (HParam *param : list) {
            types.push_back(param->ffiType());
            values.push_back(param->valuePointer());
            // A 2-byte value counts as (2 + 3) / 4 * 4 = 4 bytes, an 8-byte one as 8.
            argumentBytes += stackSlotBytes(param->ffiType());
        }
        refuseMismatchedArguments(library, argumentBytes);
        HLOG_INFO("Preparing call...");
        // libffi keeps the pointer to the types array in cif, so types must neither grow nor go
        // away before the call is made.
        ffi_cif cif;
        // The exports are stdcall; libffi's cdecl call sequence restores the
        // stack pointer from its own frame, so the callee's cleanup is harmless.
        if (ffi_prep_cif(&cif, FFI_MS_CDECL, static_cast<unsigned>(types.size()), &ffi_type_void,
                         types.data()) != FFI_OK)
            throw HErrorInternal("Could not prepare FFI function");
        HLOG_INFO("Calling...");
        ffi_arg unused = 0;
        HCallFault fault;
        // A fault throws before updateParams, so no values are read back from a call that did not
        // finish.
        if (!guardedFfiCall(&cif, FFI_FN(function), &unused, values.data(), fault))
            throw HErrorInternal(faultText(m_functionName, fault));
        HLOG_INFO("FFI Returned...");
        manager->updateParams(result, list);
    } catch (...) {
        manager->deleteParams(list);
        throw;
    }
    manager->deleteParams(list);
    HLOG_OUT();
    return result;
}

} // namespace Halvex
