// KajuUninHelper's main function: start-up checks, threads, event loop and
// the ordered shutdown.
#pragma once

#include <windows.h>

#include <string>

int HelperMain();
bool RunStartupChecks();
bool GetPaidEditionInstallLocation(std::wstring& out);
bool IsPaidEditionInstalled();
// The paid edition's helper executable in its install folder.
std::wstring PaidHelperPath(const std::wstring& installLocation);

// The helper's logon task in "ZN Kaju Group" (paid: KajuHelperProStartup,
// else KajuHelperFreeStartup).
bool IsHelperTaskPresent();
void CreateHelperTask(bool paidEdition, bool deleteOnly);
