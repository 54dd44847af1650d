// JSON helpers shared by the commands.
#pragma once

#include <json/json.h>
#include <string>

namespace Halvex {

// The reply format: jsoncpp's styled writer (three-blank indent, one member
// per line, a line feed after the last line).
std::string styledJson(const Json::Value &value);

// Parses with jsoncpp's reader in its default (permissive) mode.
bool parseJson(const std::string &text, Json::Value &value);

} // namespace Halvex
