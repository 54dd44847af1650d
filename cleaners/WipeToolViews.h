// The evidence remover's and unrecoverable delete's tool windows, made by
// tool index for the main frame.
#pragma once
#include "shell/CZNResizableDialog.h"

// Null for a tool that is not one of these two.
CZNResizableDialog *CreateWipeToolView(int toolIndex);
