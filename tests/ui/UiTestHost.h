// A modeless host dialog for control tests: it records the private messages
// and notifications its children send.
#pragma once
#include "ui/Dialog.h"
#include <vector>

struct RecordedMessage {
    UINT msg;
    WPARAM w;
    LPARAM l;
};

class CTestHost : public ui::CDialog {
public:
    CTestHost()
    {
        INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
        InitCommonControlsEx(&icc);
        CreateEmpty(nullptr, WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME, 0, 300, 200, L"test host");
    }
    ~CTestHost() override { Destroy(); }

    std::vector<RecordedMessage> messages;
    std::vector<UINT> commandCodes;
    std::vector<int> commandIds;
    std::vector<UINT> checkStatesAtClick;   // IsDlgButtonChecked when BN_CLICKED arrived
    void Pump()
    {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    }
    // The message loop of a modeless dialog: the dialog manager sees each
    // message first (Tab, Enter, Esc).
    void PumpThroughDialogManager()
    {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            if (IsDialogMessageW(m_hwnd, &m))
                continue;
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    }

protected:
    bool OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT &result) override
    {
        if (msg >= WM_APP)
            messages.push_back({msg, w, l});
        return false;
    }
    bool OnCommand(int code, int id, HWND control) override
    {
        commandCodes.push_back(static_cast<UINT>(code));
        commandIds.push_back(id);
        if (code == BN_CLICKED && control)
            checkStatesAtClick.push_back(IsDlgButtonChecked(m_hwnd, id));
        return false;
    }
};
