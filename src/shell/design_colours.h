#pragma once

#include <QPalette>

class QWidget;

// The layouts give some controls colours of their own: a caption's navy or
// blue, a text box's grey. Each was chosen against the light face the design
// drew it on, so such a control keeps the whole of that design whatever the
// desktop's colour scheme, while the desktop's style still draws its shape.

// A button's palette with the design's light face (and its bevel's shades,
// and the greyed caption of a disabled button) in place of the scheme's.
QPalette with_design_face(QPalette palette);
// A text box's palette with the design's black text over its own background.
QPalette with_design_text(QPalette palette);
// Applies both to the window's controls that the layout coloured: the push
// buttons whose caption colour it set and the text boxes whose background it set.
void keep_design_colours(QWidget &window);
