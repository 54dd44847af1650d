/*
 * Keeps an ordered list of panes and mirrors it into the parts of a status-bar control. A pane's
 * position in m_panes is also its part index, so methods that take an id first go through
 * PaneIndex. Changes to the order or the widths end in ApplyParts, which sets the parts again and
 * resends the texts, while a text or link change resends one pane. Link panes are owner-drawn:
 * DrawPane paints them and LinkPaneAt finds the one under a point.
 */
#include "ui/StatusBar.h"
#include "ui/COurExtHyperLinkButton.h"

namespace ui {

bool CStatusBar::Create(HWND parent, int id, DWORD style)
{
    m_hwnd = CreateWindowExW(0, STATUSCLASSNAMEW, L"", WS_CHILD | style, 0, 0, 0, 0, parent, (HMENU)(INT_PTR)id,
                             GetModuleHandleW(nullptr), nullptr);
    return m_hwnd != nullptr;
}

int CStatusBar::GetHeight() const
{
    RECT r = {};
    GetWindowRect(&r);
    return r.bottom - r.top;
}

bool CStatusBar::AddPane(int paneId, int width, int index)
{
    if (PaneIndex(paneId) >= 0)
        return false;
    Pane p = {paneId, width, L""};
    // An index below 0 or beyond the pane count appends instead of failing.
    if (index < 0 || index > GetPaneCount())
        m_panes.push_back(p);
    else
        m_panes.insert(m_panes.begin() + index, p);
    ApplyParts();
    return true;
}

bool CStatusBar::RemovePane(int paneId)
{
    int i = PaneIndex(paneId);
    if (i < 0)
        return false;
    m_panes.erase(m_panes.begin() + i);
    ApplyParts();
    return true;
}

bool CStatusBar::SetPaneWidth(int paneId, int width)
{
    int i = PaneIndex(paneId);
    if (i < 0)
        return false;
    m_panes[i].width = width;
    ApplyParts();
    return true;
}

int CStatusBar::PaneIndex(int paneId) const
{
    for (size_t i = 0; i < m_panes.size(); ++i)
        if (m_panes[i].id == paneId)
            return static_cast<int>(i);
    return -1;
}

bool CStatusBar::SetPaneText(int paneId, const std::wstring &text)
{
    int i = PaneIndex(paneId);
    if (i < 0)
        return false;
    m_panes[i].text = text;
    SendPaneText(i);
    return true;
}

// A link pane's text stays with the bar object: the control holds only the
// owner-drawn mark.
std::wstring CStatusBar::GetPaneText(int paneId) const
{
    int i = PaneIndex(paneId);
    if (i < 0)
        return L"";
    if (m_panes[i].link)
        return m_panes[i].text;
    // The low word is the length, the high word the drawing type. The buffer has one character
    // more for the terminating null, which the second resize drops.
    int length = LOWORD(SendMsg(SB_GETTEXTLENGTHW, i));
    std::wstring s(length + 1, L'\0');
    SendMsg(SB_GETTEXTW, i, (LPARAM)&s[0]);
    s.resize(length);
    return s;
}

bool CStatusBar::SetPaneLink(int paneId, HICON icon)
{
    int i = PaneIndex(paneId);
    if (i < 0)
        return false;
    m_panes[i].link = true;
    m_panes[i].icon = icon;
    SendPaneText(i);
    return true;
}

bool CStatusBar::IsLinkPane(int paneId) const
{
    int i = PaneIndex(paneId);
    return i >= 0 && m_panes[i].link;
}

void CStatusBar::SendPaneText(size_t index) const
{
    if (!m_hwnd)
        return;
    const Pane &p = m_panes[index];
    // An owner-drawn part holds a plain value instead of a string, here the pane id; the text is
    // read from m_panes when the part is painted.
    if (p.link)
        SendMsg(SB_SETTEXTW, index | SBT_OWNERDRAW, p.id);
    else
        SendMsg(SB_SETTEXTW, index, (LPARAM)p.text.c_str());
    // The control repaints an owner-drawn part only when its value changes.
    RECT r = {};
    // The id stays the same when a link's text or icon changes, so the part has to be invalidated
    // by hand.
    if (p.link && SendMsg(SB_GETRECT, index, (LPARAM)&r))
        InvalidateRect(m_hwnd, &r, TRUE);
}

bool CStatusBar::DrawPane(const DRAWITEMSTRUCT &item) const
{
    // For a status bar, itemID is the zero-based part index and so fits m_panes directly.
    if (item.hwndItem != m_hwnd || item.itemID >= m_panes.size() || !m_panes[item.itemID].link)
        return false;
    const Pane &p = m_panes[item.itemID];
    RECT r = item.rcItem;
    const int height = r.bottom - r.top;
    r.left += 2;
    if (p.icon) {
        ICONINFO info = {};
        int side = height;
        if (GetIconInfo(p.icon, &info)) {
            BITMAP bm = {};
            // A monochrome icon has no colour bitmap, so its mask gives the width. Icons are
            // shrunk but not enlarged: in a pane 20 high, one 16 wide stays 16 and sits 2 pixels
            // down, and one 32 wide becomes 20.
            if (GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof(bm), &bm))
                side = bm.bmWidth < height ? bm.bmWidth : height;
            // GetIconInfo creates both bitmaps for the caller, who must delete them; the icon
            // itself is untouched.
            if (info.hbmColor)
                DeleteObject(info.hbmColor);
            DeleteObject(info.hbmMask);
        }
        DrawIconEx(item.hDC, r.left, r.top + (height - side) / 2, p.icon, side, side, 0, nullptr, DI_NORMAL);
        r.left += side + 4;
    }
    COurExtHyperLinkButton::DrawLinkText(item.hDC, reinterpret_cast<HFONT>(SendMsg(WM_GETFONT)), p.text, r, DT_LEFT);
    return true;
}

int CStatusBar::LinkPaneAt(POINT client) const
{
    for (size_t i = 0; i < m_panes.size(); ++i) {
        RECT r = {};
        if (m_panes[i].link && SendMsg(SB_GETRECT, i, (LPARAM)&r) && PtInRect(&r, client))
            return m_panes[i].id;
    }
    return 0;
}

int CStatusBar::GetPaneInnerHeight() const
{
    RECT r = {};
    if (!m_hwnd || !SendMsg(SB_GETRECT, 0, (LPARAM)&r))
        return 0;
    int borders[3] = {};
    SendMsg(SB_GETBORDERS, 0, (LPARAM)borders);
    return r.bottom - r.top - 2 * borders[1];
}

void CStatusBar::ApplyParts() const
{
    if (!m_hwnd)
        return;
    std::vector<int> rights;
    int x = 0;
    for (const Pane &p : m_panes) {
        // The control wants right edges, not widths: panes of 100, 50 and 80 give 100, 150 and -1,
        // where -1 means the bar's right edge. The last pane's own width therefore takes effect
        // only once another pane follows it.
        x += p.width;
        rights.push_back(x);
    }
    if (rights.empty())
        rights.push_back(-1);
    else
        rights.back() = -1;
    SendMsg(SB_SETPARTS, rights.size(), (LPARAM)rights.data());
    // After an insertion or removal the part indexes have shifted, so each part needs its text
    // again.
    for (size_t i = 0; i < m_panes.size(); ++i)
        SendPaneText(i);
}

} // namespace ui
