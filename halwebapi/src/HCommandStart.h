// "start LIBRARY[/anything] PORT": loads the device library once per process.
#pragma once

#include "HCommand.h"

namespace Halvex {

class HCommandStart : public HCommand {
public:
    HCommandStart();
    ~HCommandStart() override;
    void execute() override;
    void parse(std::string &arguments, std::string &body) override;
    void response(std::string &reply) override;

private:
    std::string m_libraryName;
    std::string m_port;
};

} // namespace Halvex
