/*
 * Makes the window object for a tool index with `new`; the caller receives a raw pointer and has
 * to check it for null.
 */
#include "cleaners/TracesToolViews.h"
#include "cleaners/CDlgTrackMSOffice.h"
#include "cleaners/CDlgTrackWindows.h"
#include "cleaners/CDlgWinTools.h"
#include "shell/ToolWindowTable.h"

CZNResizableDialog *CreateTracesToolView(int toolIndex)
{
    switch (toolIndex) {
    case ToolWindowsTools: return new CDlgWinTools;
    case ToolMsOffice: return new CDlgTrackMSOffice;
    case ToolWindowsTraces: return new CDlgTrackWindows;
    }
    return nullptr;
}
