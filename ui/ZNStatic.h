// ZNStatic: a label that paints its own text over the theme's button face:
// left-aligned 10 pixels in, centred vertically, in its own font.
#pragma once
#include "ui/SubclassedWindow.h"

namespace ui {

class ZNStatic : public CSubclassedWindow {
public:
    bool Attach(HWND label) { return Subclass(label); }

protected:
    bool OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT &result) override;

private:
    void Paint(HDC dc) const;
};

} // namespace ui
