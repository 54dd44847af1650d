// COurExtCheckBoxBF: A check box in the program's larger font.
#pragma once
#include "ui/OwnFontControl.h"

namespace ui {

class COurExtCheckBoxBF : public COwnFontControl {};

} // namespace ui
