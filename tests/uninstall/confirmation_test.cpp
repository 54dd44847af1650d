// The uninstall confirmation run modally as the program lists run it: the
// question, the detail rows and the icon an app or a program gets, and the
// HelpLink row drawn as a link.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "inventory/CInstalledAppData.h"
#include "inventory/CWinAppsList.h"
#include "ui/Dpi.h"
#include "uninstall/CDlgQUninstallConf.h"
#include "uninstall/UninstallIds.h"

namespace {

const wchar_t kAppQuestion[] = L"Are you sure that you want to uninstall selected App?";
const wchar_t kProgramQuestion[] = L"Are you sure you want to uninstall the selected program";

// What the dialog showed, read once it has been initialised.
struct Shown
{
    std::wstring question;
    std::vector<std::wstring> rows;
    std::vector<int> linkRows;  // rows with text in the link colour
    COLORREF iconCorner = CLR_INVALID;
    COLORREF iconCentre = CLR_INVALID;
    int iconSide = 0;
};

Shown shown;
HHOOK hook = nullptr;

BOOL CALLBACK MatchPage(HWND child, LPARAM found)
{
    if (!GetDlgItem(child, IDC_INFO_GRID))
        return TRUE;
    *reinterpret_cast<HWND*>(found) = child;
    return FALSE;
}

HWND FindPage(HWND dialog)
{
    HWND page = nullptr;
    EnumChildWindows(dialog, MatchPage, reinterpret_cast<LPARAM>(&page));
    return page;
}

std::wstring ItemText(HWND grid, int row)
{
    wchar_t text[512] = {};
    LVITEMW item = {};
    item.iSubItem = 0;
    item.pszText = text;
    item.cchTextMax = 512;
    SendMessageW(grid, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
    return text;
}

// 32-bit top-down pixels of a bitmap.
std::vector<DWORD> Pixels(HBITMAP bitmap, int width, int height)
{
    std::vector<DWORD> pixels(static_cast<size_t>(width) * height);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    HDC screen = GetDC(nullptr);
    GetDIBits(screen, bitmap, 0, height, pixels.data(), &info, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    return pixels;
}

COLORREF AsColorRef(DWORD bgra)
{
    return RGB((bgra >> 16) & 0xFF, (bgra >> 8) & 0xFF, bgra & 0xFF);
}

void ReadIcon(HWND button)
{
    HICON icon = reinterpret_cast<HICON>(SendMessageW(button, BM_GETIMAGE, IMAGE_ICON, 0));
    ICONINFO info = {};
    if (!icon || !GetIconInfo(icon, &info) || !info.hbmColor)
        return;
    BITMAP bitmap = {};
    GetObjectW(info.hbmColor, sizeof(bitmap), &bitmap);
    shown.iconSide = bitmap.bmWidth;
    std::vector<DWORD> pixels = Pixels(info.hbmColor, bitmap.bmWidth, bitmap.bmHeight);
    shown.iconCorner = AsColorRef(pixels[0]);
    shown.iconCentre = AsColorRef(pixels[(bitmap.bmHeight / 2) * bitmap.bmWidth + bitmap.bmWidth / 2]);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
}

// Paints the grid into memory and notes the rows drawn in the link colour.
void ReadLinkRows(HWND grid)
{
    RECT client;
    GetClientRect(grid, &client);
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP canvas = CreateCompatibleBitmap(screen, client.right, client.bottom);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, canvas);
    SendMessageW(grid, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT | PRF_ERASEBKGND);
    SelectObject(dc, old);
    DeleteDC(dc);
    std::vector<DWORD> pixels = Pixels(canvas, client.right, client.bottom);
    DeleteObject(canvas);
    const COLORREF link = GetSysColor(COLOR_HOTLIGHT);
    for (int row = 0; row < static_cast<int>(shown.rows.size()); ++row) {
        RECT r = {LVIR_BOUNDS};
        SendMessageW(grid, LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&r));
        bool found = false;
        for (int y = (std::max)(0L, r.top); y < (std::min)(r.bottom, client.bottom) && !found; ++y)
            for (int x = (std::max)(0L, r.left); x < (std::min)(r.right, client.right) && !found; ++x)
                found = AsColorRef(pixels[y * client.right + x]) == link;
        if (found)
            shown.linkRows.push_back(row);
    }
}

LRESULT CALLBACK AfterMessage(int code, WPARAM w, LPARAM l)
{
    const auto* message = reinterpret_cast<const CWPRETSTRUCT*>(l);
    if (code == HC_ACTION && message->message == WM_INITDIALOG && GetDlgItem(message->hwnd, IDC_CONF_PAGE_AREA)) {
        HWND page = FindPage(message->hwnd);
        if (page) {
            wchar_t question[256] = {};
            GetDlgItemTextW(page, IDC_INFO_QUESTION, question, 256);
            shown.question = question;
            HWND grid = GetDlgItem(page, IDC_INFO_GRID);
            const int count = static_cast<int>(SendMessageW(grid, LVM_GETITEMCOUNT, 0, 0));
            for (int row = 0; row < count; ++row)
                shown.rows.push_back(ItemText(grid, row));
            ReadIcon(GetDlgItem(page, IDC_INFO_PROGRAM_ICON));
            ReadLinkRows(grid);
        }
        PostMessageW(message->hwnd, WM_COMMAND, IDCANCEL, 0);
    }
    return CallNextHookEx(hook, code, w, l);
}

Shown Confirm(const CInstalledAppData* program, const CWinAppData* app)
{
    shown = Shown();
    CDlgQUninstallConf confirmation;
    confirmation.m_pProgram = program;
    confirmation.m_pWinApp = app;
    hook = SetWindowsHookExW(WH_CALLWNDPROCRET, AfterMessage, nullptr, GetCurrentThreadId());
    const INT_PTR result = confirmation.Run(nullptr);
    UnhookWindowsHookEx(hook);
    EXPECT_EQ(IDCANCEL, result);
    return shown;
}

class Confirmation : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_LISTVIEW_CLASSES};
        InitCommonControlsEx(&controls);
        ui::DpiFactor = ui::ComputeDpiFactor();
    }
};

CWinAppData NotesApp(ULONGLONG size)
{
    CWinAppData app;
    app.m_strDisplayName = L"Kaju Notes";
    app.m_nSize = size;
    app.m_strVersion = L"1.2.3.0";
    app.m_strInstallDate = L"12. 3.2025";
    app.m_strPublisher = L"Kaju Labs";
    app.m_strDescription = L"Takes notes";
    app.m_strBackgroundColor = L"#1E90FF";
    app.m_strLogoPath = L"C:\\no such package\\Assets\\Logo.png";
    return app;
}

TEST_F(Confirmation, AnAppIsAskedAboutAsAnAppWithItsDetailsAndTile)
{
    struct Case
    {
        ULONGLONG size;
        std::vector<std::wstring> rows;
    };
    const Case cases[] = {
        {5 * 1024 * 1024, {L"Kaju Notes", L"5.00 MB", L"1.2.3.0", L"12. 3.2025", L"Kaju Labs", L"Takes notes"}},
        {0, {L"Kaju Notes", L"1.2.3.0", L"12. 3.2025", L"Kaju Labs", L"Takes notes"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const CWinAppData app = NotesApp(c.size);
        const Shown seen = Confirm(nullptr, &app);
        EXPECT_EQ(kAppQuestion, seen.question);
        EXPECT_EQ(c.rows, seen.rows);
        EXPECT_TRUE(seen.linkRows.empty());
        // No logo file: the default app icon over the tile colour.
        EXPECT_EQ(ui::ScaleByDpi(32), seen.iconSide);
        EXPECT_EQ(RGB(0x1E, 0x90, 0xFF), seen.iconCorner);
        EXPECT_NE(RGB(0x1E, 0x90, 0xFF), seen.iconCentre);
    }
}

TEST_F(Confirmation, AProgramNamesItsViewAndShowsItsHelpLinkAsALink)
{
    CInstalledAppData program;
    program.m_strDisplayName = L"Kaju Editor";
    program.m_strVersion = L"4.1";
    program.m_strPublisher = L"Kaju Labs";
    program.m_strHelpLink = L"https://help.kaju.invalid/editor";
    program.m_strUninstallString = L"C:\\Program Files\\Kaju Editor\\uninst.exe";
    program.m_strComments = L"Edits text";
    const Shown seen = Confirm(&program, nullptr);
    EXPECT_EQ(kProgramQuestion, seen.question);
    const std::vector<std::wstring> rows = {L"Kaju Editor - 32-bit", L"4.1", L"Kaju Labs",
                                            L"https://help.kaju.invalid/editor",
                                            L"C:\\Program Files\\Kaju Editor\\uninst.exe", L"Edits text"};
    EXPECT_EQ(rows, seen.rows);
    EXPECT_EQ(std::vector<int>{3}, seen.linkRows);
}

} // namespace
