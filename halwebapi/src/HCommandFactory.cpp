#include "HCommandFactory.h"

#include <map>

#include "HError.h"

namespace Halvex {

namespace {
// Created on first use and never destroyed, so registrations from any static
// initialiser are safe regardless of order.
std::map<std::string, CommandCreator> &registry()
{
    static auto *commands = new std::map<std::string, CommandCreator>();
    return *commands;
}
} // namespace

void registerCommand(const std::string &name, CommandCreator creator)
{
    registry().emplace(name, creator);
}

HCommand *createCommand(const std::string &name)
{
    const auto found = registry().find(name);
    if (found == registry().end())
        throw HErrorCommandNotFound("Command " + name + " not found");
    return found->second();
}

} // namespace Halvex
