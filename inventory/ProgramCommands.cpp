/*
 * Builds the menu for one installed program and carries out the commands that open something for
 * it. Links and folders are tested twice, once to grey a menu item and again before opening,
 * because the registry or disk can change in between. What passes goes to the caller's open
 * callback. Link values that the record does not hold are read from the program's own Uninstall
 * key at both moments. OpenProgramTarget hands a target to the replaceable opener or to the shell.
 */
#include "inventory/ProgramCommands.h"

#include "core/CRegistry.h"
#include "core/RegistryPaths.h"
#include "core/SystemServices.h"
#include "core/TextUtils.h"
#include "core/SettingsStore.h"
#include "core/WebLanguage.h"
#include "core/WindowsVersion.h"
#include "inventory/CUninstallerDefDlg.h"
#include "inventory/ProgramListRules.h"

#include <shellapi.h>
#include <shlwapi.h>

#include <vector>

namespace {
using View = CUninstallerDefDlg;
} // namespace

bool ReadProgramKeyString(const CInstalledAppData& record, const wchar_t* value, std::wstring& out)
{
    HKEY root = nullptr;
    RootKeyFromName(root, record.m_strRootName.c_str());
    // The root starts as null, so a root name that yields no key is refused before anything is
    // opened.
    if (!root)
        return false;
    CRegistry key(root);
    // The registry view is named explicitly because Uninstall keys of 32-bit and 64-bit programs
    // can share a path; the default view would depend on the bitness of this process.
    if (!key.Open(record.m_strKeyPath.c_str(), KEY_READ | (record.m_b64Bit ? KEY_WOW64_64KEY : KEY_WOW64_32KEY)))
        return false;
    return key.GetStringValue(value, out) && !out.empty();
}

void RunProgramCommand(int id, const CInstalledAppData& program, HWND owner, const CIniData* texts,
                       const std::function<void(const std::wstring&)>& open)
{
    std::wstring value, address;
    switch (id) {
    case View::ID_ABOUT_LINK:
    case View::ID_UPDATE_LINK:
        // The callback gets address, the form that ToOpenableWebLink gives back, not the raw
        // registry text.
        if (ReadProgramKeyString(program, id == View::ID_ABOUT_LINK ? L"URLInfoAbout" : L"URLUpdateInfo", value) &&
            ToOpenableWebLink(value, address))
            open(address);
        break;
    case View::ID_HELP_LINK:
        if (ToOpenableWebLink(program.m_strHelpLink, address))
            open(address);
        break;
    case View::ID_INSTALL_LOCATION: {
        // PathUnquoteSpacesW edits its buffer in place, so it gets a writable copy. The resize
        // adds the terminating null, which also turns an empty location into a valid empty string.
        std::vector<wchar_t> folder(program.m_strInstallLocation.begin(), program.m_strInstallLocation.end());
        folder.resize(program.m_strInstallLocation.size() + 1, L'\0');
        PathUnquoteSpacesW(folder.data());
        if (IsOpenableFolder(folder.data()))
            open(folder.data());
        break;
    }
    case View::ID_REGISTRY_KEY: {
        const std::wstring path = program.m_strRootName + L"\\" + program.m_strKeyPath;
        OpenKeyInRegEditOrTell(owner, texts, path.c_str(), program.m_b64Bit ? 1 : 0);
        break;
    }
    case View::ID_SEARCH_NAME:
        SearchWithGoogle(program.m_strDisplayName.c_str());
        break;
    case View::ID_SEARCH_PUBLISHER:
        SearchWithGoogle(program.m_strPublisher.c_str());
        break;
    // The uninstall and export items of the menu are not handled here; their ids end in this
    // branch without effect and are left to the caller.
    default:
        break;
    }
}


HMENU BuildProgramMenuFor(const CInstalledAppData* program, const std::function<std::wstring(int)>& text)
{
    HMENU menu = CreatePopupMenu();
    // Both forms of the menu hang this in as a submenu. DestroyMenu frees submenus along with
    // their parent, so the caller has only the returned handle to release.
    HMENU exportMenu = CreatePopupMenu();
    AppendMenuW(exportMenu, MF_STRING, View::ID_EXPORT_TEXT, text(15062).c_str());
    AppendMenuW(exportMenu, MF_STRING, View::ID_EXPORT_HTML, text(15063).c_str());
    if (!program) {
        AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(exportMenu), text(9500).c_str());
        return menu;
    }
    auto enabled = [](bool on) { return MF_STRING | (on ? MF_ENABLED : MF_GRAYED); };
    // The forced item needs both the Windows Installer mark and an uninstall string that passes
    // HasMsiInstallSwitch; otherwise it is left out, not greyed.
    if (program->m_bWindowsInstaller && HasMsiInstallSwitch(program->m_strUninstallString.c_str()))
        AppendMenuW(menu, MF_STRING, View::ID_FORCED_MSI, text(129).c_str());
    AppendMenuW(menu, MF_STRING, View::ID_MENU_UNINSTALL, text(110).c_str());
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    HMENU search = CreatePopupMenu();
    std::wstring name = program->m_strDisplayName;
    // In menu text an ampersand marks the access key, so the first one is doubled to show as
    // itself: "Salt & Pepper" is passed as "Salt && Pepper".
    const size_t ampersand = name.find(L'&');
    if (ampersand != std::wstring::npos)
        name.insert(ampersand, L"&");
    AppendMenuW(search, MF_STRING, View::ID_SEARCH_NAME, name.c_str());
    if (!program->m_strPublisher.empty())
        AppendMenuW(search, MF_STRING, View::ID_SEARCH_PUBLISHER, program->m_strPublisher.c_str());
    AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(search), text(5002).c_str());
    std::wstring about, update, address;
    ReadProgramKeyString(*program, L"URLInfoAbout", about);
    ReadProgramKeyString(*program, L"URLUpdateInfo", update);
    // A link that cannot be opened is greyed rather than left out, so these three items keep their
    // places for every program.
    AppendMenuW(menu, enabled(ToOpenableWebLink(about, address)), View::ID_ABOUT_LINK, text(5005).c_str());
    AppendMenuW(menu, enabled(ToOpenableWebLink(program->m_strHelpLink, address)), View::ID_HELP_LINK, text(5006).c_str());
    AppendMenuW(menu, enabled(ToOpenableWebLink(update, address)), View::ID_UPDATE_LINK, text(5007).c_str());
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    std::vector<wchar_t> folder(program->m_strInstallLocation.begin(), program->m_strInstallLocation.end());
    folder.resize(program->m_strInstallLocation.size() + 1, L'\0');
    PathUnquoteSpacesW(folder.data());
    AppendMenuW(menu, enabled(IsOpenableFolder(folder.data())), View::ID_INSTALL_LOCATION, text(5004).c_str());
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, View::ID_REGISTRY_KEY, text(5008).c_str());
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(exportMenu), text(9500).c_str());
    return menu;
}


namespace {
const wchar_t DefaultAppLink[] = L"https://www.kajuuninstaller.com/android-app.html";
const wchar_t SocialPage[] = L"https://www.facebook.com/kajuuninstaller";
} // namespace

std::wstring StatusPaneLink(int paneId)
{
    std::wstring link, address;
    if (paneId == View::PANE_LIKE) {
        link = SocialPage;
    } else if (paneId == View::PANE_APP_LINK) {
        const BOOL stored = ReadGeneralString(L"AdStatusLink", link);
        // A missing setting is created with the default. One that is stored but empty stays so in
        // the settings, and only this call falls back to the default.
        if (!stored)
            WriteGeneralString(L"AdStatusLink", DefaultAppLink);
        if (link.empty())
            link = DefaultAppLink;
        LocalizeWebUrl(link);
    }
    // The link comes from a downloaded feed: only a web address is opened.
    return ToOpenableWebLink(link, address) ? address : std::wstring();
}

namespace {
// One opener serves the whole process; while it is null, targets go to ShellExecuteW.
void (*g_shellOpener)(const std::wstring&) = nullptr;
} // namespace

void SetProgramShellOpener(void (*opener)(const std::wstring& target))
{
    g_shellOpener = opener;
}

void OpenProgramTarget(HWND owner, const std::wstring& target)
{
    // A replacement opener receives the target alone, without the owner window.
    if (g_shellOpener)
        g_shellOpener(target);
    else
        ShellExecuteW(owner, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}
