// ToolbarButtonEntry: one button that a tool window puts on the main toolbar.
#pragma once

struct ToolbarButtonEntry {
    int insertPosition;   // button index in the main toolbar
    int labelTextId;      // language text under the icon (View\"Show Text")
    int commandTextId;    // language text of the tooltip
    int largeCommandId;
    int smallCommandId;
    int largeBitmapId;    // 32 x 32
    int smallBitmapId;    // 16 x 16
    int dropDownMenuId;   // 0 for none
};
