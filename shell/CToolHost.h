// CToolHost: what a tool window may ask of the main frame. The frame
// implements it; tools find it through CToolHost::MainHost() and need no
// link to the frame's code.
#pragma once
#include "shell/ToolbarButtonEntry.h"
#include <windows.h>
#include <commctrl.h>
#include <string>

class CIniData;
class CZNResizableDialog;
namespace ui {
class CStatusBar;
class CToolBar;
}

class CToolHost {
public:
    virtual ~CToolHost() = default;

    virtual HWND GetFrameWindow() const = 0;
    virtual ui::CToolBar &GetMainToolBar() = 0;
    virtual ui::CStatusBar &GetStatusBar() = 0;
    virtual void AddToolbarButton(const ToolbarButtonEntry &spec) = 0;
    virtual int RemoveToolbarButton(int largeCommandId, int smallCommandId) = 0;
    virtual void RemoveToolbarButtonAt(int index) = 0;
    // Shows the description page with the text, titled "Description Panel".
    virtual void SetDescription(const std::wstring &text) = 0;
    // The description bar's title alone.
    virtual void SetDescriptionBarTitle(const std::wstring &text) = 0;
    // The description bar's pages: page 0 is the description; a tool makes
    // its own page a child of the container, inserts it, selects it (the
    // keyboard focus stays where it was) and removes it before it goes.
    virtual HWND GetDescriptionPageContainer() const = 0;
    virtual int InsertDescriptionPage(HWND page) = 0;
    virtual void RemoveDescriptionPage(HWND page) = 0;
    virtual int FindDescriptionPage(HWND page) const = 0;
    virtual int GetSelectedDescriptionPage() const = 0;
    virtual void SelectDescriptionPage(int index) = 0;
    virtual void RemoveCurrentView() = 0;
    virtual bool RunFrameCommand(int commandId) = 0;
    virtual HIMAGELIST GetSmallSystemImageList() const = 0;
    virtual HIMAGELIST GetLargeSystemImageList() const = 0;

    virtual bool HasWindowsAppsButton() const = 0;
    virtual CZNResizableDialog *GetCurrentView() const = 0;
    virtual void SetCurrentView(CZNResizableDialog *view) = 0;
    virtual void SetSelectedToolCommand(int commandId) = 0;
    virtual CIniData *GetLangTexts() const = 0;
    // Sets a tool's tab title (its caption text after a language change).
    virtual void SetToolTitle(CZNResizableDialog *view, const std::wstring &title) = 0;

    // The main frame of this process, or null before it exists.
    static CToolHost *&MainHost()
    {
        static CToolHost *host = nullptr;
        return host;
    }
};
