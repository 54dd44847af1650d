#pragma once
#include <string>

namespace qrd {

// MD5 of `length` bytes as 32 lower-case hex digits and a NUL in `out` (33
// bytes). Returns 0, or -1 for a negative length. Reports to standard output.
int GeraMD5Buf(int length, const void* bytes, char out[33]);

// The hex digest of a text.
std::string Md5Hex(const std::string& text);

// What the dialog shows for the stored key: its digest, or nothing when no
// key is set (a digest of nothing would look like a key).
std::string KeyDigestLabel(const std::string& key);

} // namespace qrd
