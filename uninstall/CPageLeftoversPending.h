// The place of the leftover registry page and of the leftover files page
// until those pages are built: it shows what the scan found and lets the
// wizard finish. A page with nothing to show is passed over, as the result
// pages do.
#pragma once

#include "uninstall/CPageBase.h"

class CPageLeftoversPending : public CPageBase
{
public:
    enum Kind { REGISTRY, FILES };
    CPageLeftoversPending(HWND wizard, Kind kind);

    bool CreatePage() override;
    BOOL OnPageEnter() override;

    // Control of the totals line.
    enum : int { IDC_TOTALS = 100 };

protected:
    bool OnInit() override;

private:
    Kind m_kind;
};
