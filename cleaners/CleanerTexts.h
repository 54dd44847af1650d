// Numbers of the cleaners' messages about what they left alone. Their English
// form is in the string tables (TracesTexts.rc, WipeTexts.rc, AutoRunTexts.rc)
// and, for the browsers cleaner, in its built-in texts; the language file
// overrides them.
#pragma once

const int kNotTemporaryFoldersText = 17900;   // temporary-files row skipped a folder
const int kProtectedItemsText = 17901;        // header of the guard's refusals
const int kBrowserDatabaseInUseText = 17902;
const int kBrowserFileInUseText = 17903;
const int kBrowserProfileRefusedText = 17904;
const int kBrowserDatabaseDamagedText = 17905;
const int kBrowserProtectedText = 17906;

const int kShredKeptItemsText = 17910;        // header of what secure delete kept
const int kShredNotOpenedText = 17911;
const int kShredNotOverwrittenText = 17912;
const int kShredHardLinksText = 17913;
const int kShredClustersNotReachedText = 17914;
const int kShredStreamNotOverwrittenText = 17915;

const int kWipeSkippedDrivesText = 17920;     // header of the drives not wiped
const int kWipeQuotaText = 17921;
const int kWipeFreeSpaceUnknownText = 17922;
const int kWipeRootNotWritableText = 17923;
const int kWipeNotFinishedText = 17924;

const int kAutorunUnreadableServiceText = 17930;
const int kAutorunEnableOverLiveText = 17931;  // question before replacing a live command
