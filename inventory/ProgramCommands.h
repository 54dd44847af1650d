// The commands of the installed-programs view on one program, without the
// view: its menu, the links, folder, key and searches it opens, and the
// values read from its own Uninstall key.
#pragma once

#include "inventory/CInstalledAppData.h"

#include <windows.h>

#include <functional>
#include <string>

class CIniData;

// A value of the program's Uninstall key (its root, path and registry view);
// false when the key does not open or the value is empty.
bool ReadProgramKeyString(const CInstalledAppData& record, const wchar_t* value, std::wstring& out);

// The one-program menu (or the export-only menu for none), in the texts that
// text gives; the caller destroys it.
HMENU BuildProgramMenuFor(const CInstalledAppData* program, const std::function<std::wstring(int)>& text);

// The menu's link, folder, key and search commands; open receives what the
// shell is to open (only web addresses and existing folders). A key that the
// Registry Editor cannot be opened at is told in a box owned by owner.
void RunProgramCommand(int id, const CInstalledAppData& program, HWND owner, const CIniData* texts,
                       const std::function<void(const std::wstring&)>& open);

// The address behind a status-bar pane of the view: the app link
// (General\"AdStatusLink", its default when empty, in the user's web
// language) or the maker's social-network page; empty for other panes and
// for a stored link that is no web address.
std::wstring StatusPaneLink(int paneId);

// Where links and folders go to the shell; a test may replace it (null: the
// shell's "open").
void SetProgramShellOpener(void (*opener)(const std::wstring& target));
void OpenProgramTarget(HWND owner, const std::wstring& target);
