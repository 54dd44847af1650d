/*
 * Holds the platform-independent half of the device library; opening the file, finding exports and
 * listing them are left to a subclass. load must succeed before getFunction can resolve a name,
 * and it accepts a library only when the four exports it looks up are present. lock and unlock
 * share callCandle, which turns a non-zero device status into an exception. unload returns the
 * object to an empty state.
 */
#include "HLibrary.h"

#include "HError.h"
#include "HLogger.h"

namespace Halvex {

HLibrary::HLibrary(const std::string &name, const std::string &port)
    : m_fileName(name + ".dll"), m_port(port)
{
}

bool isBareLibraryName(const std::string &name)
{
    // The colon is barred too because "C:lib" names a drive without any slash.
    return !name.empty() && name.find_first_of("\\/:") == std::string::npos;
}

void HLibrary::load()
{
    HLOG_IN();
    m_module = nullptr;
    HLOG_INFO("Loading library '", m_fileName, "'");
    // Takes off the ".dll" added by the constructor. After unload the file name is empty, so
    // loading the same object again ends in "not found".
    const std::string name = m_fileName.substr(0, m_fileName.size() - 4);
    if (isBareLibraryName(name))
        m_module = openModule(m_fileName);
    if (!m_module)
        throw HErrorURLInvalid("Library '" + m_fileName + "' not found");

    auto resolve = [this](const char *exportName) {
        HLOG_INFO("Loading function ", exportName);
        return findSymbol(m_module, exportName);
    };
    m_candleLock = reinterpret_cast<CandleFunction>(resolve("TLX_CandleLock"));
    m_candleUnlock = reinterpret_cast<CandleFunction>(resolve("TLX_CandleUnlock"));
    m_capabilityList = resolve("TLX_CapabilityList");
    m_versionGet = resolve("TLX_VersionGet");
    // The last two are only checked for presence here; the lock pair is what callCandle calls.
    if (!m_candleLock || !m_candleUnlock || !m_capabilityList || !m_versionGet) {
        // Copied first because unload clears m_fileName, which the message needs.
        const std::string fileName = m_fileName;
        unload();
        throw HErrorLibraryInvalid("Library '" + fileName + "' is not compatible with the service");
    }
    HLOG_OUT();
}

void HLibrary::unload()
{
    HLOG_IN();
    // With the pointers cleared, a later lock or unlock does nothing instead of calling into a
    // freed module.
    m_candleLock = nullptr;
    m_candleUnlock = nullptr;
    m_capabilityList = nullptr;
    m_versionGet = nullptr;
    if (m_module) {
        HLOG_INFO("Unloading library ", m_fileName, "...");
        closeModule(m_module);
    }
    m_module = nullptr;
    m_fileName.clear();
    HLOG_OUT();
}

void *HLibrary::getFunction(const std::string &name)
{
    HLOG_IN();
    void *function = m_module ? findSymbol(m_module, name) : nullptr;
    if (!function)
        throw HErrorFunctionInvalid("Function '" + name + "' not found");
    HLOG_OUT();
    return function;
}

long decoratedArgumentBytes(const std::string &decorated, const std::string &name)
{
    // For the name "Foo", "_Foo@12" matches the second prefix and leaves "12", giving 12.
    for (const std::string &prefix : {name + "@", "_" + name + "@"}) {
        if (decorated.size() <= prefix.size() || decorated.compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::string digits = decorated.substr(prefix.size());
        // At most six digits keeps std::stol within the range of long.
        if (digits.size() > 6 || digits.find_first_not_of("0123456789") != std::string::npos)
            continue;
        return std::stol(digits);
    }
    return -1;
}

long HLibrary::argumentBytes(const std::string &name)
{
    if (!m_module || name.empty())
        return -1;
    const size_t at = name.rfind('@');
    if (at != std::string::npos) {
        // The name without its decoration: "_Foo@8" has its '@' at 4, so three characters from
        // index 1 give "Foo", and the check below returns 8.
        const std::string plain = name.substr(name[0] == '_' ? 1 : 0, at - (name[0] == '_' ? 1 : 0));
        const long bytes = decoratedArgumentBytes(name, plain);
        if (bytes >= 0)
            return bytes;
    }
    void *function = findSymbol(m_module, name);
    for (const std::string &exported : exportNames(m_module)) {
        const long bytes = decoratedArgumentBytes(exported, name);
        // A matching name is not enough: it must also resolve to the same address as the requested
        // one, or its byte count could belong to another function.
        if (bytes >= 0 && findSymbol(m_module, exported) == function)
            return bytes;
    }
    return -1;
}

void HLibrary::callCandle(CandleFunction function, const char *action, const char *failure, bool locking)
{
    // Without a port the library is used without the device lock.
    if (!function || m_port.empty())
        return;
    uint32_t status = 0;
    HLOG_WARNING(action);
    function(0, m_port.c_str(), &status);
    if (status != 0) {
        const std::string text = failure + std::to_string(status);
        HLOG_ERROR(text);
        // The same failure is reported as 401 when locking and as 403 when unlocking.
        if (locking)
            throw HErrorPortCouldNotOpen(text);
        throw HErrorPortIsOpened(text);
    }
}

void HLibrary::lock()
{
    HLOG_IN();
    callCandle(m_candleLock, "Locking candle...", "Failed to lock: ", true);
    HLOG_OUT();
}

void HLibrary::unlock()
{
    HLOG_IN();
    callCandle(m_candleUnlock, "Unlocking candle...", "Failed to unlock: ", false);
    HLOG_OUT();
}

std::string HLibrary::fileName()
{
    HLOG_IN();
    HLOG_OUT();
    return m_fileName;
}

} // namespace Halvex
