// The tool windows of the Office and Windows traces cleaners and of the
// Windows tools launcher, made by tool index for the main frame.
#pragma once
#include "shell/CZNResizableDialog.h"

// Null for a tool that is not one of these three.
CZNResizableDialog *CreateTracesToolView(int toolIndex);
