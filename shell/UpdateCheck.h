// The daily update check: the feed, the version compare, the promo values
// and, for a newer version, the update dialog.
#pragma once
#include <windows.h>
#include <string>

class CIniData;

// force: check even when today's check is done (the "/update" start).
// Sets the update check's idle event on every way out. Returns 1 when the
// feed named a newer version, else 0.
int RunUpdateCheck(bool force, CIniData *texts);

// Where the promo button's downloaded picture goes: the user's data folder
// of the program (created when missing).
std::wstring PromoButtonPicturePath();
