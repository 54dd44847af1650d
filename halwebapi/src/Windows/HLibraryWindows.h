// HLibrary on Windows: LoadLibrary from the program's folder, GetProcAddress.
#pragma once

#include "HLibrary.h"

namespace Halvex {

class HLibraryWindows : public HLibrary {
public:
    // Loads the library at once; a failure leaves no object behind.
    HLibraryWindows(const std::string &name, const std::string &port);
    ~HLibraryWindows() override;

protected:
    void *openModule(const std::string &fileName) override;
    void *findSymbol(void *module, const std::string &name) override;
    void closeModule(void *module) override;
    std::vector<std::string> exportNames(void *module) override;
};

// The folder of the running program, with a trailing backslash.
std::string programFolder();

} // namespace Halvex
