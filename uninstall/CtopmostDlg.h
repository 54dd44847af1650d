// CtopmostDlg: hunter mode's floating target picture. The user drags the
// crosshair from it onto a window or icon; on release the executable behind
// it is resolved and an action menu offers what can be done with it. A right
// click opens the settings menu; a notification icon leads back to the main
// window or ends the program.
#pragma once

#include "uninstall/HunterTarget.h"
#include "ui/Dialog.h"

#include <functional>
#include <string>

class CIniData;

class CtopmostDlg : public ui::CDialog {
public:
    CtopmostDlg();
    ~CtopmostDlg() override;

    // Creates the window with the frame as parent.
    bool CreateHunter(HWND frame);

    CIniData *m_pLangTexts = nullptr;
    // What "Open Main Window" and "EXIT" do with the frame (set by the frame).
    std::function<void()> m_showMainWindow;
    std::function<void()> m_exitProgram;

    const std::wstring &TargetPath() const { return m_targetPath; }
    bool DialogOpen() const { return m_dialogOpen; }

protected:
    bool OnInit() override;
    bool OnCommand(int code, int id, HWND control) override;
    bool OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT &result) override;
    void OnCancel() override {}
    void OnFinalMessage() override;

private:
    std::wstring Text(int number) const;
    void ReadSettings();
    void SaveSettings();
    void PlaceFromSettings(bool haveSize);
    void SetWindowSizeIndex(int index);
    void SetTransparency(int percent);
    void CreateTooltip();
    void AddTrayIcon();
    void DeleteTrayIcon();

    void OnLButtonDown(WPARAM keys, POINT client);
    void OnMouseMove(WPARAM keys, POINT client);
    void OnLButtonUp(WPARAM keys, POINT client);
    void EndHunting();
    void StopFollowingTheMouse();
    POINT CursorInClient() const;
    void Drop(POINT client);
    void ShowActionMenu(POINT screen);
    void ShowSettingsMenu(POINT screen);
    void ShowTrayMenu();
    void OnTrayNotify(LPARAM mouse);
    void RunCommand(int id);
    void RunActionCommand(int id);
    void OpenMainWindow();
    void ExitProgram();
    void UpdateTooltip(POINT screen);
    void Repaint();
    bool EraseBackground(HDC dc);

    HICON m_icon = nullptr;
    bool m_hunting = false;
    bool m_dialogOpen = false;
    bool m_moving = false;
    HWND m_tooltip = nullptr;
    // Follows the mouse while the picture is hidden for the hunt.
    HHOOK m_huntHook = nullptr;
    std::wstring m_targetPath;
    POINT m_tooltipPosition = {-1, -1};
    HBITMAP m_bitmaps[4] = {};  // small, middle, large, hunting
    HBITMAP m_currentPicture = nullptr;
    int m_transparency = 50;
    int m_startAtLogon = 0;
    int m_alwaysOnTop = 1;
    int m_hunterMode = 1;
    int m_sizeIndex = 1;
    POINT m_moveOrigin = {};
    HunterResolveState m_resolve;
    bool m_trayIconAdded = false;
    HICON m_trayIcon = nullptr;
};
