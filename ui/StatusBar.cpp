#include "ui/StatusBar.h"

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
    return SendMsg(SB_SETTEXTW, i, (LPARAM)text.c_str()) != 0;
}

std::wstring CStatusBar::GetPaneText(int paneId) const
{
    int i = PaneIndex(paneId);
    if (i < 0)
        return L"";
    int length = LOWORD(SendMsg(SB_GETTEXTLENGTHW, i));
    std::wstring s(length + 1, L'\0');
    SendMsg(SB_GETTEXTW, i, (LPARAM)&s[0]);
    s.resize(length);
    return s;
}

void CStatusBar::ApplyParts() const
{
    if (!m_hwnd)
        return;
    std::vector<int> rights;
    int x = 0;
    for (const Pane &p : m_panes) {
        x += p.width;
        rights.push_back(x);
    }
    if (rights.empty())
        rights.push_back(-1);
    else
        rights.back() = -1;
    SendMsg(SB_SETPARTS, rights.size(), (LPARAM)rights.data());
    for (size_t i = 0; i < m_panes.size(); ++i)
        SendMsg(SB_SETTEXTW, i, (LPARAM)m_panes[i].text.c_str());
}

} // namespace ui
