/*
 * Runs dialog boxes whose messages go to virtual handlers of a C++ object. The creating functions
 * pass the object as the init parameter, and DialogProc keeps it in DWLP_USER from WM_INITDIALOG
 * until WM_NCDESTROY. HandleMessage offers each message to OnMessage first, then to the specific
 * handler, and sends commands and notifications that nobody took back to the control they came
 * from.
 */
#include "ui/Dialog.h"
#include "ui/SubclassedWindow.h"
#include <cstring>

namespace ui {

std::vector<WORD> CDialog::BuildEmptyTemplate(DWORD style, DWORD exStyle, short cx, short cy, const wchar_t *caption)
{
    // DLGTEMPLATE, then menu (none), class (default), caption, and the font
    // that DS_SETFONT asks for.
    std::vector<WORD> t(sizeof(DLGTEMPLATE) / sizeof(WORD), 0);
    DLGTEMPLATE dt = {};
    // DS_SETFONT is forced because the point size and face name are written below in any case, and
    // the system reads them only with this flag.
    dt.style = style | DS_SETFONT;
    dt.dwExtendedStyle = exStyle;
    dt.cx = cx;
    dt.cy = cy;
    // The structure fills 9 WORDs, with a control count of zero. A caption "Hi" makes 28 in all:
    // 9, one each for menu and class, 3 for the caption, 1 for the point size and 13 for the face
    // name.
    std::memcpy(t.data(), &dt, sizeof(dt));
    t.push_back(0);
    t.push_back(0);
    for (const wchar_t *p = caption ? caption : L""; *p; ++p)
        t.push_back(static_cast<WORD>(*p));
    t.push_back(0);
    t.push_back(8);
    for (const wchar_t *p = L"MS Shell Dlg"; *p; ++p)
        t.push_back(static_cast<WORD>(*p));
    t.push_back(0);
    return t;
}

CDialog *CDialog::FromHandle(HWND hwnd)
{
    // Another dialog may keep anything in DWLP_USER, so the dialog procedure is compared before
    // the value is taken for an object. The result is also null before WM_INITDIALOG and after
    // WM_NCDESTROY.
    if (!hwnd || reinterpret_cast<DLGPROC>(GetWindowLongPtrW(hwnd, DWLP_DLGPROC)) != DialogProc)
        return nullptr;
    return reinterpret_cast<CDialog *>(GetWindowLongPtrW(hwnd, DWLP_USER));
}

bool CDialog::Create(HINSTANCE instance, int templateId, HWND parent)
{
    // Set before the call, because OnInit already runs inside it and may ask IsModal.
    m_modal = false;
    return CreateDialogParamW(instance, MAKEINTRESOURCEW(templateId), parent, DialogProc,
                              reinterpret_cast<LPARAM>(this)) != nullptr;
}

bool CDialog::CreateEmpty(HWND parent, DWORD style, DWORD exStyle, short cx, short cy, const wchar_t *caption)
{
    m_modal = false;
    std::vector<WORD> t = BuildEmptyTemplate(style, exStyle, cx, cy, caption);
    return CreateDialogIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<DLGTEMPLATE *>(t.data()),
                                      parent, DialogProc, reinterpret_cast<LPARAM>(this)) != nullptr;
}

INT_PTR CDialog::DoModal(HINSTANCE instance, int templateId, HWND parent)
{
    m_modal = true;
    return DialogBoxParamW(instance, MAKEINTRESOURCEW(templateId), parent, DialogProc,
                           reinterpret_cast<LPARAM>(this));
}

INT_PTR CDialog::DoModalEmpty(HWND parent, DWORD style, short cx, short cy, const wchar_t *caption)
{
    m_modal = true;
    std::vector<WORD> t = BuildEmptyTemplate(style, 0, cx, cy, caption);
    return DialogBoxIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<DLGTEMPLATE *>(t.data()),
                                   parent, DialogProc, reinterpret_cast<LPARAM>(this));
}

bool CDialog::OnCommand(int code, int id, HWND control)
{
    // IDOK counts only as a click, while IDCANCEL is taken with any code. Both are reported as
    // handled even if the handler does nothing, as the default ones do in a modeless dialog.
    if (id == IDOK && code == BN_CLICKED) {
        OnOK();
        return true;
    }
    if (id == IDCANCEL) {
        OnCancel();
        return true;
    }
    return false;
}

INT_PTR CALLBACK CDialog::DialogProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l)
{
    CDialog *self;
    if (msg == WM_INITDIALOG) {
        self = reinterpret_cast<CDialog *>(l);
        self->m_hwnd = hwnd;
        SetWindowLongPtrW(hwnd, DWLP_USER, l);
    } else {
        self = reinterpret_cast<CDialog *>(GetWindowLongPtrW(hwnd, DWLP_USER));
    }
    // A dialog gets some messages, such as WM_SETFONT, before WM_INITDIALOG has stored the object.
    if (!self)
        return FALSE;
    if (msg == WM_NCDESTROY) {
        SetWindowLongPtrW(hwnd, DWLP_USER, 0);
        self->m_hwnd = nullptr;
        // A modeless dialog's object may delete itself in OnFinalMessage, as nothing here touches
        // it afterwards. A modal one gets no such call.
        if (!self->m_modal)
            self->OnFinalMessage();
        return FALSE;
    }
    return self->HandleMessage(msg, w, l);
}

INT_PTR CDialog::HandleMessage(UINT msg, WPARAM w, LPARAM l)
{
    LRESULT result = 0;
    // A derived class that handles WM_INITDIALOG, WM_COMMAND or another message here bypasses the
    // matching handler below.
    if (OnMessage(msg, w, l, result)) {
        // The colour messages answer with the brush itself.
        if (msg >= WM_CTLCOLORMSGBOX && msg <= WM_CTLCOLORSTATIC)
            return static_cast<INT_PTR>(result);
        // A dialog procedure's return value only says whether the message was handled; the
        // sender's answer has to go through DWLP_MSGRESULT.
        SetWindowLongPtrW(m_hwnd, DWLP_MSGRESULT, result);
        return TRUE;
    }
    switch (msg) {
    case WM_INITDIALOG:
        return OnInit() ? TRUE : FALSE;
    case WM_COMMAND: {
        HWND control = reinterpret_cast<HWND>(l);
        // What the dialog leaves alone goes back to the control that sent it.
        if (!OnCommand(HIWORD(w), LOWORD(w), control) && control)
            ::SendMessageW(control, WM_REFLECTED_COMMAND, w, l);
        return TRUE;
    }
    case WM_NOTIFY: {
        auto *header = reinterpret_cast<NMHDR *>(l);
        if (!OnNotify(static_cast<int>(w), header, result)) {
            // Only direct children get their notification back; otherwise the answer stays as
            // OnNotify left it, 0 by default.
            if (header->hwndFrom && ::GetParent(header->hwndFrom) == m_hwnd)
                result = ::SendMessageW(header->hwndFrom, WM_REFLECTED_NOTIFY, w, l);
        }
        SetWindowLongPtrW(m_hwnd, DWLP_MSGRESULT, result);
        return TRUE;
    }
    case WM_DRAWITEM:
    case WM_MEASUREITEM: {
        // Owner-drawn controls draw and measure themselves.
        HWND control = msg == WM_DRAWITEM ? reinterpret_cast<DRAWITEMSTRUCT *>(l)->hwndItem
                                          : ::GetDlgItem(m_hwnd, reinterpret_cast<MEASUREITEMSTRUCT *>(l)->CtlID);
        // A zero w means that a menu sent the message, so there is no control to ask.
        if (!w || !control)
            return FALSE;
        // The offset keeps the message apart from a plain one: WM_DRAWITEM, 0x2B, reaches the
        // control as 0x202B.
        return ::SendMessageW(control, WM_USER + 0x1c00 + msg, w, l) ? TRUE : FALSE;
    }
    case WM_SIZE:
        return OnSize(static_cast<UINT>(w), LOWORD(l), HIWORD(l)) ? TRUE : FALSE;
    case WM_TIMER:
        return OnTimer(w) ? TRUE : FALSE;
    case WM_CLOSE:
        if (m_modal) {
            OnCancel();
            return TRUE;
        }
        return FALSE;
    }
    return FALSE;
}

} // namespace ui
