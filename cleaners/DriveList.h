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

// The shell's display name and small system icon of a drive root ("X:\");
// where the shell cannot name it (Wine without a shell namespace for it),
// "Label (X:)" or "Local Disk (X:)" with the folder icon. False when the
// volume cannot be read either.
bool DriveDisplayNameAndIcon(const wchar_t *root, std::wstring &displayName, int &systemIconIndex);
