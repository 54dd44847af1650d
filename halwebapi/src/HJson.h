// JSON helpers shared by the commands.
#pragma once

#include <json/json.h>
#include <string>

namespace Halvex {

// The reply format: jsoncpp's styled writer (three-blank indent, one member
// per line, a line feed after the last line).
std::string styledJson(const Json::Value &value);

// Parses a request's JSON text, which must be one strict JSON value (RFC 8259)
// and nothing else but blanks: no comments, no text after the value, no
// repeated member names, no trailing commas, strings of well-formed UTF-8.
// A request is a call into a payment device; anything a lenient reader would
// guess at is refused instead.
bool parseJson(const std::string &text, Json::Value &value);

// The rules of strict JSON that jsoncpp's strict mode does not check: strings
// hold well-formed UTF-8 and no raw control characters, \u escapes pair
// their surrogates, numbers follow the grammar (no "01", "1.", ".5" or "+1"),
// and outside strings there is nothing but structure, blanks, numbers and
// literals (no comments, no byte order mark). The structure and the spelling
// of literals and escapes are left to jsoncpp.
bool hasStrictJsonTokens(const std::string &text);

} // namespace Halvex
