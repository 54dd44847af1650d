// Icon locations of installed programs: "file,index" texts and the Windows
// Installer product icon.
#pragma once

#include <windows.h>

#include <string>

// "file,index": path = the text before the first comma, index = the whole
// signed number after it (",12" gives 12, ",-3" gives -3; no number gives 0).
// Without a comma the whole text is the path and index is left as it is.
void ParseIconLocation(const std::wstring& text, std::wstring& path, int& index);

// "ProductIcon" of root\keyPath, parsed as above. TRUE when the key opens and
// the value reads; otherwise FALSE and the outputs stay unchanged.
BOOL ReadProductIcon(HKEY root, const std::wstring& keyPath, std::wstring& path, int& index, REGSAM viewFlag);

// The advertised product's icon: HKEY_CLASSES_ROOT\Installer\Products\<packed>,
// else HKEY_CURRENT_USER\SOFTWARE\Microsoft\Installer\Products\<packed>.
BOOL FindMsiProductIcon(const std::wstring& packedCode, std::wstring& path, int& index, REGSAM viewFlag);
