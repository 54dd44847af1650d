/*
 * Puts the view's toolbar buttons, status bar panes and details page into the main frame and takes
 * them out again. What the Add functions put in, the matching Remove functions find by command or
 * pane id. ShowProgramsCount needs the panes to be there already, since it reads the text of one
 * to work out the widths.
 */
#include "inventory/ProgramsViewFrameLink.h"

#include "core/SettingsStore.h"
#include "inventory/CUninstallerDefDlg.h"
#include "shell/CToolHost.h"
#include "ui/Dpi.h"
#include "ui/StatusBar.h"

namespace {

using View = CUninstallerDefDlg;

// The host's Windows apps button, when present, moves this view's buttons one place on.
int FirstPosition(CToolHost& host)
{
    return host.HasWindowsAppsButton() ? 6 : 5;
}

// A text's width in the status bar's font.
int StatusTextWidth(const ui::CStatusBar& bar, const std::wstring& text)
{
    HDC dc = GetDC(bar.Handle());
    HFONT font = reinterpret_cast<HFONT>(bar.SendMsg(WM_GETFONT));
    // A bar that was given no font answers 0, so the stock font stands in.
    HGDIOBJ old = SelectObject(dc, font ? static_cast<HGDIOBJ>(font) : GetStockObject(DEFAULT_GUI_FONT));
    SIZE size = {};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(bar.Handle(), dc);
    return size.cx;
}

// "Like us"'s thumb: 24 pixels at 96 DPI where the bar is tall enough, else
// 16. Loaded once per process at the size of the first call.
HICON LikeIcon(const ui::CStatusBar& bar)
{
    int side = ui::ScaleByDpi(24);
    const int room = bar.GetPaneInnerHeight();
    // A height of 0 or less does not shrink the icon. At 144 DPI the thumb wants 36 pixels; with
    // room for 30 it gets 24.
    if (room > 0 && room < side)
        side = ui::ScaleByDpi(16);
    return static_cast<HICON>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(View::ICON_LIKE), IMAGE_ICON, side, side, LR_SHARED));
}

ToolbarButtonEntry ModifyButton(int position)
{
    return {position, 15179, 18218, View::ID_MODIFY, View::ID_MODIFY_SMALL, 5104, 5103, 0};
}

} // namespace

void AddProgramsViewButtons(CToolHost& host, bool modify)
{
    // Starting at 5, the buttons take 5 to 8 with Modify at 6; without it Refresh moves up to 6
    // and View to 7.
    int position = FirstPosition(host);
    host.AddToolbarButton({position++, 110, 2005, View::ID_UNINSTALL, View::ID_UNINSTALL_SMALL, 5024, 5095, 0});
    if (modify)
        host.AddToolbarButton(ModifyButton(position++));
    host.AddToolbarButton({position++, 112, 2007, View::ID_REFRESH, View::ID_REFRESH_SMALL, 5105, 5097, 0});
    host.AddToolbarButton({position, 102, 2004, View::ID_VIEW, View::ID_VIEW_SMALL, 5027, 5098, 0});
}

void RemoveProgramsViewButtons(CToolHost& host, bool modify)
{
    host.RemoveToolbarButton(View::ID_UNINSTALL, View::ID_UNINSTALL_SMALL);
    host.RemoveToolbarButton(View::ID_REFRESH, View::ID_REFRESH_SMALL);
    host.RemoveToolbarButton(View::ID_VIEW, View::ID_VIEW_SMALL);
    if (modify)
        host.RemoveToolbarButton(View::ID_MODIFY, View::ID_MODIFY_SMALL);
}

void ShowModifyButton(CToolHost& host, bool show)
{
    // One after Uninstall, the same place AddProgramsViewButtons gives it.
    if (show)
        host.AddToolbarButton(ModifyButton(FirstPosition(host) + 1));
    else
        host.RemoveToolbarButton(View::ID_MODIFY, View::ID_MODIFY_SMALL);
}

void AddProgramsViewPanes(CToolHost& host, const std::function<std::wstring(int)>& text)
{
    ui::CStatusBar& bar = host.GetStatusBar();
    bar.AddPane(View::PANE_COUNT, 120, 0);
    bar.AddPane(View::PANE_APP_LINK, 300, 1);
    bar.AddPane(View::PANE_LIKE, 100, 2);
    std::wstring ad;
    // The default text is stored when the value is missing or empty, so later calls show the
    // stored text and not the one for 16158.
    if (!ReadGeneralString(L"AdStatus", ad) || ad.empty()) {
        ad = text(16158);
        WriteGeneralString(L"AdStatus", ad.c_str());
    }
    bar.SetPaneText(View::PANE_APP_LINK, ad);
    bar.SetPaneText(View::PANE_LIKE, text(16109));
    bar.SetPaneLink(View::PANE_APP_LINK);
    bar.SetPaneLink(View::PANE_LIKE, LikeIcon(bar));
}

void RemoveProgramsViewPanes(CToolHost& host)
{
    for (int pane : {View::PANE_COUNT, View::PANE_APP_LINK, View::PANE_LIKE})
        host.GetStatusBar().RemovePane(pane);
}

// The count as wide as its text; "Like us" at the right end with room for
// its icon and the size grip; the app link between them.
void ShowProgramsCount(CToolHost& host, const std::wstring& text)
{
    ui::CStatusBar& bar = host.GetStatusBar();
    const int count = StatusTextWidth(bar, text) + ui::ScaleByDpi(16);
    const int like = StatusTextWidth(bar, bar.GetPaneText(View::PANE_LIKE)) + ui::ScaleByDpi(80);
    RECT client = {};
    GetClientRect(bar.Handle(), &client);
    // The link gets what the other two leave: at 96 DPI a client width of 800 with 100 and 120
    // taken gives 580. It never drops below 100, so in a narrow bar the three together can be
    // wider than the bar.
    int app = client.right - count - like;
    if (app < ui::ScaleByDpi(100))
        app = ui::ScaleByDpi(100);
    bar.SetPaneWidth(View::PANE_COUNT, count);
    bar.SetPaneWidth(View::PANE_APP_LINK, app);
    bar.SetPaneText(View::PANE_COUNT, text);
}

void ShowDetailsPageInFrame(CToolHost& host, HWND page, const CInstalledAppData* record,
                            const std::wstring& detailsText, const std::wstring& defaultTitle)
{
    const int index = host.FindDescriptionPage(page);
    if (index < 0)
        return;
    if (record) {
        host.SelectDescriptionPage(index);
        host.SetDescriptionBarTitle(record->m_strDisplayName + L" " + detailsText);
    } else if (host.GetSelectedDescriptionPage() == index) {
        host.SelectDescriptionPage(0);
        host.SetDescriptionBarTitle(defaultTitle);
    }
}

void RemoveDetailsPageFromFrame(HWND page)
{
    // Without a main host there is no frame to clean up, so the call does nothing.
    if (CToolHost* host = CToolHost::MainHost())
        host->RemoveDescriptionPage(page);
}
