/*
 * Registers "start", which takes a library name and a port from the argument words and hands both
 * to HParamManager. The reply confirms the library name without the port.
 */
#include "HCommandStart.h"

#include "HCommandFactory.h"
#include "HError.h"
#include "HJson.h"
#include "HLogger.h"
#include "HParamManager.h"

namespace Halvex {

static HCommandFactory<HCommandStart> startFactory("start");

HCommandStart::HCommandStart()
{
    HLOG_IN();
    HLOG_OUT();
}

HCommandStart::~HCommandStart()
{
    HLOG_IN();
    HLOG_OUT();
}

void HCommandStart::parse(std::string &arguments, std::string &body)
{
    HLOG_IN();
    const std::vector<std::string> words = split(arguments, ' ');
    // "LIB/x COM3" gives the name "LIB". A leading blank makes the first word empty, so the name
    // is refused below.
    if (!words.empty())
        m_libraryName = words[0].substr(0, words[0].find('/'));
    if (m_libraryName.empty())
        throw HErrorURLInvalid("Library name is empty");
    // The port is optional and stays empty when left out; HLibrary skips the device lock for an
    // empty port.
    if (words.size() >= 2)
        m_port = words[1];
    HLOG_INFO("Function ", m_libraryName, " loaded in port ", m_port);
    HLOG_OUT();
}

void HCommandStart::execute()
{
    HLOG_IN();
    HLOG_INFO("Setting new library name to ", m_libraryName);
    HParamManager::instance()->setLibrary(m_libraryName, m_port);
    HLOG_OUT();
}

void HCommandStart::response(std::string &reply)
{
    HLOG_IN();
    HLOG_INFO("Creating JSON response...");
    Json::Value result(Json::objectValue);
    result["status"] = "started";
    result["library"] = m_libraryName;
    reply = styledJson(result);
    HLOG_OUT();
}

} // namespace Halvex
