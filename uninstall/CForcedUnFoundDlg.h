// CForcedUnFoundDlg: a tab page of the hunter-mode uninstall dialog; the
// dialog's tab container tells the page that has just been selected.
#pragma once

#include "ui/ResizableDialog.h"

class CForcedUnFoundDlg : public ui::CResizableDialog
{
public:
    virtual void OnTabActivated() {}
};
