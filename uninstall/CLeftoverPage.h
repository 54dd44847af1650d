// CLeftoverPage: a leftover page of the wizard (registry or files). A worker
// fills the page's checked view while a loading bar shows; Select all and
// Delete act on the checked items, and leaving with found items not deleted
// asks first.
#pragma once

#include <string>

#include "uninstall/CPageBase.h"
#include "uninstall/LeftoverTexts.h"

class CLeftoverPage : public CPageBase
{
public:
    bool CreatePage() override;
    BOOL OnPageLeave() override;

protected:
    // The controls and texts that differ between the pages.
    struct Layout
    {
        int selectAll;
        int deleteButton;
        int loading;
        int loadingBar;
        UINT_PTR loadTimer;
        // Set by the fill worker when the view is filled.
        HANDLE filledEvent;
        // The question on leaving with items not deleted.
        int leaveWarning;
    };

    CLeftoverPage(int templateId, HWND wizard, const Layout& layout);

    // Once the fill worker has ended, on the page's thread.
    virtual void CompleteLoad() = 0;
    virtual void OnSelectAll() = 0;
    virtual void OnDelete() = 0;

    std::wstring Text(int number) const { return LeftoverText(m_pLangTexts, number); }
    // A control of the page, placed in dialog units.
    HWND MakeControl(const wchar_t* cls, const std::wstring& text, DWORD style, RECT dlu, int id, DWORD exStyle = 0);
    // The loading text and bar stay in the middle of the page.
    void AnchorLoading();
    // CompleteLoad's start: the timer ends; true when the wizard was cancelled
    // (it is then idle and the page stays as it is).
    bool LoadCancelled();
    // On the fill worker: Select all is pressed when Uninstaller\"Select
    // leftovers by default" is 1 (written back as 0 when missing).
    void SelectAllIfDefault();
    // Select all's next action: 1 selects (4217), 0 clears (4218).
    void SetSelectAllToggle(int toggle);
    // Delete's warnings: none checked, then the question; true to delete.
    bool ConfirmDelete(bool anyChecked);

    bool OnCommand(int code, int id, HWND control) override;
    bool OnTimer(UINT_PTR id) override;

    int m_selectAllToggle = 1;
    bool m_deletionDone = false;
    bool m_hasContent = false;

private:
    Layout m_layout;
};
