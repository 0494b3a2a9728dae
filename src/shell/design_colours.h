#pragma once

class QWidget;

// The layouts give some controls colours of their own: a caption's navy or
// blue, a text box's grey. Each was chosen against the light face the design
// drew it on, so such a control keeps the whole of that design whatever the
// desktop's colour scheme, while the desktop's style still draws its shape.

// Gives the design's light face (its bevel's shades, the greyed caption of a
// disabled button) to the push buttons whose caption colour the layout set,
// and the design's black text to the text boxes whose background it set.
void keep_design_colours(QWidget &window);
