// The PIN-pad device library bound at run time: loaded by name, checked for
// the host exports, any export resolved by name, calls bracketed by the
// device lock on the port named at start.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Halvex {

class HLibrary {
public:
    // TLX_CandleLock / TLX_CandleUnlock: capability, port, status (0 = success).
    using CandleFunction = void(__stdcall *)(uint32_t capability, const char *port, uint32_t *status);

    virtual ~HLibrary() = default;
    virtual void load();
    virtual void unload();
    virtual void *getFunction(const std::string &name);
    virtual void lock();
    virtual void unlock();
    virtual std::string fileName();

    std::string port() const { return m_port; }

    // The bytes of arguments the export takes, as a stdcall-decorated name of
    // the same entry point tells ("_NAME@N" or "NAME@N"; or the name itself
    // when it is decorated); -1 when no name tells.
    long argumentBytes(const std::string &name);

protected:
    // The file name is the library name followed by ".dll".
    HLibrary(const std::string &name, const std::string &port);

    // Platform side: load the file from the program's folder, look up an
    // export, free the module.
    virtual void *openModule(const std::string &fileName) = 0;
    virtual void *findSymbol(void *module, const std::string &name) = 0;
    virtual void closeModule(void *module) = 0;
    virtual std::vector<std::string> exportNames(void *module) = 0;

private:
    void callCandle(CandleFunction function, const char *action, const char *failure, bool locking);

    void *m_module = nullptr;
    std::string m_fileName;
    std::string m_port;
    CandleFunction m_candleLock = nullptr;
    CandleFunction m_candleUnlock = nullptr;
    void *m_capabilityList = nullptr;
    void *m_versionGet = nullptr;
};

// A library name may only name a file in the program's own folder: no drive,
// no folder part.
bool isBareLibraryName(const std::string &name);

// N when decorated is "_NAME@N" or "NAME@N" for this name (N decimal digits),
// else -1.
long decoratedArgumentBytes(const std::string &decorated, const std::string &name);

} // namespace Halvex
