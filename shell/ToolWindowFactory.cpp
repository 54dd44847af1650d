/*
 * Turns a tool index into a new view object: first the tools with a class of their own, then the
 * two group factories, and last a placeholder built from the tool's table row. An index outside
 * the table gives null.
 */
#include "shell/ToolWindowFactory.h"
#include "shell/CPlaceholderToolDlg.h"
#include "cleaners/CAutoRunManager.h"
#include "cleaners/CDlgJunkFiles.h"
#include "cleaners/CDlgTrackBrowsers.h"
#include "cleaners/TracesToolViews.h"
#include "cleaners/WipeToolViews.h"
#include "inventory/CDlgWinApps.h"
#include "inventory/CUninstallerDefDlg.h"

// Each tool's own class takes its place here as it joins the program.
CZNResizableDialog *CreateToolView(int toolIndex)
{
    if (toolIndex < 0 || toolIndex >= ToolWindowCount)
        return nullptr;
    if (toolIndex == ToolPrograms)
        return new CUninstallerDefDlg;
    if (toolIndex == ToolWindowsApps)
        return new CDlgWinApps;
    if (toolIndex == ToolBrowsers)
        return new CDlgTrackBrowsers;
    if (toolIndex == ToolAutoRun)
        return new CAutoRunManager;
    if (toolIndex == ToolJunkFiles)
        return new CDlgJunkFiles;
    // A null from a group factory passes the index on to the next step, so the placeholder must
    // stay last.
    if (CZNResizableDialog *traces = CreateTracesToolView(toolIndex))
        return traces;
    if (CZNResizableDialog *wipe = CreateWipeToolView(toolIndex))
        return wipe;
    return new CPlaceholderToolDlg(ToolWindowTable[toolIndex]);
}
