// The 28 rows of the browsers traces cleaner: group, text number, icon and
// the setting that remembers each row's check box. Row index = option index
// of the cleaning run.
#pragma once
#include "cleaners/BrowserCleanRun.h"
#include <string>
#include <vector>

class CIniData;

struct BrowserTraceItem {
    int groupId;              // 1 Internet Explorer ... 5 Microsoft Edge
    int textId;               // language text of the row
    int iconId;               // icon resource of the group
    const wchar_t* section;   // settings section
    const wchar_t* valueName; // DWORD value: 1 checked, 0 not
};

extern const BrowserTraceItem BrowserTraceItems[BrowserOptionCount];
const int BrowserGroupCount = 5;

// Fixed English group header and short name (context menu) of a group id.
const wchar_t* BrowserGroupHeader(int groupId);
const wchar_t* BrowserShortName(int groupId);

// A text of the browsers cleaner from the language store (null: none), else
// the program's string table, else its English text.
std::wstring BrowserCleanerText(const CIniData* texts, int number);

// Reads every row's setting (a missing value is written as 0) and saves them.
std::vector<bool> LoadBrowserCheckStates();
void SaveBrowserCheckStates(const std::vector<bool>& checked);
