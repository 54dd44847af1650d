/*
 * Registers "exit", whose execute never returns.
 */
#include "HCommandExit.h"

#include <cstdlib>

#include "HCommandFactory.h"
#include "HLogger.h"

namespace Halvex {

static HCommandFactory<HCommandExit> exitFactory("exit");

void HCommandExit::parse(std::string &arguments, std::string &body)
{
    HLOG_IN();
    HLOG_OUT();
}

void HCommandExit::execute()
{
    HLOG_IN();
    HLOG_WARNING("Exiting program...");
    // std::exit runs static destructors but not those of automatic objects, so nothing after this
    // call in the request's handling happens.
    std::exit(0);
}

void HCommandExit::response(std::string &reply)
{
    HLOG_IN();
    HLOG_OUT();
}

} // namespace Halvex
