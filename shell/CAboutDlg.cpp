/*
 * Shows a modal About box whose controls are created in code on an empty dialog. OnInit makes a
 * hidden group box to fix the place of the page, adds the OK button, then creates the page and
 * moves it over that place. The caller sets m_pLangTexts before DoModal, and OnInit hands it on to
 * the page.
 */
#include "shell/CAboutDlg.h"
#include "core/CIniData.h"

namespace {
const int TextAbout = 10006;
}

INT_PTR CAboutDlg::DoModal(HWND owner)
{
    return DoModalEmpty(owner, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER, 283, 101, L"About");
}

bool CAboutDlg::OnInit()
{
    // Without a language store the caption comes from the string table.
    std::wstring about = m_pLangTexts ? m_pLangTexts->GetLangText(TextAbout) : CIniData::LoadStringTableText(TextAbout);
    SetText(about + L" Kaju Uninstaller");
    HFONT font = reinterpret_cast<HFONT>(SendMsg(WM_GETFONT));
    // Both rectangles are in dialog units until MapDialogRect turns them into pixels. The button
    // is 71 units wide and starts at 106, which centres it in the width of 283.
    RECT place = {0, 0, 283, 76}, ok = {106, 82, 177, 98};
    MapDialogRect(m_hwnd, &place);
    MapDialogRect(m_hwnd, &ok);
    HWND box = CreateWindowExW(0, L"BUTTON", L"", WS_CHILD | BS_GROUPBOX, place.left, place.top,
                               place.right - place.left, place.bottom - place.top, m_hwnd,
                               (HMENU)(INT_PTR)IdPlaceholder, nullptr, nullptr);
    HWND button = CreateWindowExW(0, L"BUTTON", L"OK", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, ok.left,
                                  ok.top, ok.right - ok.left, ok.bottom - ok.top, m_hwnd, (HMENU)(INT_PTR)IDOK,
                                  nullptr, nullptr);
    ::SendMessageW(button, WM_SETFONT, (WPARAM)font, FALSE);
    // The page takes the placeholder's place and follows the dialog's size.
    RECT r;
    ::GetWindowRect(box, &r);
    // GetWindowRect gives screen coordinates, while a child is moved in its parent's. The
    // rectangle is converted as two points.
    MapWindowPoints(nullptr, m_hwnd, reinterpret_cast<POINT *>(&r), 2);
    // Set before the page is created, because the page's OnInit reads its label texts through this
    // pointer.
    m_page.m_pLangTexts = m_pLangTexts;
    if (m_page.CreatePage(m_hwnd)) {
        m_page.Move(r.left, r.top, r.right - r.left, r.bottom - r.top);
        AddAnchor(m_page.Handle(), ui::ANCHOR_TOP_LEFT, ui::ANCHOR_BOTTOM_RIGHT);
        m_page.Show(SW_SHOW);
    }
    return true;
}
