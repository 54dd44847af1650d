// Junctions and symbolic links: never followed by a deletion, removed only
// as links.
#pragma once

#include <string>

// TRUE when the path itself is a junction or symbolic link.
bool IsLinkPath(const std::wstring& path);
// Removes the link itself (its target is never touched). TRUE when it is
// gone.
bool RemoveLinkItself(const std::wstring& path);
// Removes every junction and symbolic link inside folder as a link, so that
// the folder can then be deleted whole without any deletion following one.
// FALSE when a link stays (the folder must then not be deleted whole).
bool DetachLinksBelow(const std::wstring& folder);

namespace deletion {

bool IsReparsePoint(const std::wstring& path);
// The first folder above path (from the drive down) that is a junction or
// symbolic link; empty when there is none.
std::wstring LinkAbove(const std::wstring& path);

} // namespace deletion
