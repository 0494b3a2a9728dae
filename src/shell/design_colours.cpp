#include "shell/design_colours.h"

#include <QPushButton>
#include <QTextEdit>
#include <QWidget>

namespace {

// The light look the layouts were drawn in, by role; where the disabled
// shade differs, it follows.
struct DesignColour {
    QPalette::ColorRole role;
    QRgb colour;
    QRgb disabled;
};

// clang-format off
constexpr DesignColour face[] = {
    {QPalette::Button,   0xefefef, 0xefefef},
    {QPalette::Light,    0xffffff, 0xffffff},
    {QPalette::Midlight, 0xcacaca, 0xcacaca},
    {QPalette::Mid,      0xb8b8b8, 0xb8b8b8},
    {QPalette::Dark,     0x9f9f9f, 0xbebebe},
    {QPalette::Shadow,   0x767676, 0xb1b1b1},
};
// clang-format on
constexpr QRgb disabled_caption = 0xbebebe;
constexpr QRgb window_text = 0x000000;

// Its own caption colour, or one its container gave every button in it.
bool caption_coloured(const QWidget &button)
{
    for (const QWidget *w = &button; w; w = w->parentWidget())
        if (w->palette().isBrushSet(QPalette::Active, QPalette::ButtonText))
            return true;
    return false;
}

} // namespace

QPalette with_design_face(QPalette palette)
{
    for (const DesignColour &c : face) {
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
            palette.setColor(group, c.role, QColor(c.colour));
        palette.setColor(QPalette::Disabled, c.role, QColor(c.disabled));
    }
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(disabled_caption));
    return palette;
}

QPalette with_design_text(QPalette palette)
{
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::Text, QColor(window_text));
    return palette;
}

void keep_design_colours(QWidget &window)
{
    for (QPushButton *button : window.findChildren<QPushButton *>())
        if (caption_coloured(*button))
            button->setPalette(with_design_face(button->palette()));
    for (QTextEdit *box : window.findChildren<QTextEdit *>())
        if (box->palette().isBrushSet(QPalette::Active, QPalette::Base)
            && !box->palette().isBrushSet(QPalette::Active, QPalette::Text))
            box->setPalette(with_design_text(box->palette()));
}
