#include "inventory/ProgramsViewFrameLink.h"

#include "core/SettingsStore.h"
#include "inventory/CUninstallerDefDlg.h"
#include "shell/CToolHost.h"
#include "ui/Dpi.h"
#include "ui/StatusBar.h"

namespace {

using View = CUninstallerDefDlg;

int FirstPosition(CToolHost& host)
{
    return host.HasWindowsAppsButton() ? 6 : 5;
}

ToolbarButtonEntry ModifyButton(int position)
{
    return {position, 15179, 18218, View::ID_MODIFY, View::ID_MODIFY_SMALL, 5104, 5103, 0};
}

} // namespace

void AddProgramsViewButtons(CToolHost& host, bool modify)
{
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
    if (!ReadGeneralString(L"AdStatus", ad) || ad.empty()) {
        ad = text(16158);
        WriteGeneralString(L"AdStatus", ad.c_str());
    }
    bar.SetPaneText(View::PANE_APP_LINK, ad);
    bar.SetPaneText(View::PANE_LIKE, text(16109));
}

void RemoveProgramsViewPanes(CToolHost& host)
{
    for (int pane : {View::PANE_COUNT, View::PANE_APP_LINK, View::PANE_LIKE})
        host.GetStatusBar().RemovePane(pane);
}

void ShowProgramsCount(CToolHost& host, const std::wstring& text)
{
    ui::CStatusBar& bar = host.GetStatusBar();
    HDC dc = GetDC(bar.Handle());
    SIZE size = {};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    ReleaseDC(bar.Handle(), dc);
    bar.SetPaneWidth(View::PANE_COUNT, size.cx + ui::ScaleByDpi(16));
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
    if (CToolHost* host = CToolHost::MainHost())
        host->RemoveDescriptionPage(page);
}
