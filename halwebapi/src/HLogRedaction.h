// Requests carry master keys, BDKs and PANs as JSON texts; log lines show
// them redacted.
#pragma once

#include <string>

namespace Halvex {

// Replaces the contents of every JSON string value in the text with "***".
// Member names stay, and so do the values of the members that only name
// things ("id", "type", "dir", "function", "dll"). The text need not be
// valid JSON; an unterminated string is redacted to the end.
std::string redactStringValues(const std::string &text);

} // namespace Halvex
