/*
 * Shows the helper's notification windows and its tray icon, all on the thread that runs
 * GuiThread. That thread drains its window messages first, then takes one task at a time from
 * NotificationQueue and passes it to ShowTask, which builds the matching window class. A window is
 * created hidden behind its final place, slides in from the taskbar's edge, and closes by button,
 * click or timer. Current owns the window object, while OpenWindow and CurrentNotificationWindow
 * publish only its handle. Placement is worked out by free functions that take plain sizes and
 * rectangles, outside the window classes.
 */
#include "helper/Sources/NotificationWindows.h"

#include <commctrl.h>
#include <shellapi.h>
#include <urlmon.h>
#include <windowsx.h>
// GDI+ wants min and max from the Windows headers.
#include <algorithm>
namespace Gdiplus {
using std::max;
using std::min;
}
#include <gdiplus.h>

#include <cstdio>

#include "core/deletion/DeletionGuard.h"
#include "core/LogFile.h"
#include "core/SettingsStore.h"
#include "core/TextUtils.h"
#include "helper/Sources/EventManager.h"
#include "helper/Sources/HelperFeed.h"
#include "helper/Sources/HelperGlobals.h"
#include "helper/Sources/LanguageTexts.h"
#include "helper/Sources/UserShellOpen.h"
#include "scanner/HandOverFiles.h"

namespace {

const wchar_t kGuiSource[] = L"gui";
const wchar_t kDlgSource[] = L"NotificationDlgs";
constexpr UINT kTrayCallback = WM_USER + 20;
constexpr UINT kWake = WM_USER + 50;
constexpr int kTemplate = 102;
constexpr int kHelperIcon = 116;
constexpr int kLeftoversIcon = 121;
// These ids name the controls in layout, in WM_DRAWITEM and in WM_COMMAND alike, so a changed id
// has to stay distinct from the others.
constexpr int kTitlePanelId = 1000;
constexpr int kCloseId = 1100;
constexpr int kActionId = 1115;
constexpr int kCheckId = 1200;
constexpr UINT_PTR kCloseTimer = 10;
// Share of the screen's shorter side that a window takes as its height. PlaceNotification
// multiplies by it, and Slide divides by the same factor to get back to a screen size.
constexpr double kSizeFactor = static_cast<double>(0.28f);

// Look, fonts and tray handle are plain globals without a lock: the painting and tray code that
// touches them runs on the notification thread.
bool DarkLook = false;
HFONT BoldFont = nullptr;
HFONT TextFont = nullptr;
HFONT TitleFont = nullptr;
HWND Tray = nullptr;
// Atomic because CurrentNotificationHandle hands it out without a lock. WM_DESTROY sets it back to
// null, so a non-null value means the window has not been torn down yet.
std::atomic<HWND> OpenWindow{nullptr};

void GetPrimaryMonitorSize(int& width, int& height)
{
    MONITORINFO info = {sizeof(info)};
    GetMonitorInfoW(MonitorFromWindow(GetDesktopWindow(), MONITOR_DEFAULTTOPRIMARY), &info);
    width = info.rcMonitor.right - info.rcMonitor.left;
    height = info.rcMonitor.bottom - info.rcMonitor.top;
}

// Font height follows the shorter screen side, with a floor of 16: a 1920 by 1080 screen gives
// 1080 / 50 = 21, while 1280 by 720 gives 14 and is raised to 16.
int FontHeight()
{
    int w = 0, h = 0;
    GetPrimaryMonitorSize(w, h);
    return std::max(16, std::min(w, h) / 50);
}

// Drops the cached fonts so that the getters make them again at the current screen size. Called
// for each new window and on a display change. No font may be selected into a device context at
// that moment, which is why the painting code selects the old font back before it returns.
void DeleteFonts()
{
    for (HFONT* font : {&BoldFont, &TextFont, &TitleFont})
    {
        if (*font)
            DeleteObject(*font);
        *font = nullptr;
    }
}

HFONT MakeFont(const wchar_t* face, int weight, DWORD quality)
{
    return CreateFontW(FontHeight(), 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, quality, DEFAULT_PITCH, face);
}

// Made on first use and kept until DeleteFonts. The caller borrows the handle and must not delete
// it; the same holds for the two getters below.
HFONT GetBoldFont()
{
    if (!BoldFont)
        BoldFont = MakeFont(L"Arial", 700, CLEARTYPE_QUALITY);
    return BoldFont;
}

HFONT GetTextFont()
{
    if (!TextFont)
        TextFont = MakeFont(L"Calibri", 500, DEFAULT_QUALITY);
    return TextFont;
}

HFONT GetTitleFont()
{
    if (!TitleFont)
        TitleFont = MakeFont(L"Arial", 700, CLEARTYPE_QUALITY);
    return TitleFont;
}

// Blends from left to right over the rectangle. Equal colours give a flat fill, which DrawCheckBox
// uses for the advert's plain background.
void FillHorizontalGradient(HDC dc, COLORREF left, COLORREF right, const RECT& rect)
{
    // TRIVERTEX channels are 16 bits wide, so each 8-bit value moves to the high byte: 235 becomes
    // 60160. Without the shift nearly everything would come out black.
    TRIVERTEX vertices[2] = {
        {rect.left, rect.top, static_cast<COLOR16>(GetRValue(left) << 8), static_cast<COLOR16>(GetGValue(left) << 8),
         static_cast<COLOR16>(GetBValue(left) << 8), 0},
        {rect.right, rect.bottom, static_cast<COLOR16>(GetRValue(right) << 8),
         static_cast<COLOR16>(GetGValue(right) << 8), static_cast<COLOR16>(GetBValue(right) << 8), 0}};
    GRADIENT_RECT span = {0, 1};
    GradientFill(dc, vertices, 2, &span, 1, GRADIENT_FILL_RECT_H);
}

// Lightens or darkens a colour by the same amount per channel and clamps to 0..255, so 250 shifted
// by 20 stops at 255 and does not wrap round to 14.
COLORREF Shift(COLORREF colour, int by)
{
    auto channel = [by](int value) { return static_cast<BYTE>(std::max(0, std::min(255, value + by))); };
    return RGB(channel(GetRValue(colour)), channel(GetGValue(colour)), channel(GetBValue(colour)));
}

// Dark only if the setting can be read and is not zero; a failed read means the light look.
bool ReadDarkLook()
{
    DWORD value = 0;
    return ReadSettingDword(L"View", L"CHECK_DARK_MODE", value) && value != 0;
}

void WriteLocalDate(const wchar_t* name)
{
    WriteHelperString(L"Helper", name, DateText::FromTime(NowSeconds()).Text().c_str());
}

HICON LoadIconSized(int id, int side)
{
    return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), IMAGE_ICON, side, side, 0));
}

// Turns each byte into one wide character without decoding. The step through unsigned char keeps
// bytes from 0x80 up positive: 0xE9 becomes U+00E9 and not 0xFFE9.
std::wstring Widen(const std::string& text)
{
    std::wstring out;
    for (char c : text)
        out += static_cast<wchar_t>(static_cast<unsigned char>(c));
    return out;
}

// One notification window. Lives on the notification thread; the object is
// deleted when the next window opens.
class CNotificationWindow
{
public:
    // Sets up data only. The window itself is made by Create, once the object is complete, because
    // WM_INITDIALOG calls the virtual LayoutControls and must reach the derived class.
    CNotificationWindow(int kind, int iconId) : m_kind(kind), m_iconId(iconId) { DeleteFonts(); }
    virtual ~CNotificationWindow()
    {
        // m_hwnd keeps its value after the window is destroyed, hence the IsWindow test.
        // Destroying here sends WM_DESTROY but not WM_CLOSE, so a window that gets replaced
        // releases its picture and writes no close settings.
        if (m_hwnd && IsWindow(m_hwnd))
            DestroyWindow(m_hwnd);
        if (m_picture)
            delete m_picture;
    }

    // Runs WM_INITDIALOG before it returns, so on success the window is already placed and its
    // controls exist. The object's address travels as the dialog's parameter and must stay valid
    // as long as the window does.
    bool Create()
    {
        m_hwnd = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kTemplate), GetDesktopWindow(),
                                    DialogProc, reinterpret_cast<LPARAM>(this));
        return m_hwnd != nullptr;
    }

    HWND Handle() const { return m_hwnd; }
    // The painting code reads these on every redraw, so they are filled in before Create and kept
    // for the window's whole life.
    std::wstring title, subtitle;
    NotificationRows rows;
    bool Slide(bool out);
    bool LoadPicture(const std::wstring& path);

protected:
    // Runs at creation and again on each display change, so an override must be repeatable: create
    // controls only through CreateControls and then move them.
    virtual void LayoutControls();
    virtual void DoAction() {}
    virtual void WriteCloseSettings() {}
    virtual bool HasTitleBar() const { return true; }
    virtual COLORREF CloseColour() const { return RGB(250, 250, 250); }
    // Returns true when the background was set. A caller that wants only the background passes one
    // variable for both parameters, and an override must then leave the caption alone.
    virtual bool CheckBoxColours(COLORREF&, COLORREF&) const { return false; }

    void PlaceWindow();
    void CreateControls(bool actionButton, const std::wstring& actionText);
    void MoveControl(int id, int x, int y, int w, int h);
    void PaintBackground(HDC dc);
    int DrawRows(HDC dc, const RECT& icon, int clientWidth);
    void DrawItem(const DRAWITEMSTRUCT& item);
    void DrawTitlePanel(const DRAWITEMSTRUCT& item);
    void DrawCloseCross(const DRAWITEMSTRUCT& item);
    // The title bar's gradient over the bar's whole rectangle.
    static void FillTitleBar(HDC dc, const RECT& bar);
    void DrawRoundButton(const DRAWITEMSTRUCT& item);
    void DrawCheckBox(const DRAWITEMSTRUCT& item);
    void OnCommand(int id);
    void OnClose();
    void OnHover();
    void SetHotButton(HWND button);
    void ReleasePicture();
    RECT CheckBoxBox() const;
    static LRESULT CALLBACK ButtonProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                       DWORD_PTR self);

    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR Handle(UINT message, WPARAM wParam, LPARAM lParam);

    int m_kind;
    int m_iconId;
    // Screen side of the taskbar as PlaceNotification reports it: 0 left, 1 right, 2 bottom, 3
    // top. Slide moves the window towards this side.
    int m_edge = 2;
    HWND m_hwnd = nullptr;
    // Set by the first touch of the pointer and not cleared again: from then on the window is
    // opaque and the timer no longer closes it. m_tracking, by contrast, goes back to false each
    // time the pointer leaves.
    bool m_hovered = false;
    bool m_tracking = false;
    bool m_checked = false;
    // The button under the pointer (drawn in its hover state); null when none.
    HWND m_hotButton = nullptr;
    Gdiplus::Bitmap* m_picture = nullptr;
    // Set together with m_picture by LoadPicture. From then on this object has to delete the file.
    std::wstring m_pictureFile;
    // Height of the strip below the advert's picture that holds the check box. It stays 0 for the
    // text windows.
    int m_bandHeight = 0;
};

void CNotificationWindow::PlaceWindow()
{
    const NotificationPlacement place = PlaceNotificationOnScreen();
    m_edge = place.edge;
    MoveWindow(m_hwnd, place.x, place.y, place.width, place.height, FALSE);
}

void CNotificationWindow::MoveControl(int id, int x, int y, int w, int h)
{
    MoveWindow(GetDlgItem(m_hwnd, id), x, y, w, h, TRUE);
}

// Creates the controls once; later calls return at once because the close button exists. A derived
// LayoutControls relies on this: it asks for its action button first, and the base class's own
// call without one then changes nothing.
void CNotificationWindow::CreateControls(bool actionButton, const std::wstring& actionText)
{
    if (GetDlgItem(m_hwnd, kCloseId))
        return;
    HINSTANCE instance = GetModuleHandleW(nullptr);
    auto make = [&](const wchar_t* cls, DWORD style, int id, const std::wstring& text) {
        // Controls start as 1 by 1 pixel at the origin; LayoutControls gives them their real
        // place. For a child window the menu parameter carries the control id.
        HWND control = CreateWindowExW(0, cls, text.c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0, 1, 1, m_hwnd,
                                       reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
        // The buttons follow the pointer for their hover state.
        if (control && id != kTitlePanelId && id != kCheckId)
            SetWindowSubclass(control, ButtonProc, 1, reinterpret_cast<DWORD_PTR>(this));
    };
    // The close button lies over the title bar: made first (on top), and the
    // bar leaves it out of its drawing.
    make(L"BUTTON", BS_OWNERDRAW, kCloseId, L"");
    if (HasTitleBar())
        make(L"STATIC", SS_OWNERDRAW | WS_CLIPSIBLINGS, kTitlePanelId, L"");
    make(L"BUTTON", BS_OWNERDRAW, kCheckId, GetHelperLangText(30018));
    if (actionButton)
        make(L"BUTTON", BS_OWNERDRAW, kActionId, actionText);
}

// With a client area of 362 by 302 the title bar and the square close button are 27 high. The
// check box gets 244 by 35 at (3, 264), and the action button 108 by 35 at (127, 226), centred
// just above it.
void CNotificationWindow::LayoutControls()
{
    CreateControls(false, L"");
    RECT client;
    GetClientRect(m_hwnd, &client);
    const int cw = client.right, ch = client.bottom;
    const int ph = static_cast<int>(ch * 0.09259259259259259);
    MoveControl(kTitlePanelId, 0, 0, cw, ph);
    MoveControl(kCloseId, cw - ph, 0, ph, ph);
    const int g = static_cast<int>(cw * 0.3f);
    const int bottom = ch - 3;
    const int top = bottom - static_cast<int>(g * 0.33);
    MoveControl(kCheckId, 3, top, cw - g - 7 - 3, bottom - top);
    if (HWND button = GetDlgItem(m_hwnd, kActionId))
    {
        const int bw = static_cast<int>(cw * 0.3);
        const int bh = static_cast<int>(bw * 0.33);
        const int buttonBottom = ch - (bottom - top) - 6;
        MoveWindow(button, (cw - bw) / 2, buttonBottom - bh, bw, bh, TRUE);
    }
}

// On failure nothing is stored, so the file remains the caller's to delete. On success the window
// takes over both the bitmap and the file.
bool CNotificationWindow::LoadPicture(const std::wstring& path)
{
    Gdiplus::Bitmap* bitmap = Gdiplus::Bitmap::FromFile(path.c_str());
    if (!bitmap || bitmap->GetLastStatus() != Gdiplus::Ok)
    {
        delete bitmap;
        return false;
    }
    m_picture = bitmap;
    m_pictureFile = path;
    return true;
}

// Works in three passes: measure each row from y = 0, shift all rows so that the block is centred
// beside the icon, then draw. The shift needs the total height, so nothing can be drawn while
// measuring.
int CNotificationWindow::DrawRows(HDC dc, const RECT& icon, int cw)
{
    // Space right of the icon, less a tenth of the window as margin: 362 wide with the icon ending
    // at 97 leaves 362 - 36.2 - 103, cut to 222.
    const int width = static_cast<int>(cw - cw * 0.1 - (icon.right + 6));
    std::vector<std::pair<RECT, RECT>> boxes;
    int y = 0;
    int lastLabelBottom = 0;
    for (const auto& row : rows)
    {
        RECT line = {0, 0, width, 0};
        const std::wstring both = row.first + L" " + row.second;
        DrawTextW(dc, both.c_str(), -1, &line, DT_CALCRECT | DT_SINGLELINE);
        RECT label = {0, y, width, y}, value = {0, y, width, y};
        // Label and value fit on one line: each is measured alone and the value is pushed to the
        // right edge.
        if (line.right - line.left < width)
        {
            DrawTextW(dc, row.first.c_str(), -1, &label, DT_CALCRECT | DT_SINGLELINE);
            DrawTextW(dc, row.second.c_str(), -1, &value, DT_CALCRECT | DT_SINGLELINE);
            OffsetRect(&value, width - value.right, 0);
        }
        else
        {
            // Too long for one line: the value is wrapped first and set to the right edge, and the
            // label then wraps in whatever width is left, 3 pixels short of the value.
            DrawTextW(dc, row.second.c_str(), -1, &value, DT_CALCRECT | DT_WORDBREAK | DT_RIGHT);
            OffsetRect(&value, width - value.right, 0);
            label.right = value.left - 3;
            DrawTextW(dc, row.first.c_str(), -1, &label, DT_CALCRECT | DT_WORDBREAK);
        }
        boxes.push_back({label, value});
        lastLabelBottom = label.bottom;
        // The next row starts below the taller of the two texts, so a wrapped label or value
        // cannot run into it.
        y = std::max(label.bottom, value.bottom) + 5;
    }
    const int offset = icon.top + (icon.bottom - lastLabelBottom - icon.top) / 2;
    for (auto& box : boxes)
    {
        OffsetRect(&box.first, icon.right + 6, offset);
        OffsetRect(&box.second, icon.right + 6, offset);
    }
    for (size_t i = 0; i < boxes.size(); ++i)
    {
        DrawTextW(dc, rows[i].first.c_str(), -1, &boxes[i].first, DT_WORDBREAK);
        DrawTextW(dc, rows[i].second.c_str(), -1, &boxes[i].second, DT_WORDBREAK | DT_RIGHT);
    }
    return offset;
}

// Paints the whole client area, either the picture or gradient, heading, subtitle, icon and rows.
// It also serves DrawCloseCross, which calls it with a shifted origin, so it must use client
// coordinates and leave the device context as it found it.
void CNotificationWindow::PaintBackground(HDC dc)
{
    RECT client;
    GetClientRect(m_hwnd, &client);
    const int cw = client.right, ch = client.bottom;
    // With a picture loaded there is no text to draw: the picture is stretched over everything
    // above the check box strip.
    if (m_picture)
    {
        Gdiplus::Graphics graphics(dc);
        graphics.SetInterpolationMode(Gdiplus::InterpolationModeHighQuality);
        graphics.DrawImage(m_picture, 0, 0, cw, ch - m_bandHeight);
        return;
    }
    FillHorizontalGradient(dc, DarkLook ? RGB(60, 60, 60) : RGB(235, 235, 235),
                           DarkLook ? RGB(80, 80, 80) : RGB(255, 255, 255), client);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, DarkLook ? RGB(250, 250, 250) : RGB(0, 0, 0));
    HGDIOBJ old = SelectObject(dc, GetBoldFont());
    RECT panel = {0, 0, cw, 0};
    // The title bar's rectangle comes in screen coordinates and is mapped to the client area.
    // Without a title bar it stays zero high and the heading starts at the top.
    if (HWND panelWindow = GetDlgItem(m_hwnd, kTitlePanelId))
    {
        GetWindowRect(panelWindow, &panel);
        MapWindowPoints(nullptr, m_hwnd, reinterpret_cast<POINT*>(&panel), 2);
    }
    RECT text = {panel.left + 6, panel.bottom + 3, cw - 6, panel.bottom + 3};
    DrawTextW(dc, title.c_str(), -1, &text, DT_CALCRECT | DT_WORDBREAK | DT_CENTER);
    // Measuring may change the rectangle's width as well as its height. Both sides are set back so
    // that the text is centred in the window and not in its own measured box. The subtitle gets
    // the same treatment.
    text.left = panel.left + 6;
    text.right = cw - 6;
    DrawTextW(dc, title.c_str(), -1, &text, DT_WORDBREAK | DT_CENTER);
    int textBottom = text.bottom;
    if (!subtitle.empty())
    {
        RECT sub = {panel.left + 6, textBottom + 5, cw - 6, textBottom + 5};
        DrawTextW(dc, subtitle.c_str(), -1, &sub, DT_CALCRECT | DT_WORDBREAK | DT_CENTER);
        sub.left = panel.left + 6;
        sub.right = cw - 6;
        DrawTextW(dc, subtitle.c_str(), -1, &sub, DT_WORDBREAK | DT_CENTER);
        textBottom = sub.bottom;
    }
    SelectObject(dc, GetTextFont());
    // Centres the icon between the text and the two control bands at the bottom. For 362 by 302
    // the side is 103 - 12 = 91 and a band is 35; with text ending at 80 the icon starts at 80 +
    // (302 - 70 - 80 - 91 - 6) / 2 = 107.
    const int s = static_cast<int>(cw / 3.5) - 12;
    const int band = static_cast<int>(static_cast<int>(cw * 0.3) * 0.33);
    const int iconY = textBottom + (ch - 2 * band - textBottom - s - 6) / 2;
    if (HICON icon = LoadIconSized(m_iconId, s))
    {
        DrawIconEx(dc, 6, iconY, icon, s, s, 0, nullptr, DI_NORMAL);
        // The icon is loaded without LR_SHARED at every paint, so it must be destroyed here or
        // each redraw would leak one.
        DestroyIcon(icon);
    }
    RECT iconRect = {6, iconY, 6 + s, iconY + s};
    DrawRows(dc, iconRect, cw);
    SelectObject(dc, old);
}

void CNotificationWindow::FillTitleBar(HDC dc, const RECT& bar)
{
    FillHorizontalGradient(dc, DarkLook ? RGB(90, 90, 90) : RGB(52, 140, 213),
                           DarkLook ? RGB(110, 110, 110) : RGB(72, 160, 233), bar);
}

void CNotificationWindow::DrawTitlePanel(const DRAWITEMSTRUCT& item)
{
    const RECT& r = item.rcItem;
    FillTitleBar(item.hDC, r);
    const int side = (r.bottom - r.top) - 4;
    if (HICON icon = LoadIconSized(kHelperIcon, side))
    {
        DrawIconEx(item.hDC, 2, 2, icon, side, side, 0, nullptr, DI_NORMAL);
        DestroyIcon(icon);
    }
    HGDIOBJ old = SelectObject(item.hDC, GetTitleFont());
    SetBkMode(item.hDC, TRANSPARENT);
    SetTextColor(item.hDC, RGB(250, 250, 250));
    RECT text = {side + 6, r.top, r.right, r.bottom};
    DrawTextW(item.hDC, L"Kaju Uninstaller", -1, &text, DT_SINGLELINE | DT_VCENTER);
    SelectObject(item.hDC, old);
}

void CNotificationWindow::DrawCloseCross(const DRAWITEMSTRUCT& item)
{
    const RECT& r = item.rcItem;
    // The cross alone: what lies below it shows through, drawn again at its
    // place (the title bar's gradient, or the window's own background: the
    // advert's picture).
    HWND panel = HasTitleBar() ? GetDlgItem(m_hwnd, kTitlePanelId) : nullptr;
    HWND below = panel ? panel : m_hwnd;
    POINT origin = {0, 0};
    // Position of the button inside the window below it, for example (335, 0). Moving the viewport
    // back by that much lets the lower window's drawing code run in its own coordinates and land
    // correctly under the button.
    MapWindowPoints(item.hwndItem, below, &origin, 1);
    POINT old = {};
    OffsetViewportOrgEx(item.hDC, -origin.x, -origin.y, &old);
    if (panel)
    {
        RECT bar;
        GetClientRect(panel, &bar);
        FillTitleBar(item.hDC, bar);
    }
    else
        PaintBackground(item.hDC);
    // The cross is drawn in the button's own coordinates, so the old origin has to be back before
    // the first pixel.
    SetViewportOrgEx(item.hDC, old.x, old.y, nullptr);
    COLORREF colour = CloseColour();
    if (item.hwndItem == m_hotButton)
        colour = Shift(colour, ReadDarkLook() ? 20 : -20);
    const int bw = r.right - r.left, bh = r.bottom - r.top;
    // Half the height of the cross: a 27 by 27 button gives min(27, 13) / 2 = 6, so it covers 13
    // rows round the centre. Each diagonal is two pixels wide.
    const int e = std::min(bw, bh / 2) / 2;
    const int cx = bw / 2, cy = bh / 2;
    for (int i = -e; i <= e; ++i)
        for (int thick = 0; thick < 2; ++thick)
        {
            SetPixel(item.hDC, cx + i + thick, cy + i, colour);
            SetPixel(item.hDC, cx + i + thick, cy - i, colour);
        }
}

// Draws the action button by hand. Pressed wins over hovered, and hovered over normal, both for
// the fill and for the text colour.
void CNotificationWindow::DrawRoundButton(const DRAWITEMSTRUCT& item)
{
    const bool pressed = (item.itemState & ODS_SELECTED) != 0;
    const COLORREF fill = pressed ? (DarkLook ? RGB(249, 173, 15) : RGB(32, 120, 193))
                          : item.hwndItem == m_hotButton ? (DarkLook ? RGB(62, 125, 218) : RGB(72, 160, 233))
                                        : (DarkLook ? RGB(60, 60, 60) : RGB(52, 140, 213));
    RECT r = item.rcItem;
    HBRUSH brush = CreateSolidBrush(fill);
    FillRect(item.hDC, &r, brush);
    DeleteObject(brush);
    HPEN light = CreatePen(PS_SOLID, 1, Shift(fill, 20));
    HPEN dark = CreatePen(PS_SOLID, 1, Shift(fill, -20));
    HGDIOBJ oldPen = SelectObject(item.hDC, light);
    MoveToEx(item.hDC, r.left, r.bottom - 1, nullptr);
    LineTo(item.hDC, r.left, r.top);
    LineTo(item.hDC, r.right - 1, r.top);
    // LineTo leaves the pen position where it ended, at the top right corner, so the dark edge
    // goes on from there down and then left. The order of these calls makes the raised look.
    SelectObject(item.hDC, dark);
    LineTo(item.hDC, r.right - 1, r.bottom - 1);
    LineTo(item.hDC, r.left, r.bottom - 1);
    SelectObject(item.hDC, oldPen);
    DeleteObject(light);
    DeleteObject(dark);
    wchar_t caption[128] = {};
    GetWindowTextW(item.hwndItem, caption, 128);
    HGDIOBJ oldFont = SelectObject(item.hDC, GetBoldFont());
    SetBkMode(item.hDC, TRANSPARENT);
    SetTextColor(item.hDC, item.hwndItem == m_hotButton && !pressed ? RGB(230, 230, 230) : RGB(250, 250, 250));
    // DT_VCENTER works for single-line text only, so the rectangle is trimmed by hand: a button 35
    // high with letters 21 high loses (35 - 21 - 1) / 2 = 6 pixels above and below.
    SIZE a = {};
    GetTextExtentPoint32W(item.hDC, L"A", 1, &a);
    const int shrink = ((r.bottom - r.top) - a.cy - 1) / 2;
    r.top += shrink;
    r.bottom -= shrink;
    DrawTextW(item.hDC, caption, -1, &r, DT_CENTER | DT_NOCLIP);
    SelectObject(item.hDC, oldFont);
}

// Square of the check mark in the control's own coordinates. Drawing and hit testing both use it,
// so they cannot drift apart. A control 35 high gives a side of 12 and a margin of 11: from (11,
// 12) to (23, 24).
RECT CNotificationWindow::CheckBoxBox() const
{
    RECT r;
    GetClientRect(GetDlgItem(m_hwnd, kCheckId), &r);
    const int bh = r.bottom - r.top;
    const int c = static_cast<int>((bh / 2) * 0.75);
    const int m = (bh - c) / 2;
    return RECT{r.left + m, r.top + m + 1, r.left + m + c, r.top + m + 1 + c};
}

void CNotificationWindow::DrawCheckBox(const DRAWITEMSTRUCT& item)
{
    // The default colours follow the window's own gradient so that the control blends in. The
    // right one stops short of the window's final colour because the control ends before the
    // window's right edge.
    COLORREF left = DarkLook ? RGB(60, 60, 60) : RGB(235, 235, 235);
    COLORREF right = DarkLook ? RGB(72, 72, 72) : RGB(247, 247, 247);
    COLORREF background;
    // The same variable goes in twice to ask for the background alone. It is read only after a
    // true result, since otherwise it is never set.
    if (CheckBoxColours(background, background))
        left = right = background;
    FillHorizontalGradient(item.hDC, left, right, item.rcItem);
    const RECT box = CheckBoxBox();
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
    HGDIOBJ oldPen = SelectObject(item.hDC, pen);
    HGDIOBJ oldBrush = SelectObject(item.hDC, GetStockObject(WHITE_BRUSH));
    RoundRect(item.hDC, box.left, box.top, box.right, box.bottom, 3, 3);
    SelectObject(item.hDC, oldBrush);
    SelectObject(item.hDC, oldPen);
    DeleteObject(pen);
    HGDIOBJ oldFont = SelectObject(item.hDC, GetTextFont());
    SetBkMode(item.hDC, TRANSPARENT);
    if (m_checked)
    {
        SetTextColor(item.hDC, RGB(0, 0, 0));
        RECT mark = box;
        // A lower-case x sits low in its line, so it is raised by 18 percent of the box: 2 pixels
        // for a side of 12.
        OffsetRect(&mark, 0, -static_cast<int>(0.18 * (box.right - box.left)));
        DrawTextW(item.hDC, L"x", 1, &mark, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOCLIP);
    }
    COLORREF caption = DarkLook ? RGB(250, 250, 250) : RGB(0, 0, 0);
    COLORREF unused;
    CheckBoxColours(unused, caption);
    SetTextColor(item.hDC, caption);
    wchar_t text[128] = {};
    GetWindowTextW(item.hwndItem, text, 128);
    RECT r = item.rcItem;
    r.left = box.right + (box.right - box.left) / 3;
    DrawTextW(item.hDC, text, -1, &r, DT_SINGLELINE | DT_VCENTER);
    SelectObject(item.hDC, oldFont);
}

// Controls without a case of their own are drawn as action buttons, so a new owner-drawn control
// of another kind needs its case here.
void CNotificationWindow::DrawItem(const DRAWITEMSTRUCT& item)
{
    switch (item.CtlID)
    {
    case kTitlePanelId:
        DrawTitlePanel(item);
        break;
    case kCloseId:
        DrawCloseCross(item);
        break;
    case kCheckId:
        DrawCheckBox(item);
        break;
    default:
        DrawRoundButton(item);
    }
}

void CNotificationWindow::OnCommand(int id)
{
    if (id == kCloseId)
        PostMessageW(m_hwnd, WM_CLOSE, 0, 0);
    else if (id == kActionId)
    {
        // The close is only posted, so the button is disabled first; a second click waiting in the
        // queue cannot run the action again.
        EnableWindow(GetDlgItem(m_hwnd, kActionId), FALSE);
        DoAction();
        PostMessageW(m_hwnd, WM_CLOSE, 0, 0);
    }
    else if (id == kCheckId)
    {
        // Only a click inside the box toggles it, not one on the caption.
        const DWORD at = GetMessagePos();
        // The message position is in screen coordinates and may be negative on a monitor left of
        // or above the primary one. The GET_X and GET_Y macros keep the sign, which LOWORD and
        // HIWORD would lose.
        POINT point = {GET_X_LPARAM(at), GET_Y_LPARAM(at)};
        HWND check = GetDlgItem(m_hwnd, kCheckId);
        ScreenToClient(check, &point);
        const RECT box = CheckBoxBox();
        if (IsWindowEnabled(m_hwnd) && PtInRect(&box, point))
        {
            // An owner-drawn button has no checked state of its own, so m_checked is the only
            // record and the control must be redrawn by hand.
            m_checked = !m_checked;
            InvalidateRect(check, nullptr, TRUE);
        }
    }
}

// Reached through WM_CLOSE only. Settings are written before the window goes, and the close time
// is stamped after it is gone.
void CNotificationWindow::OnClose()
{
    WriteCloseSettings();
    if (m_checked)
    {
        // One bit per kind of notification, added to those already stored: with 1 stored, a window
        // of kind 2 writes 1 | 4 = 5. A failed read leaves the mask at 0.
        DWORD mask = 0;
        if (!ReadSettingDword(L"Helper", L"NeverShowAgain", mask))
            WriteSettingDword(L"Helper", L"NeverShowAgain", 0);
        WriteSettingDword(L"Helper", L"NeverShowAgain", mask | (1u << m_kind));
    }
    DestroyWindow(m_hwnd);
    LastNotificationCloseTime = NowSeconds();
}

// The picture file is the window's: removed however the window ends (closed,
// or replaced by the next one).
void CNotificationWindow::ReleasePicture()
{
    // The bitmap goes first: GDI+ keeps the file open while a bitmap loaded from it exists, and
    // deleting the file would fail.
    delete m_picture;
    m_picture = nullptr;
    if (!m_pictureFile.empty() && GetFileAttributesW(m_pictureFile.c_str()) != INVALID_FILE_ATTRIBUTES &&
        !DeleteOwnFile(m_pictureFile))
        LogPrint(1, kDlgSource, __LINE__, L"Cannot delete the image temp file. Last Error = %d", GetLastError());
    m_pictureFile.clear();
}

// Makes the window fully opaque at the first touch. It is also called from ButtonProc, because
// mouse moves over a button go to the button and not to the dialog.
void CNotificationWindow::OnHover()
{
    if (!m_tracking)
    {
        // A leave request is good for one WM_MOUSELEAVE only, so it is made again after each time
        // the pointer has left.
        TRACKMOUSEEVENT track = {sizeof(track), TME_LEAVE, m_hwnd, 0};
        m_tracking = TrackMouseEvent(&track) != FALSE;
    }
    if (m_hovered)
        return;
    m_hovered = true;
    SetLayeredWindowAttributes(m_hwnd, 0, 255, LWA_ALPHA);
}

// Redraws just the two buttons whose look changes, and nothing at all when the pointer moves
// within the same button.
void CNotificationWindow::SetHotButton(HWND button)
{
    if (m_hotButton == button)
        return;
    if (m_hotButton)
        InvalidateRect(m_hotButton, nullptr, FALSE);
    m_hotButton = button;
    if (button)
        InvalidateRect(button, nullptr, FALSE);
}

// Subclass procedure of the close and action buttons. The data pointer is the window object, which
// has to outlive its buttons; the destructor ensures this by destroying the window while the base
// part still exists.
LRESULT CALLBACK CNotificationWindow::ButtonProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                                 DWORD_PTR data)
{
    CNotificationWindow* self = reinterpret_cast<CNotificationWindow*>(data);
    switch (message)
    {
    case WM_MOUSEMOVE:
        self->OnHover();
        if (self->m_hotButton != button)
        {
            TRACKMOUSEEVENT track = {sizeof(track), TME_LEAVE, button, 0};
            TrackMouseEvent(&track);
            self->SetHotButton(button);
        }
        break;
    case WM_MOUSELEAVE:
        // The pointer may already be on another button when this arrives, so only the button's own
        // hover state is cleared.
        if (self->m_hotButton == button)
            self->SetHotButton(nullptr);
        break;
    case WM_ERASEBKGND:
        return TRUE;  // the drawing covers the button; no flash of grey
    case WM_NCDESTROY:
        // A subclass must be taken off before its window is gone, and this is the last message the
        // button gets.
        RemoveWindowSubclass(button, ButtonProc, 1);
        if (self->m_hotButton == button)
            self->m_hotButton = nullptr;
        break;
    }
    return DefSubclassProc(button, message, wParam, lParam);
}

// Moves the window in from the taskbar's side or out towards it, blocking the thread until done.
// The window's position on entry is its resting place in both directions. False comes back only
// when a slide out was broken off by the mouse and the window is back at rest.
bool CNotificationWindow::Slide(bool out)
{
    if (!IsWindow(m_hwnd))
        return true;
    HWND taskbar = FindWindowW(L"Shell_TrayWnd", nullptr);
    // Placing the window directly behind the taskbar makes it seem to rise from under it. After
    // the move it becomes topmost again.
    SetWindowPos(m_hwnd, taskbar ? taskbar : HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    RECT start;
    GetWindowRect(m_hwnd, &start);
    const int width = start.right - start.left, height = start.bottom - start.top;
    const bool horizontal = m_edge == 0 || m_edge == 1;
    const int d = horizontal ? width : height;
    // Direction towards the taskbar.
    int dx = 0, dy = 0;
    switch (m_edge)
    {
    case 0: dx = -1; break;
    case 1: dx = 1; break;
    case 3: dy = -1; break;
    default: dy = 1;
    }
    RECT place = start;
    if (!out)
    {
        // A slide in starts one full window size beyond the resting place. It is painted
        // completely here because the loop below handles mouse and close messages but no paint
        // messages.
        OffsetRect(&place, dx * width, dy * height);
        SetWindowPos(m_hwnd, nullptr, place.left, place.top, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
        RedrawWindow(m_hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    }
    // Pause per step in milliseconds, shorter for larger windows. A move of 302 pixels gives 2160
    // / 1078.6 * 20, about 40; a move of 604 gives about 20.
    const DWORD pause = static_cast<DWORD>(2160.0f / (d / 0.28f) * 20);
    HANDLE thread = GetCurrentThread();
    const int oldPriority = GetThreadPriority(thread);
    SetThreadPriority(thread, THREAD_PRIORITY_HIGHEST);
    const long long began = NowSeconds();
    int moved = 0;
    bool interrupted = false;
    // The time limit ends the move on a slow machine. A slide in still finishes in the right
    // place, as it is set to its start position afterwards.
    while (moved < d && NowSeconds() - began <= 7)
    {
        // Steps shrink as the goal comes near: 11 pixels at the start, 6 at half way and never
        // fewer than 3, so the loop always advances.
        const int step = std::max(3, static_cast<int>(static_cast<double>(d - moved) / d * 10 + 1));
        const int sign = out ? 1 : -1;
        OffsetRect(&place, sign * dx * step, sign * dy * step);
        SetWindowPos(m_hwnd, nullptr, place.left, place.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        Sleep(pause);
        MSG message;
        // Any mouse message for the window or its controls ends the movement, so the user does not
        // have to chase a moving target.
        if (PeekMessageW(&message, m_hwnd, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE))
        {
            DispatchMessageW(&message);
            interrupted = true;
            break;
        }
        if (PeekMessageW(&message, m_hwnd, WM_CLOSE, WM_CLOSE, PM_REMOVE))
        {
            // The close is handled right here, so the window is gone: no timer is started and it
            // is not moved again.
            DispatchMessageW(&message);
            SetThreadPriority(thread, oldPriority);
            return true;
        }
        moved += step;
    }
    SetThreadPriority(thread, oldPriority);
    if (!out || interrupted)
    {
        // The window rests on screen now, after sliding in or after a broken slide out, and gets
        // 12 seconds before WM_TIMER tries to close it.
        if (!SetTimer(m_hwnd, kCloseTimer, 12000, nullptr))
            LogPrint(1, kDlgSource, __LINE__, L"Cannot start notification timeout timer - win error = %d",
                     GetLastError());
    }
    if (!out || interrupted)
    {
        SetWindowPos(m_hwnd, HWND_TOPMOST, start.left, start.top, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
        if (out)
            return false;
    }
    return true;
}

// Links the window to its object. Messages that arrive before WM_INITDIALOG find no pointer stored
// yet and fall through to the default handling.
INT_PTR CALLBACK CNotificationWindow::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG)
    {
        SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
        CNotificationWindow* self = reinterpret_cast<CNotificationWindow*>(lParam);
        // CreateDialogParamW has not returned yet, so m_hwnd is set here already; the placement
        // and layout calls below need it.
        self->m_hwnd = hwnd;
        SetLayeredWindowAttributes(hwnd, 0, 200, LWA_ALPHA);
        DarkLook = ReadDarkLook();
        self->PlaceWindow();
        self->LayoutControls();
        // FALSE tells the dialog manager not to set the keyboard focus, so a notification does not
        // pull it to one of its controls.
        return FALSE;
    }
    CNotificationWindow* self = reinterpret_cast<CNotificationWindow*>(GetWindowLongPtrW(hwnd, DWLP_USER));
    return self ? self->Handle(message, wParam, lParam) : FALSE;
}

INT_PTR CNotificationWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case WM_ERASEBKGND:
        PaintBackground(reinterpret_cast<HDC>(wParam));
        // A dialog procedure's return value says only whether the message was handled. The real
        // answer to WM_ERASEBKGND goes through DWLP_MSGRESULT.
        SetWindowLongPtrW(m_hwnd, DWLP_MSGRESULT, TRUE);
        return TRUE;
    case WM_DRAWITEM:
        DrawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return TRUE;
    case WM_MOUSEMOVE:
    case WM_SETCURSOR:
        OnHover();
        return FALSE;
    case WM_MOUSELEAVE:
        // Leaving ends the tracking only: a touched window stays opaque.
        m_tracking = false;
        return FALSE;
    case WM_COMMAND:
        if (HIWORD(wParam) == BN_CLICKED)
            OnCommand(LOWORD(wParam));
        return TRUE;
    case WM_TIMER:
        if (wParam == kCloseTimer)
        {
            // Timers repeat, so it is stopped before the slide. If the slide is broken off, Slide
            // starts a new one.
            KillTimer(m_hwnd, kCloseTimer);
            if (!m_hovered && Slide(true))
                PostMessageW(m_hwnd, WM_CLOSE, 0, 0);
        }
        return TRUE;
    case WM_DISPLAYCHANGE:
        // Sizes depend on the screen: fonts are dropped, then place and controls are worked out
        // again. Updates stay locked meanwhile so that no half-moved state is shown.
        DeleteFonts();
        LockWindowUpdate(m_hwnd);
        PlaceWindow();
        LayoutControls();
        InvalidateRect(m_hwnd, nullptr, TRUE);
        LockWindowUpdate(nullptr);
        return FALSE;
    case WM_CLOSE:
        OnClose();
        return TRUE;
    case WM_DESTROY:
        KillTimer(m_hwnd, kCloseTimer);
        ReleasePicture();
    {
        HWND self = m_hwnd;
        // Clears the published handles only if they still name this window, so a newer window's
        // handle would survive. A failed exchange overwrites its first argument, which is why self
        // is set again before the second one.
        OpenWindow.compare_exchange_strong(self, nullptr);
        self = m_hwnd;
        CurrentNotificationWindow.compare_exchange_strong(self, nullptr);
    }
        return FALSE;
    }
    return FALSE;
}

class CNotification_NewVersion : public CNotificationWindow
{
public:
    explicit CNotification_NewVersion(const std::wstring& latest) : CNotificationWindow(NewVersion, kHelperIcon),
                                                                     m_latest(latest)
    {
    }

protected:
    void LayoutControls() override
    {
        CreateControls(true, GetHelperLangText(1907));
        CNotificationWindow::LayoutControls();
    }
    void DoAction() override { StartMainProgram(L"/update", nullptr); }
    void WriteCloseSettings() override
    {
        // Written however the window was closed, by the cross, the action or the timer, since all
        // of them go through WM_CLOSE. The version is empty when the task carried no update
        // information.
        WriteHelperString(L"Helper", L"Last Version Notification", m_latest.c_str());
        WriteLocalDate(L"LastNotificationDate");
    }

private:
    std::wstring m_latest;
};

class CNotification_LeftoversDetected : public CNotificationWindow
{
public:
    CNotification_LeftoversDetected() : CNotificationWindow(LeftoversDetected, kLeftoversIcon) {}

protected:
    void LayoutControls() override
    {
        CreateControls(true, GetHelperLangText(30007));
        CNotificationWindow::LayoutControls();
    }
    void DoAction() override
    {
        // Asks for the last handed task at the moment of the click. It may by then be one of
        // another kind or have no scan job, and the button does nothing in that case. The shared
        // pointer keeps the task alive during the call.
        std::shared_ptr<DialogTask> task = GetLastHandedTask();
        if (task && task->kind == LeftoversDetected && task->scanJob)
            task->scanJob->HandOverLeftovers();
    }
};

class CNotification_Advert : public CNotificationWindow
{
public:
    CNotification_Advert() : CNotificationWindow(Advert, kHelperIcon) {}
    std::string link;
    std::wstring campaign;

protected:
    bool HasTitleBar() const override { return false; }
    COLORREF CloseColour() const override
    {
        COLORREF colour = RGB(250, 250, 250);
        ReadAdvertColor(colour, "COLOR_BTN_CLOSE");
        return colour;
    }
    bool CheckBoxColours(COLORREF& background, COLORREF& caption) const override
    {
        COLORREF value;
        // Comparing addresses shows whether the caller passed one variable twice. In that case the
        // caption colour must not be written, as it would land in the background.
        if (&background != &caption && ReadAdvertColor(value, "COLOR_NSA_TEXT"))
            caption = value;
        return ReadAdvertColor(background, "COLOR_NSA_BK");
    }
    void LayoutControls() override
    {
        CreateControls(false, L"");
        RECT client;
        GetClientRect(m_hwnd, &client);
        const int cw = client.right, ch = client.bottom;
        // For 362 by 302 the close button is 21 square at (338, 3). The strip is 35 * 0.8 = 28
        // high, so the check box starts at y = 274, exactly where PaintBackground ends the
        // picture.
        const int a = static_cast<int>(ch * 22 / 302.4);
        MoveControl(kCloseId, cw - a - 3, 3, a, a);
        m_bandHeight = static_cast<int>(static_cast<int>(static_cast<int>(cw * 0.3) * 0.33) * 0.8);
        MoveControl(kCheckId, 0, ch - m_bandHeight, cw, m_bandHeight);
    }
    void WriteCloseSettings() override
    {
        WriteLocalDate(L"LastNotificationDate");
        WriteLocalDate(L"LastAdvertDate");
        WriteHelperString(L"Helper", L"LastCampaignName", campaign.c_str());
        WriteSettingDword(L"General", L"Times Started SLA", 0);
    }

public:
    // The advert click: a press and a release on the picture itself.
    void Click()
    {
        // As the signed-in user: a browser started by the elevated helper
        // would run elevated.
        OpenLinkAsShellUser(link);
        PostMessageW(m_hwnd, WM_CLOSE, 0, 0);
    }
};

// Owns the latest window object. It outlives the closed window and is dropped when the next one
// opens or when GuiThread ends, so its Handle can name a window that is gone.
std::unique_ptr<CNotificationWindow> Current;

// The advert's press on the picture (not on its controls) is seen here.
LRESULT CALLBACK AdvertMouseHook(int code, WPARAM wParam, LPARAM lParam)
{
    static bool pressed = false;
    if (code == HC_ACTION)
    {
        const MSG* message = reinterpret_cast<const MSG*>(lParam);
        auto* advert = dynamic_cast<CNotification_Advert*>(Current.get());
        if (advert && message->hwnd == advert->Handle())
        {
            if (message->message == WM_LBUTTONDOWN)
                pressed = true;
            else if (message->message == WM_LBUTTONUP)
            {
                if (pressed)
                    advert->Click();
                pressed = false;
            }
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Takes over the window and publishes its handle. If creation fails, Current holds an object whose
// Handle is null, so callers have to test Handle before they go on.
void OpenWindowOf(std::unique_ptr<CNotificationWindow> window)
{
    Current = std::move(window);
    if (!Current->Create())
        return;
    OpenWindow = Current->Handle();
    CurrentNotificationWindow = Current->Handle();
}

void ShowTextWindow(std::unique_ptr<CNotificationWindow> window, const std::wstring& title,
                    const std::wstring& subtitle, const NotificationRows& rows)
{
    // Destroys the previous window before the new one is created, so two notifications never stand
    // in the same corner.
    Current.reset();
    window->title = title;
    window->subtitle = subtitle;
    window->rows = rows;
    OpenWindowOf(std::move(window));
    if (Current && Current->Handle())
    {
        // The caption is drawn by the title panel; the window itself carries
        // the heading as its name, for screen readers and window lists.
        SetWindowTextW(Current->Handle(), title.c_str());
        Current->Slide(false);
    }
}

// Cuts blanks at both ends and keeps those inside: "  a b " gives "a b", and a text of blanks
// alone gives an empty one. Tabs and line breaks stay.
std::string Trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Downloads the picture before any window is made, and the thread waits for it. The temporary file
// belongs to this function until LoadPicture succeeds; every later way out deletes it.
void ShowAdvertWindow(const std::wstring& campaign, const std::string& picture, const std::string& link)
{
    Current.reset();
    wchar_t folder[4096] = {};
    wchar_t file[4096] = {};
    // With 0 as its number GetTempFileNameW creates the file on disk, so the paths below must
    // remove it even if nothing was downloaded.
    if (!GetTempPathW(4096, folder) || IsLinkedWritePath(folder) || !GetTempFileNameW(folder, L"", 0, file))
        return;
    // The picture address comes from a downloaded feed: fetched over https only.
    HRESULT result = E_ACCESSDENIED;
    if (IsSecureAddress(picture))
        result = URLDownloadToFileW(nullptr, Widen(picture).c_str(), file, 0, nullptr);
    if (FAILED(result))
        LogPrint(1, kGuiSource, __LINE__, L"Could not download background picture. Error = %d", GetLastError());
    else if (GetFileAttributesW(file) != INVALID_FILE_ATTRIBUTES)
    {
        auto window = std::make_unique<CNotification_Advert>();
        CNotification_Advert* advert = window.get();
        // Ownership moves into Current here. The raw pointer stays usable because Current holds
        // the object until the next window opens.
        OpenWindowOf(std::move(window));
        if (advert->Handle() && advert->LoadPicture(file))
        {
            advert->link = Trimmed(link);
            advert->campaign = campaign;
            advert->Slide(false);
            return;  // the window deletes its picture file as it closes
        }
        // Load failed: the window is destroyed without WM_CLOSE, so no advert date or campaign is
        // recorded for something the user never saw.
        if (advert->Handle())
            DestroyWindow(advert->Handle());
        LogPrint(1, kGuiSource, __LINE__, L"Could not load the BK pic of the advert wnd. Error = %d", GetLastError());
    }
    DeleteOwnFile(file);
}

// The tray icon's hidden window.
void AddTrayIcon(HWND window)
{
    static int failures = 0;
    NOTIFYICONDATAW data = {};
    data.cbSize = sizeof(data);
    data.hWnd = window;
    data.uID = 1;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = kTrayCallback;
    data.hIcon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kHelperIcon), IMAGE_ICON,
                                               GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    lstrcpynW(data.szTip, L"Kaju Uninstaller Helper", ARRAYSIZE(data.szTip));
    // The taskbar may not be there yet at logon.
    while (!Shell_NotifyIconW(NIM_ADD, &data))
    {
        if (failures++ < 50)
            LogPrint(1, kGuiSource, __LINE__, L"Tray icon could not be created. Error = %d", GetLastError());
        if (!HelperRunFlag)
            return;
        Sleep(1000);
    }
}

// The shell finds the icon by window and id together, so both must match AddTrayIcon.
void RemoveTrayIcon(HWND window)
{
    NOTIFYICONDATAW data = {};
    data.cbSize = sizeof(data);
    data.hWnd = window;
    data.uID = 1;
    if (!Shell_NotifyIconW(NIM_DELETE, &data))
        LogPrint(1, kGuiSource, __LINE__, L"Tray icon could not be destroyed. Error = %d", GetLastError());
}

void OpenSettings()
{
    HANDLE process = nullptr;
    if (StartMainProgram(L"/settings", &process) && process)
    {
        // Waits on the notification thread until the settings program ends. Language texts are
        // loaded again afterwards and an open notification is redrawn, as its contents depend on
        // the settings.
        WaitForSingleObject(process, INFINITE);
        CloseHandle(process);
        LanguageTexts::Load();
        HWND open = OpenWindow;
        if (open && IsWindow(open))
        {
            if (ReadDarkLook())
                DarkLook = true;
            RedrawWindow(open, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
        }
    }
    SettingsChangedFlag = true;
}

void ShowTrayMenu(HWND window)
{
    POINT at;
    GetCursorPos(&at);
    HMENU menu = CreatePopupMenu();
    // Commands 0, 1, 2 travel as 1, 2, 3: TrackPopupMenuEx answers 0 for none.
    AppendMenuW(menu, MF_STRING, 1, GetHelperLangText(30015).c_str());
    AppendMenuW(menu, MF_STRING, 2, GetHelperLangText(103).c_str());
    AppendMenuW(menu, MF_STRING, 3, GetHelperLangText(4011).c_str());
    MENUINFO info = {sizeof(info)};
    info.fMask = MIM_STYLE;
    GetMenuInfo(menu, &info);
    info.dwStyle |= MNS_AUTODISMISS;
    SetMenuInfo(menu, &info);
    // A tray menu's window has to be in the foreground, or the menu stays open when the user
    // clicks elsewhere. The WM_NULL posted afterwards belongs to the same known requirement.
    SetForegroundWindow(window);
    const int command = TrackPopupMenuEx(menu, TPM_VERNEGANIMATION | TPM_RETURNCMD | TPM_NONOTIFY, at.x, at.y,
                                         window, nullptr);
    PostMessageW(window, WM_NULL, 0, 0);
    DestroyMenu(menu);
    if (command == 1)
        StartMainProgram(L"", nullptr);
    else if (command == 2)
        OpenSettings();
    else if (command == 3)
        HelperRunFlag = false;
}

LRESULT CALLBACK TrayProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    // The shell passes the mouse message in lParam. A double click starts the main program and a
    // right click opens the menu.
    case kTrayCallback:
        if (lParam == WM_LBUTTONDBLCLK)
            StartMainProgram(L"", nullptr);
        else if (lParam == WM_RBUTTONUP)
            ShowTrayMenu(window);
        return 0;
    case WM_CLOSE:
        // The icon goes before the window, because removing it needs the window's handle.
        RemoveTrayIcon(window);
        DestroyWindow(window);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

HWND CreateTrayWindow()
{
    WNDCLASSW cls = {};
    cls.lpfnWndProc = TrayProc;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.lpszClassName = L"KajuHelperTray";
    RegisterClassW(&cls);
    HWND window = CreateWindowExW(0, cls.lpszClassName, L"", 0, 0, 0, 10, 10, nullptr, nullptr, cls.hInstance,
                                  nullptr);
    if (window)
    {
        ShowWindow(window, SW_HIDE);
        AddTrayIcon(window);
    }
    return window;
}

} // namespace

// Puts the window in the corner next to the taskbar. For 1920 by 1080 with a 40 pixel bar at the
// bottom: height 302, width 362, edge 2, x = 1558 and y = 1080 - 302 - 40 = 738. Without a known
// taskbar exactly this bar is assumed.
NotificationPlacement PlaceNotification(int w, int h, const RECT* taskbar)
{
    NotificationPlacement place = {};
    place.height = std::max(240, static_cast<int>(std::min(w, h) * kSizeFactor));
    place.width = static_cast<int>(place.height * 1.2f);
    int tw = w, th = 40;
    RECT bar = {0, h - 40, w, h};
    if (taskbar)
    {
        bar = *taskbar;
        tw = bar.right - bar.left;
        th = bar.bottom - bar.top;
    }
    // A bar wider than high lies at the top or bottom, otherwise at the left or right. Its
    // distance from the screen's origin decides which, with 5 pixels of tolerance.
    if (tw > th)
        place.edge = bar.top > th + 5 ? 2 : 3;
    else
        place.edge = bar.left < tw + 5 ? 0 : 1;
    switch (place.edge)
    {
    case 2: place.x = w - place.width; place.y = h - place.height - th; break;
    case 3: place.x = w - place.width; place.y = th; break;
    case 0: place.x = tw; place.y = h - place.height; break;
    default: place.x = w - place.width - tw; place.y = h - place.height;
    }
    return place;
}

bool FindTaskbar(RECT& bar)
{
    // The taskbar's own window where it is shown: a shell may answer the
    // taskbar question with a thinner strip than it draws (Wine's: one pixel).
    HWND tray = FindWindowW(L"Shell_TrayWnd", nullptr);
    if (tray && IsWindowVisible(tray) && GetWindowRect(tray, &bar) && !IsRectEmpty(&bar))
        return true;
    APPBARDATA data = {sizeof(data)};
    if (SHAppBarMessage(ABM_GETTASKBARPOS, &data) && !IsRectEmpty(&data.rc))
    {
        bar = data.rc;
        return true;
    }
    return false;
}

// Cuts the taskbar out of the work area, which the system may report without allowing for it. If
// the area already excludes the bar, min and max leave it unchanged. A bar that spans neither the
// full width nor the full height is ignored.
RECT WorkAreaBesideTaskbar(RECT work, const RECT* taskbar)
{
    if (!taskbar)
        return work;
    const RECT& bar = *taskbar;
    const bool across = bar.left <= work.left && bar.right >= work.right;
    const bool upright = bar.top <= work.top && bar.bottom >= work.bottom;
    // Compares the two centres without halving: a bar from 1040 to 1080 in an area from 0 to 1080
    // gives 2120 > 1080, so it lies in the lower half and the bottom moves up to 1040.
    if (across && bar.top + bar.bottom > work.top + work.bottom)
        work.bottom = std::min(work.bottom, bar.top);
    else if (across)
        work.top = std::max(work.top, bar.bottom);
    else if (upright && bar.left + bar.right > work.left + work.right)
        work.right = std::min(work.right, bar.left);
    else if (upright)
        work.left = std::max(work.left, bar.right);
    return work;
}

// Combines the steps: screen size and taskbar give the corner, then the result is pushed into the
// free area. The corner is counted from 0, 0, which is where the primary monitor starts.
NotificationPlacement PlaceNotificationOnScreen()
{
    MONITORINFO monitor = {sizeof(monitor)};
    GetMonitorInfoW(MonitorFromWindow(GetDesktopWindow(), MONITOR_DEFAULTTOPRIMARY), &monitor);
    const int w = monitor.rcMonitor.right - monitor.rcMonitor.left;
    const int h = monitor.rcMonitor.bottom - monitor.rcMonitor.top;
    RECT bar;
    const bool known = FindTaskbar(bar);
    return KeepInsideWorkArea(PlaceNotification(w, h, known ? &bar : nullptr),
                              WorkAreaBesideTaskbar(monitor.rcWork, known ? &bar : nullptr));
}

// Moves the window but leaves size and edge alone, so Slide still heads for the taskbar. If the
// window is larger than the area, the outer max wins and its top left corner stays visible.
NotificationPlacement KeepInsideWorkArea(NotificationPlacement place, const RECT& work)
{
    place.x = std::max(static_cast<int>(work.left), std::min(place.x, static_cast<int>(work.right) - place.width));
    place.y = std::max(static_cast<int>(work.top), std::min(place.y, static_cast<int>(work.bottom) - place.height));
    return place;
}

// Whole units, rounded down: 1572864 bytes give "1 MB", 2047 give "1 KB" and 1023 give "0 KB".
std::wstring LeftoverSizeText(unsigned bytes)
{
    wchar_t text[32];
    if (bytes >> 20)
        swprintf(text, 32, L"%u MB", bytes >> 20);
    else
        swprintf(text, 32, L"%u KB", bytes >> 10);
    return text;
}

NotificationRows LeftoverRows(const DialogTask& task)
{
    return {{GetHelperLangText(17825) + L": ", std::to_wstring(task.pathCount)},
            {GetHelperLangText(17824) + L": ", std::to_wstring(task.registryItemCount)},
            {GetHelperLangText(17823) + L": ", LeftoverSizeText(task.totalSize)}};
}

// Returns no rows when the task carries no update information; the window then shows its heading
// and icon alone.
NotificationRows NewVersionRows(const DialogTask& task)
{
    NotificationRows rows;
    if (task.updateInfo)
    {
        rows.push_back({GetHelperLangText(1909) + L" ", task.updateInfo->installedVersion});
        rows.push_back({GetHelperLangText(30009) + L" ", task.updateInfo->latestVersion});
    }
    return rows;
}

bool IsWebLink(const std::string& link)
{
    // Byte by byte: a quote, blank or line break stays what it is.
    std::wstring wide;
    for (char c : link)
        wide += static_cast<wchar_t>(static_cast<unsigned char>(c));
    return IsWebAddress(wide);
}

bool IsSecureAddress(const std::string& address)
{
    return _strnicmp(address.c_str(), "https://", 8) == 0;
}

// Opens the window for one task on the calling thread, which must be the one that runs the message
// loop. A null task or an advert without its data shows nothing.
void ShowTask(const std::shared_ptr<DialogTask>& task)
{
    if (!task)
        return;
    switch (task->kind)
    {
    case NewVersion:
    {
        const std::wstring latest = task->updateInfo ? task->updateInfo->latestVersion : std::wstring();
        ShowTextWindow(std::make_unique<CNotification_NewVersion>(latest), GetHelperLangText(30000), L"",
                       NewVersionRows(*task));
        break;
    }
    case Advert:
        if (task->advertisement)
            ShowAdvertWindow(task->advertisement->campaignName, task->advertisement->pictureAddress,
                             task->advertisement->link);
        break;
    case LeftoversDetected:
        ShowTextWindow(std::make_unique<CNotification_LeftoversDetected>(), GetHelperLangText(30003),
                       GetHelperLangText(30013) + L" " + (task->app ? task->app->m_strDisplayName : L""),
                       LeftoverRows(*task));
        break;
    case QuitNotificationThread:
        // Quitting travels through the same queue as the notifications, so tasks queued before it
        // are still taken first if the queue keeps their order.
        HelperRunFlag = false;
        break;
    }
}

HWND CurrentNotificationHandle()
{
    return OpenWindow;
}

HWND TrayWindow()
{
    return Tray;
}

// Body of the notification thread. GDI+ is started before any picture can be loaded, and the hook
// is set for this thread alone.
DWORD WINAPI GuiThread(LPVOID)
{
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartup(&token, &input, nullptr);
    HHOOK hook = SetWindowsHookExW(WH_GETMESSAGE, AdvertMouseHook, nullptr, GetCurrentThreadId());
    Tray = CreateTrayWindow();
    MSG message;
    // Peeking makes sure the thread has a message queue even if the tray window could not be made,
    // so a message posted to the thread is not lost.
    PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    while (HelperRunFlag)
    {
        if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        {
            HWND open = OpenWindow;
            // The open dialog gets the first look, for keys such as Tab and Escape. What it
            // handles must not be dispatched a second time.
            if (!open || !IsDialogMessageW(open, &message))
            {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
            continue;
        }
        if (std::shared_ptr<DialogTask> task = NotificationQueue::Pop())
            ShowTask(task);
        else
            WaitMessage();
    }
    if (Tray)
        SendMessageW(Tray, WM_CLOSE, 0, 0);
    // The window holds a GDI+ bitmap, which has to be deleted before GdiplusShutdown. The hook
    // reads Current too, so it is taken off only once no window is left.
    Current.reset();
    if (hook)
        UnhookWindowsHookEx(hook);
    Gdiplus::GdiplusShutdown(token);
    return 0;
}
