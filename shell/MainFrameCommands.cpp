// The main frame's own commands: modes, tool windows, options, hunter mode,
// help and the maker's web pages.
#include "shell/CMainFrame.h"
#include "shell/FrameDialogsLink.h"
#include "shell/MainFrameIds.h"
#include "shell/ShellCoreLink.h"
#include "shell/UpdateFeed.h"
#include "shell/WorkerSignals.h"
#include <shellapi.h>
#include <shlwapi.h>

namespace {

const wchar_t kSiteRoot[] = L"https://www.kajuuninstaller.com/";

// The user's default web browser: the https association, else the http one.
std::wstring DefaultBrowserPath()
{
    // The first scheme that yields a non-empty program path wins. When neither does, the empty
    // result tells OpenHelpFile that there is no browser to fall back on.
    for (const wchar_t *scheme : {L"https", L"http"}) {
        wchar_t path[MAX_PATH * 2] = L"";
        // Counted in characters, and set again for each scheme because the query overwrites it
        // with the length it used.
        DWORD size = MAX_PATH * 2;
        if (SUCCEEDED(AssocQueryStringW(ASSOCF_NONE, ASSOCSTR_EXECUTABLE, scheme, L"open", path, &size)) && *path)
            return path;
    }
    return L"";
}

} // namespace

// Returns true when the id belongs to the frame, even if nothing was done, as with Options during
// list loading. The large and small ids share a case because the toolbar carries one of the two,
// depending on the icon size.
bool CMainFrame::OnFrameCommand(int id)
{
    int tool = ToolIndexOfCommand(id);
    switch (id) {
    case frameid::UninstallerLarge:
    case frameid::UninstallerSmall:
        OpenToolWindow(ToolPrograms);
        ShowToolsToolBar(false);
        // Must be set before UpdateCommandStates, which reads it to decide whether the uninstaller
        // or the Windows Apps button looks pressed.
        m_appsList = false;
        UpdateCommandStates();
        return true;
    case frameid::WindowsAppsLarge:
    case frameid::WindowsAppsSmall:
        OpenToolWindow(ToolWindowsApps);
        ShowToolsToolBar(false);
        m_appsList = true;
        UpdateCommandStates();
        return true;
    case frameid::ToolsLarge:
    case frameid::ToolsSmall:
        ShowToolsToolBar(true);
        UpdateCommandStates();
        return true;
    case frameid::DescriptionBar:
        m_descriptionBar.Show(m_descriptionBar.GetStyle() & WS_VISIBLE ? SW_HIDE : SW_SHOW);
        RecalcLayout();
        return true;
    case frameid::StatusBar:
        m_statusBar.Show(m_statusBar.IsVisible() ? SW_HIDE : SW_SHOW);
        RecalcLayout();
        return true;
    case frameid::OptionsLarge:
    case frameid::OptionsSmall:
        // The same condition greys the button in UpdateCommandStates; testing it here also stops a
        // command that arrives by another way.
        if (ListLoadingInProgress == 0)
            RunOptionsDialog(m_hwnd, m_pLangTexts, false);
        return true;
    case frameid::HunterLarge:
    case frameid::HunterSmall:
        // The frame hides only once the hunter window is really up, so the user is not left
        // without a window.
        if (ShowHunterWindow(m_hwnd, m_pLangTexts))
            Show(SW_HIDE);
        else if (m_hunterMode && !m_forcedFolderSet && m_openViews.empty())
            OpenUninstallerView();   // no hunter window: the normal window instead
        return true;
    case frameid::HelpLarge:
    case frameid::HelpSmall:
    case frameid::NoOpA:
    case frameid::NoOpB:
        return true;
    case frameid::HelpFile:
    case frameid::HelpFileKey:
    case frameid::AppHelp:
        OpenHelpFile();
        return true;
    case frameid::HomePage:
    case frameid::HomePageKey:
        OpenWebPage(L"", true);
        return true;
    case frameid::OnlineSupport:
    case frameid::OnlineSupportKey:
        OpenWebPage(L"support/", true);
        return true;
    case frameid::MobileApp:
    case frameid::MobileAppKey:
        OpenWebPage(L"kaju-uninstaller-mobile-qr-and-link/", true);
        return true;
    case frameid::Feedback:
    case frameid::FeedbackKey:
        OpenFeedbackPage();
        return true;
    case frameid::About:
        RunAboutBox(m_hwnd, m_pLangTexts);
        return true;
    case frameid::UpdateDialog:
        RunUpdateDialog(m_hwnd, m_pLangTexts, false);
        return true;
    case frameid::PromoLarge:
    case frameid::PromoSmall:
        OpenPromoLink();
        return true;
    case frameid::AppExit:
        // Posted, not sent, so this handler returns before the close begins.
        PostMsg(WM_CLOSE);
        return true;
    }
    // Reached only by ids without a case of their own, so the cases above win over the tool
    // lookup.
    if (tool >= 0 && IsToolsToolbarTool(tool)) {
        OpenToolWindow(tool);
        return true;
    }
    return false;
}

void CMainFrame::OpenHelpFile()
{
    std::wstring path = GetExeFolder() + L"\\Kaju Uninstaller Help.pdf";
    // ShellExecuteW reports success with a value above 32; smaller values are error codes.
    auto r = reinterpret_cast<INT_PTR>(ShellExecuteW(m_hwnd, L"open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (r > 32)
        return;
    // Only a missing PDF association is worth a second try with the browser. Other failures, such
    // as a missing file, go straight to the message.
    if (r == SE_ERR_NOASSOC) {
        std::wstring browser = DefaultBrowserPath();
        // The file name holds blanks; without the quotes the browser would take it as several
        // arguments.
        std::wstring quoted = L"\"" + path + L"\"";
        if (!browser.empty())
            r = reinterpret_cast<INT_PTR>(
                ShellExecuteW(m_hwnd, L"open", browser.c_str(), quoted.c_str(), nullptr, SW_SHOWNORMAL));
        if (r > 32)
            return;
    }
    MessageBoxW(m_hwnd, Text(frameid::TextHelpNeedsPdfReader).c_str(), L"Kaju Uninstaller", MB_OK | MB_ICONWARNING);
}

void CMainFrame::OpenWebPage(const wchar_t *path, bool localize)
{
    // The path is relative to the site root, which ends with a slash, so it must not start with
    // one. An empty path gives the home page.
    std::wstring url = std::wstring(kSiteRoot) + path;
    if (localize)
        LocalizeWebUrl(url);
    ShellExecuteW(m_hwnd, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void CMainFrame::OpenFeedbackPage()
{
    std::wstring language;
    // A missing or empty language becomes ENG and is stored, so the next call finds it.
    if (!ReadGeneralString(L"WebLang", language) || language.empty()) {
        language = L"ENG";
        WriteGeneralString(L"WebLang", language.c_str());
    }
    std::wstring url = std::wstring(kSiteRoot) + L"feedback/?product=free";
    // Other languages get the contact page, but only if LocalizeWebUrl accepts it. It works on a
    // separate string, so a refusal leaves the feedback address in url intact.
    if (_wcsicmp(language.c_str(), L"ENG") != 0) {
        std::wstring contact = std::wstring(kSiteRoot) + L"contact-us/";
        if (LocalizeWebUrl(contact))
            url = contact;
    }
    ShellExecuteW(m_hwnd, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void CMainFrame::OpenPromoLink()
{
    // The link comes from the update feed: web addresses only.
    std::wstring url = m_promoLink;
    // Works on a copy, so m_promoLink keeps the unlocalized address for the next click.
    LocalizeWebUrl(url);
    OpenWebAddress(m_hwnd, url);
}
