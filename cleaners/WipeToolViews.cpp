/*
 * Turns a tool index into a new window object, returned as a bare pointer that nothing here
 * deletes.
 */
#include "cleaners/WipeToolViews.h"
#include "cleaners/CDlgTrackER.h"
#include "cleaners/CDlgTrackUD.h"
#include "shell/ToolWindowTable.h"

CZNResizableDialog *CreateWipeToolView(int toolIndex)
{
    switch (toolIndex) {
    case ToolEvidenceRemover: return new CDlgTrackER;
    case ToolUnrecoverableDelete: return new CDlgTrackUD;
    }
    return nullptr;
}
