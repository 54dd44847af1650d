// What the installed-programs view puts into the main frame while it is the
// current tool: its toolbar buttons (after Options) and its status-bar panes
// (the count, the app link and "Like us").
#pragma once

#include <windows.h>

#include <functional>
#include <string>

class CInstalledAppData;
class CToolHost;

// Uninstall, Change or Repair (when modify), Refresh and View.
void AddProgramsViewButtons(CToolHost& host, bool modify);
void RemoveProgramsViewButtons(CToolHost& host, bool modify);
// Change or Repair alone, after Uninstall.
void ShowModifyButton(CToolHost& host, bool show);

void AddProgramsViewPanes(CToolHost& host, const std::function<std::wstring(int)>& text);
void RemoveProgramsViewPanes(CToolHost& host);
// The count pane, as wide as its text, and the link panes after it.
void ShowProgramsCount(CToolHost& host, const std::wstring& text);

// The view's details page in the frame's description bar: shown, titled with
// the selected program's name and detailsText, while a program is selected;
// with none, the bar's first page and defaultTitle come back (when the
// details page was the one shown).
void ShowDetailsPageInFrame(CToolHost& host, HWND page, const CInstalledAppData* record,
                            const std::wstring& detailsText, const std::wstring& defaultTitle);
// The details page leaves the frame's description bar with its view.
void RemoveDetailsPageFromFrame(HWND page);
