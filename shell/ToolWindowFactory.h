// Makes the view object of a tool window; the frame owns what it returns.
#pragma once
#include "shell/CZNResizableDialog.h"
#include "shell/ToolWindowTable.h"

CZNResizableDialog *CreateToolView(int toolIndex);
