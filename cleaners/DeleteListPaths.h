// Paths of the unrecoverable delete list: what an open-file dialog with
// multiple selection returns, and which listed paths are gone after a run.
#pragma once
#include <string>
#include <vector>

// The chosen paths of an OFN_ALLOWMULTISELECT | OFN_EXPLORER buffer (one full
// path, or a folder followed by names, each ended by a null character, the
// whole ended by a second one). Files chosen in a drive root come out as
// "C:\a.txt", not "C:\\a.txt".
std::vector<std::wstring> SplitOpenFileSelection(const wchar_t *buffer);

// The indexes of the paths that no longer exist.
std::vector<int> MissingPathIndexes(const std::vector<std::wstring> &paths);
