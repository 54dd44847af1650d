// A command of the host: parsed from the request's argument text, executed,
// then asked for its reply.
#pragma once

#include <string>
#include <vector>

namespace Halvex {

class HCommand {
public:
    virtual ~HCommand() = default;
    virtual void execute() = 0;
    virtual void parse(std::string &arguments, std::string &body) = 0;
    virtual void response(std::string &reply) = 0;
};

// Pieces of the text between delimiters, read like lines: every delimiter ends
// a piece, a trailing delimiter adds none, an empty text gives none.
std::vector<std::string> split(const std::string &text, char delimiter);

} // namespace Halvex
