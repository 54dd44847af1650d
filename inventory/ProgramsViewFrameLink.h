// What the installed-programs view puts into the main frame while it is the
// current tool: its toolbar buttons (after Options) and its status-bar panes
// (the count, the app link and "Like us").
#pragma once

#include <functional>
#include <string>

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
