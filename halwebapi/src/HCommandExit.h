// "exit": ends the process with exit code 0 and no reply.
#pragma once

#include "HCommand.h"

namespace Halvex {

class HCommandExit : public HCommand {
public:
    void execute() override;
    void parse(std::string &arguments, std::string &body) override;
    void response(std::string &reply) override;
};

} // namespace Halvex
