// CDialog: a dialog box from a template resource or from an in-memory
// template; the program's dialogs derive from it and override a few handlers.
#pragma once
#include "ui/Window.h"
#include <commctrl.h>
#include <vector>

namespace ui {

class CDialog : public CWindow {
public:
    // Modeless dialog from a template resource of `instance`.
    bool Create(HINSTANCE instance, int templateId, HWND parent);
    // Modeless dialog from an empty in-memory template: style, extended style,
    // size in dialog units and caption; controls are created in OnInit.
    bool CreateEmpty(HWND parent, DWORD style, DWORD exStyle, short cx, short cy, const wchar_t *caption = L"");
    // Modal dialog from a template resource; returns the EndDialog result.
    INT_PTR DoModal(HINSTANCE instance, int templateId, HWND parent);
    INT_PTR DoModalEmpty(HWND parent, DWORD style, short cx, short cy, const wchar_t *caption);

    // The object behind a dialog window made by this class, or null.
    static CDialog *FromHandle(HWND hwnd);

    bool EndDialog(INT_PTR result) const { return ::EndDialog(m_hwnd, result) != FALSE; }
    bool IsModal() const { return m_modal; }

    // The in-memory template that CreateEmpty and DoModalEmpty use.
    static std::vector<WORD> BuildEmptyTemplate(DWORD style, DWORD exStyle, short cx, short cy,
                                                const wchar_t *caption);

protected:
    virtual bool OnInit() { return true; }
    virtual bool OnCommand(int code, int id, HWND control);
    virtual bool OnNotify(int id, NMHDR *header, LRESULT &result) { return false; }
    virtual bool OnSize(UINT type, int cx, int cy) { return false; }
    virtual bool OnTimer(UINT_PTR id) { return false; }
    virtual bool OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT &result) { return false; }
    virtual void OnOK() { if (m_modal) EndDialog(IDOK); }
    virtual void OnCancel() { if (m_modal) EndDialog(IDCANCEL); }
    // Called after WM_NCDESTROY of a modeless dialog.
    virtual void OnFinalMessage() {}

private:
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l);
    INT_PTR HandleMessage(UINT msg, WPARAM w, LPARAM l);
    bool m_modal = false;
};

} // namespace ui
