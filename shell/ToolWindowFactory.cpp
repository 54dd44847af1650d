#include "shell/ToolWindowFactory.h"
#include "shell/CPlaceholderToolDlg.h"

// Each tool's own class takes its place here as it joins the program.
CZNResizableDialog *CreateToolView(int toolIndex)
{
    if (toolIndex < 0 || toolIndex >= ToolWindowCount)
        return nullptr;
    return new CPlaceholderToolDlg(ToolWindowTable[toolIndex]);
}
