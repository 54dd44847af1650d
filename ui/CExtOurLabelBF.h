// CExtOurLabelBF: A label in the program's larger font.
#pragma once
#include "ui/OwnFontControl.h"

namespace ui {

class CExtOurLabelBF : public COwnFontControl {};

} // namespace ui
