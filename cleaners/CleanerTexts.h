// The cleaners' messages about what they left alone and why, by number. The
// language file overrides the English texts built in here.
#pragma once
#include "core/SystemServices.h"

#include <string>

class CIniData;

const int kNotTemporaryFoldersText = 17900;   // the temporary-files row skipped a folder
const int kProtectedItemsText = 17901;        // above the deletion guard's refusals
const int kBrowserDatabaseInUseText = 17902;
const int kBrowserFileInUseText = 17903;
const int kBrowserProfileRefusedText = 17904;
const int kBrowserDatabaseDamagedText = 17905;
const int kBrowserProtectedText = 17906;
const int kBrowserRowsKeptText = 17907;

const int kShredKeptItemsText = 17910;        // above what secure delete left in place
const int kShredNotOpenedText = 17911;
const int kShredNotOverwrittenText = 17912;
const int kShredHardLinksText = 17913;
const int kShredClustersNotReachedText = 17914;
const int kShredStreamNotOverwrittenText = 17915;
const int kShredLinkKeptText = 17916;

const int kWipeSkippedDrivesText = 17920;     // above the drives not wiped
const int kWipeQuotaText = 17921;
const int kWipeFreeSpaceUnknownText = 17922;
const int kWipeRootNotWritableText = 17923;
const int kWipeNotFinishedText = 17924;
const int kWipeNotARootText = 17925;

const int kAutorunUnreadableServiceText = 17930;
const int kAutorunReplaceCommandText = 17931;   // "%1": the command replaced, "%2": its successor

// A MessageBoxWithSkip kind that no skip setting hides: what stayed behind
// and questions about losing a command are always shown.
const int kAlwaysShownBox = MessageKindAlwaysShown;

// The language file's text, else the English one built in here.
std::wstring CleanerText(const CIniData *texts, int number);
