/*
 * Shared base of the leftover pages: it builds their controls, waits for the fill and guards
 * deletion and leaving. A timer polls the filled event and calls CompleteLoad on the page's
 * thread, and LoadCancelled stops that timer. Clicks go to the derived page's OnSelectAll and
 * OnDelete. ConfirmDelete records the user's consent in m_deletionDone, which OnPageLeave reads
 * together with m_hasContent to decide whether to ask.
 */
#include "uninstall/CLeftoverPage.h"

#include "core/SettingsStore.h"
#include "core/SystemServices.h"
#include "uninstall/WizardEvents.h"

namespace {

const wchar_t kCaption[] = L"Kaju Uninstaller";

} // namespace

CLeftoverPage::CLeftoverPage(int templateId, HWND wizard, const Layout& layout)
    : CPageBase(templateId, wizard), m_layout(layout)
{
}

bool CLeftoverPage::CreatePage()
{
    return CreateEmpty(m_parent, WS_CHILD | DS_CONTROL | WS_CLIPSIBLINGS, WS_EX_CONTROLPARENT, 519, 214);
}

HWND CLeftoverPage::MakeControl(const wchar_t* cls, const std::wstring& text, DWORD style, RECT dlu, int id,
                                DWORD exStyle)
{
    // The right and bottom fields hold a width and a height, not a corner: {10, 20, 100, 8} is a
    // control 100 units wide and 8 high at (10, 20).
    MapDialogRect(m_hwnd, &dlu);
    HWND control = CreateWindowExW(exStyle, cls, text.c_str(), WS_CHILD | style, dlu.left, dlu.top, dlu.right,
                                   dlu.bottom, m_hwnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                   GetModuleHandleW(nullptr), nullptr);
    SendMessageW(control, WM_SETFONT, SendMessageW(m_hwnd, WM_GETFONT, 0, 0), FALSE);
    return control;
}

void CLeftoverPage::AnchorLoading()
{
    AddAnchor(m_layout.loading, {0, 50}, {100, 50});
    AddAnchor(m_layout.loadingBar, {0, 50}, {100, 50});
}

bool CLeftoverPage::LoadCancelled()
{
    // Stopped on both outcomes, so a filled event that stays set can't start CompleteLoad again on
    // the next tick.
    KillTimer(m_layout.loadTimer);
    if (!IsEventSet(WizardCancelEvent))
        return false;
    SetEvent(WizardIdleEvent);
    return true;
}

void CLeftoverPage::SelectAllIfDefault()
{
    DWORD selectAll = 0;
    if (!ReadSettingDword(L"Uninstaller", L"Select leftovers by default", selectAll))
        WriteSettingDword(L"Uninstaller", L"Select leftovers by default", 0);
    // Sent, not posted: the worker goes on only after OnSelectAll has run on the page's thread.
    if (selectAll == 1)
        SendMessageW(m_hwnd, WM_COMMAND, MAKEWPARAM(m_layout.selectAll, BN_CLICKED), 0);
}

void CLeftoverPage::SetSelectAllToggle(int toggle)
{
    m_selectAllToggle = toggle;
    SetItemText(m_layout.selectAll, Text(toggle ? 4217 : 4218));
}

bool CLeftoverPage::ConfirmDelete(bool anyChecked)
{
    if (!anyChecked) {
        MessageBoxW(m_hwnd, Text(16107).c_str(), kCaption, MB_ICONWARNING);
        return false;
    }
    if (MessageBoxWithSkip(m_hwnd, Text(15134).c_str(), kCaption, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2,
                           MessageKindWarning) == IDNO)
        return false;
    // Set on the user's Yes, before the caller deletes anything; from here OnPageLeave no longer
    // asks.
    m_deletionDone = true;
    return true;
}

bool CLeftoverPage::OnCommand(int code, int id, HWND control)
{
    if (id == m_layout.selectAll && code == BN_CLICKED) {
        OnSelectAll();
        return true;
    }
    if (id == m_layout.deleteButton && code == BN_CLICKED) {
        OnDelete();
        return true;
    }
    return CPageBase::OnCommand(code, id, control);
}

bool CLeftoverPage::OnTimer(UINT_PTR id)
{
    if (id != m_layout.loadTimer)
        return false;
    if (IsEventSet(m_layout.filledEvent))
        CompleteLoad();
    return true;
}

BOOL CLeftoverPage::OnPageLeave()
{
    if (m_deletionDone || !m_hasContent)
        return TRUE;
    return MessageBoxWithSkip(m_hwnd, Text(m_layout.leaveWarning).c_str(), kCaption, MB_YESNO | MB_ICONWARNING,
                              MessageKindWarning) != IDNO;
}
