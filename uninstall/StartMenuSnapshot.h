// The Start-menu shortcut snapshot taken before and after a program's own
// uninstaller ran: shortcuts into Program Files that vanished point the
// leftover scan at the program's folders and executable names.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

class ZNTrackFinder;
using NameList = std::vector<std::wstring>;

// The base name of an executable target: "C:\A\foo.exe" -> "foo". FALSE for
// an empty path, another extension, or an uninstaller's own name.
BOOL GetAppExeBaseName(LPCWSTR path, std::wstring& name);

class StartMenuSnapshot
{
public:
    // Folders a kept target must lie in (Program Files) or must not lie in
    // (Common Files). Read from the shell when not given.
    struct TargetFolders
    {
        NameList programFiles;
        NameList commonFiles;
    };

    StartMenuSnapshot();
    explicit StartMenuSnapshot(const TargetFolders& folders) : m_folders(folders) {}

    // The "before" (TRUE) or the "after" snapshot; after the second one the
    // lists are compared and the vanished targets handed to the engine.
    // Skipped for programs whose uninstall leaves the Start menu alone.
    void Collect(ZNTrackFinder& engine, BOOL before);
    // Appends the kept shortcut targets below the folder (recursive).
    void CollectFolder(const std::wstring& folder, NameList& out) const;
    // Fills the vanished lists and the exe names; offers each vanished
    // target's folder to the engine as a program folder.
    void Compare(ZNTrackFinder& engine);

    NameList UserBefore, CommonBefore, UserAfter, CommonAfter;
    NameList UserVanished, CommonVanished;
    // Base names of the vanished targets' executables.
    NameList ExeNames;
    // Programs folders of the user and of all users (shell folders when empty).
    std::wstring UserPrograms, CommonPrograms;

private:
    BOOL IsKeptTarget(const std::wstring& target) const;
    TargetFolders m_folders;
};

// TRUE when the uninstall of this program must not be judged by its
// shortcuts (installers that keep or rebuild them).
BOOL SkipsStartMenuSnapshot(const std::wstring& displayName, const std::wstring& uninstallCommand);
