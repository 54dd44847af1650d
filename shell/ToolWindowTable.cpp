/*
 * Holds one row of ids for each tool window and finds a tool's index from either of its two
 * command ids.
 */
#include "shell/ToolWindowTable.h"

// Rows are found by ToolWindowIndex, so their order must match the enum: ToolJunkFiles is 3, the
// row that starts with 11063.
const ToolWindowInfo ToolWindowTable[ToolWindowCount] = {
    {11070, 11003, 5021, 5070, 5217, 15075, L"CUninstallerDefDlg"},
    {11012, 11013, 5501, 5500, 5502, 17101, L"CDlgWinApps"},
    {11069, 11004, 5400, 5408, 10301, 400, L"CAutoRunManager"},
    {11063, 11005, 5900, 5931, 10303, 2200, L"CDlgJunkFiles"},
    {11062, 11006, 5700, 5704, 10302, 2100, L"CDlgWinTools"},
    {11064, 11007, 6300, 6306, 10304, 501, L"CDlgTrackBrowsers"},
    {11065, 11008, 6600, 6608, 10305, 600, L"CDlgTrackMSOffice"},
    {11066, 11009, 6900, 6901, 10306, 700, L"CDlgTrackWindows"},
    {11067, 11010, 7200, 7201, 10307, 800, L"CDlgTrackER"},
    {11068, 11011, 7500, 7503, 10308, 900, L"CDlgTrackUD"},
};

// For example, 11063 and 11005 both give 3.
int ToolIndexOfCommand(int commandId)
{
    for (int i = 0; i < ToolWindowCount; ++i)
        if (ToolWindowTable[i].largeCommand == commandId || ToolWindowTable[i].smallCommand == commandId)
            return i;
    return -1;
}
