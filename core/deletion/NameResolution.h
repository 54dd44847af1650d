// What a file name really names. The guard judges the object a name
// resolves to, never its spelling.
#pragma once

#include <string>

namespace deletion {

// The full local form of a path ("X:\..." without a closing backslash), or
// empty when the text is no such path: relative, on a share or a device,
// holding NUL or wildcards.
std::wstring NormalizeGuardPath(const std::wstring& text);

} // namespace deletion
