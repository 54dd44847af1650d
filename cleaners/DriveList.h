// The drives the evidence remover offers: fixed drives whose sizes and shell
// display name can be read and whose storage device answers a property query.
#pragma once
#include <windows.h>
#include <string>
#include <vector>

struct WipeDrive {
    wchar_t letter = 0;
    std::wstring displayName;
    ULONGLONG totalBytes = 0;
    ULONGLONG freeBytes = 0;
    int systemIconIndex = -1;
};

std::vector<WipeDrive> ListWipeableDrives();
