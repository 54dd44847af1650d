/*
 * Splits a request at its first blank into a command name and argument text, has the factory build
 * the handler for that name, then runs its parse, execute and response in that order. An exception
 * from any of these steps is logged with secrets removed and becomes a JSON error reply.
 */
#include "HRequestLoop.h"

#include <exception>
#include <memory>

#include "HCommandFactory.h"
#include "HError.h"
#include "HLogRedaction.h"
#include "HLogger.h"

namespace Halvex {

std::string HRequestLoop::handle(const std::string &request)
{
    std::string reply;
    try {
        HLOG_INFO("Getting function...");
        const size_t blank = request.find(' ');
        if (blank != std::string::npos)
            HLOG_WARNING("Command line has arguments");
        const std::string command = request.substr(0, blank);
        std::string arguments = blank == std::string::npos ? std::string() : request.substr(blank + 1);
        HLOG_INFO("Looking for function '", command, "'");
        std::unique_ptr<HCommand> handler(createCommand(command));
        HLOG_INFO("Loading arguments ", redactSecrets(arguments));
        std::string body;
        handler->parse(arguments, body);
        HLOG_INFO("Executing function...");
        handler->execute();
        HLOG_INFO("Sending back results...");
        handler->response(reply);
    } catch (const HError &error) {
        HLOG_ERROR(redactSecrets(error.what()));
        error.toJson(reply);
    } catch (const std::exception &error) {
        HLOG_ERROR(redactSecrets(error.what()));
        // Exceptions other than HError bring no code of their own, so they are all reported under
        // 1000.
        HError(1000, error.what()).toJson(reply);
    }
    return reply;
}

} // namespace Halvex
