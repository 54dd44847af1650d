// CZNResizableDialog: the base of every tool window of the main frame. The
// frame and its tab container drive a tool only through these operations;
// each does nothing here and tools override what they need.
#pragma once
#include "ui/ResizableDialog.h"

class CIniData;

class CZNResizableDialog : public ui::CResizableDialog {
public:
    // Set by the creator before the dialog is created.
    CIniData *m_pLangTexts = nullptr;

    // The tool's tab is being left or removed.
    virtual void RemoveToolbarButtons() {}
    // The tool's tab has just become active (after OnViewActivated).
    virtual void AddToolbarButtons() {}
    virtual void ShowStatusPanes() {}
    // UM_SETTINGS_CHANGED with its code, for every open tool.
    virtual void OnSettingsChanged(int code) {}
    // UM_REBUILD_TOOLBARS, for the current tool after the frame's own buttons.
    virtual void RebuildToolbarButtons() {}
    virtual void ReloadTexts() {}
    // First of the three calls when the tool's tab becomes active.
    virtual void OnViewActivated() {}
    // The tool's tab is being removed (after RemoveToolbarButtons).
    virtual void OnViewClosed() {}
    virtual void OnAppClosing() {}
    // Another tool window is being opened.
    virtual void HideStatusPanes() {}
    // The frame was resized (not minimised).
    virtual void OnFrameSized() {}
    // A click on a status-bar pane, for the current tool.
    virtual void OnStatusPaneClick(int paneId) {}

    // A command of the frame's toolbars or keys while this tool is current;
    // true when the tool handled it (the frame then does not).
    virtual bool RouteCommand(int commandId, int notifyCode) { return false; }

    ~CZNResizableDialog() override
    {
        if (m_toolKeys)
            DestroyAcceleratorTable(m_toolKeys);
    }
    // The tool's own keys (its constructor sets them). They count while the
    // keyboard focus is anywhere in the tool's window, whichever control has
    // it; a key becomes the command `target` receives, as a toolbar button
    // would send it (the frame routes it back to this tool).
    void SetToolKeys(const ACCEL *keys, int count)
    {
        if (m_toolKeys)
            DestroyAcceleratorTable(m_toolKeys);
        m_toolKeys = CreateAcceleratorTableW(const_cast<ACCEL *>(keys), count);
    }
    bool TranslateToolKeys(HWND target, MSG &msg) const
    {
        if (!m_toolKeys || !IsWindow() || (msg.hwnd != m_hwnd && !::IsChild(m_hwnd, msg.hwnd)))
            return false;
        return TranslateAcceleratorW(target, m_toolKeys, &msg) != 0;
    }

    // Creates the tool's dialog as a child of `parent`; tools with a dialog
    // template keep this, others build their window themselves.
    virtual bool CreateTool(HWND parent, int templateId)
    {
        return Create(::GetModuleHandleW(nullptr), templateId, parent);
    }

    static CZNResizableDialog *FromHandle(HWND hwnd)
    {
        return dynamic_cast<CZNResizableDialog *>(ui::CDialog::FromHandle(hwnd));
    }

private:
    HACCEL m_toolKeys = nullptr;
};
