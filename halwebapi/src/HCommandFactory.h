// The command registry: command name -> creator, filled by one static factory
// object per command class before main runs.
#pragma once

#include <string>

#include "HCommand.h"

namespace Halvex {

using CommandCreator = HCommand *(*)();

class ICommandFactory {
public:
    virtual ~ICommandFactory() = default;
};

// Registers (name, creator); a name already present keeps its first creator.
void registerCommand(const std::string &name, CommandCreator creator);

// A new command for the name (owned by the caller); 404 when none is registered.
HCommand *createCommand(const std::string &name);

template <typename Command>
class HCommandFactory : public ICommandFactory {
public:
    explicit HCommandFactory(const std::string &name) { registerCommand(name, &HCommandFactory::create); }
    static HCommand *create() { return new Command(); }
};

} // namespace Halvex
