// Requests carry master keys, BDKs, PIN blocks and PANs, as JSON texts or as
// arrays of bytes; log lines show them redacted.
#pragma once

#include <string>

namespace Halvex {

// Replaces the contents of every JSON string value in the text with "***",
// and every number that is an element of an array (a byte array holding a
// key, a PIN block or card data) with ***. Member names stay, and so do the
// values of the members that only name things ("id", "type", "dir",
// "function", "dll") and single numbers ("size": 16). The text need not be
// valid JSON; an unterminated string is redacted to the end.
std::string redactSecrets(const std::string &text);

} // namespace Halvex
