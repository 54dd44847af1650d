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
#include "core/SettingsStore.h"
#include "uninstall/UninstallIds.h"
#include "uninstall/UninstallWinApp.h"

namespace {

// Runs the real modal confirmation and checks what it showed. A hook on the test's thread waits
// for the dialog to finish its initialisation, copies the question, rows, icon colours and link
// rows into one shared record, then posts a cancel so that the modal loop ends. The record has to
// be reset and the hook set before the dialog starts, and the hook removed once it returns. The
// tests then compare the record for apps with and without a logo, for the apps view's own entry
// and for a desktop program.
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

// Global because a hook procedure gets no pointer of the caller's own; it is cleared before each
// dialog.
Shown shown;
HHOOK hook = nullptr;

// The page is recognised by having the detail grid as a direct child. Returning TRUE goes on with
// the enumeration, FALSE ends it at the first match.
BOOL CALLBACK MatchPage(HWND child, LPARAM found)
{
    if (!GetDlgItem(child, IDC_INFO_GRID))
        return TRUE;
    *reinterpret_cast<HWND*>(found) = child;
    return FALSE;
}

// Stays null if no descendant window holds the grid; the hook then records nothing but still
// closes the dialog.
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
    // At 32 bits a pixel the rows need no padding, so pixel (x, y) is at y * width + x.
    std::vector<DWORD> pixels(static_cast<size_t>(width) * height);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    // A negative height asks for the top row first, which makes element 0 the top left corner.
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
    // A 32-bit DIB value holds red in the higher byte and COLORREF holds it in the lowest, so
    // 0x1E90FF becomes 0xFF901E.
    return RGB((bgra >> 16) & 0xFF, (bgra >> 8) & 0xFF, bgra & 0xFF);
}

void ReadIcon(HWND button)
{
    HICON icon = reinterpret_cast<HICON>(SendMessageW(button, BM_GETIMAGE, IMAGE_ICON, 0));
    ICONINFO info = {};
    // Without an icon or a colour bitmap the record keeps CLR_INVALID and side 0, which the tests'
    // comparisons then report.
    if (!icon || !GetIconInfo(icon, &info) || !info.hbmColor)
        return;
    BITMAP bitmap = {};
    GetObjectW(info.hbmColor, sizeof(bitmap), &bitmap);
    shown.iconSide = bitmap.bmWidth;
    std::vector<DWORD> pixels = Pixels(info.hbmColor, bitmap.bmWidth, bitmap.bmHeight);
    shown.iconCorner = AsColorRef(pixels[0]);
    // The middle pixel: for a 32 x 32 icon the index is 16 * 32 + 16 = 528.
    shown.iconCentre = AsColorRef(pixels[(bitmap.bmHeight / 2) * bitmap.bmWidth + bitmap.bmWidth / 2]);
    // GetIconInfo creates both bitmaps for the caller, so they are deleted here; the icon itself
    // still belongs to the button.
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
    // Made from the screen DC, since a new memory DC holds a monochrome bitmap and a canvas
    // compatible with it would lose the colours.
    HBITMAP canvas = CreateCompatibleBitmap(screen, client.right, client.bottom);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, canvas);
    SendMessageW(grid, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT | PRF_ERASEBKGND);
    // The canvas must be out of the DC before its pixels are read, because GetDIBits wants a
    // bitmap that is not selected.
    SelectObject(dc, old);
    DeleteDC(dc);
    std::vector<DWORD> pixels = Pixels(canvas, client.right, client.bottom);
    DeleteObject(canvas);
    const COLORREF link = GetSysColor(COLOR_HOTLIGHT);
    for (int row = 0; row < static_cast<int>(shown.rows.size()); ++row) {
        RECT r = {LVIR_BOUNDS};
        SendMessageW(grid, LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&r));
        bool found = false;
        // Clips the row to the client area, as the pixel array covers no more than that; a row
        // scrolled out of view is simply not searched. One pixel of exactly the link colour is
        // enough.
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
    // This hook type runs after the window procedure has returned, so the dialog's own
    // initialisation is done by now. The control check keeps other dialogs out.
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
        // Posted, not sent, so that it is handled by the modal loop once initialisation is over.
        // Without it the dialog would wait for a user.
        PostMessageW(message->hwnd, WM_COMMAND, IDCANCEL, 0);
    }
    return CallNextHookEx(hook, code, w, l);
}

// Shows the confirmation for either a program or an app, with null for the other, and returns what
// the hook recorded. Anything but a cancelled dialog counts as a failure.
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
        // Set before any dialog runs, because the expected icon side is worked out with
        // ScaleByDpi.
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
    // 5 * 1024 * 1024 bytes reads "5.00 MB". A size of 0 gives no row at all, so the second list
    // has five rows and the rest move up.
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

// A 4 x 4 logo: a transparent left column, the rest opaque #C02030.
const unsigned char kLogoPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,
    0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x04, 0x08, 0x06, 0x00, 0x00, 0x00, 0xa9, 0xf1, 0x9e,
    0x7e, 0x00, 0x00, 0x00, 0x14, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0x60, 0x00, 0x82, 0x03,
    0x0a, 0x06, 0xff, 0x61, 0x98, 0x81, 0x74, 0x01, 0x00, 0x12, 0x23, 0x18, 0xb5, 0x99, 0x76, 0xb7,
    0x65, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// Returns an empty path unless every byte was written, which the calling test asserts on before it
// shows the dialog.
std::wstring WriteLogo()
{
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::wstring path = std::wstring(temp) + L"KajuConfirmLogo.png";
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, kLogoPng, sizeof(kLogoPng), &written, nullptr);
    CloseHandle(file);
    return written == sizeof(kLogoPng) ? path : std::wstring();
}

TEST_F(Confirmation, AnAppLogoIsDrawnOverItsTileColour)
{
    CWinAppData app = NotesApp(0);
    app.m_strLogoPath = WriteLogo();
    ASSERT_FALSE(app.m_strLogoPath.empty());
    const Shown seen = Confirm(nullptr, &app);
    // The logo's left column is transparent, so the corner shows the tile colour through it, while
    // the centre falls on the opaque part.
    EXPECT_EQ(RGB(0x1E, 0x90, 0xFF), seen.iconCorner);
    EXPECT_EQ(RGB(0xC0, 0x20, 0x30), seen.iconCentre);
    DeleteFileW(app.m_strLogoPath.c_str());
}

// The Windows apps view's way in hands the confirmation the app itself.
TEST_F(Confirmation, TheAppsViewConfirmsTheSelectedApp)
{
    // A setting other than 0 could keep the question from being shown, so it is cleared first.
    ASSERT_TRUE(WriteSettingDword(L"General\\", L"Skip Warn", 0));
    WinAppRow row;
    row.displayName = L"Kaju Notes";
    // Multiplied before it is halved, so integer arithmetic still gives exactly one and a half
    // megabytes, shown as "1.50 MB".
    row.size = 3 * 1024 * 1024 / 2;
    row.version = L"1.2.3.0";
    row.publisher = L"Kaju Labs";
    row.colour = L"#204060";
    row.fullName = L"Kaju.Notes_1.2.3.0_x86__8wekyb3d8bbwe";
    row.identityName = L"Kaju.Notes";
    shown = Shown();
    // StartWizardForWinApp opens the dialog itself, so Confirm cannot be used and its reset, hook
    // and unhook steps are repeated here.
    hook = SetWindowsHookExW(WH_CALLWNDPROCRET, AfterMessage, nullptr, GetCurrentThreadId());
    const BOOL removed = StartWizardForWinApp(nullptr, nullptr, row);
    UnhookWindowsHookEx(hook);
    EXPECT_FALSE(removed);
    EXPECT_EQ(kAppQuestion, shown.question);
    // The row has no install date or description, and these empty details take no row, which
    // leaves four.
    EXPECT_EQ((std::vector<std::wstring>{L"Kaju Notes", L"1.50 MB", L"1.2.3.0", L"Kaju Labs"}), shown.rows);
    EXPECT_EQ(RGB(0x20, 0x40, 0x60), shown.iconCorner);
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
    // Rows count from 0, so 3 is the help link. The uninstall command and the other rows must have
    // no pixel in the link colour.
    EXPECT_EQ(std::vector<int>{3}, seen.linkRows);
}

} // namespace
