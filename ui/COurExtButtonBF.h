// COurExtButtonBF: A push button in the program's larger font.
#pragma once
#include "ui/OwnFontControl.h"

namespace ui {

class COurExtButtonBF : public COwnFontControl {};

} // namespace ui
