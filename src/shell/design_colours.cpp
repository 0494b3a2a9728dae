#include "shell/design_colours.h"

#include <QImage>
#include <QPalette>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionButton>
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

// Whether the style paints a button's face in the palette's colour: some
// (Adwaita-Qt's dark one) paint their own whatever the palette says.
bool paints_palette_face(const QStyle &style)
{
    const QColor probe(255, 0, 255);
    QImage image(32, 24, QImage::Format_RGB32);
    image.fill(Qt::black);
    QStyleOptionButton option;
    option.rect = image.rect();
    option.state = QStyle::State_Enabled | QStyle::State_Raised;
    option.palette.setColor(QPalette::Button, probe);
    QPainter painter(&image);
    style.drawControl(QStyle::CE_PushButtonBevel, &option, &painter, nullptr);
    painter.end();
    const QColor centre = image.pixelColor(image.rect().center());
    return centre.red() > 180 && centre.green() < 90 && centre.blue() > 180;
}

// A button's palette with the design's face in place of the scheme's.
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

// A text box's palette with the design's black text over its own background.
QPalette with_design_text(QPalette palette)
{
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::Text, QColor(window_text));
    return palette;
}

} // namespace

void keep_design_colours(QWidget &window)
{
    // Where the desktop's style cannot show the design's face, Fusion draws
    // those buttons: a shape of Qt's own, but captions that read.
    QStyle *face_painter =
        paints_palette_face(*window.style()) ? nullptr : QStyleFactory::create(QStringLiteral("Fusion"));
    if (face_painter)
        face_painter->setParent(&window);
    for (QPushButton *button : window.findChildren<QPushButton *>()) {
        if (!caption_coloured(*button))
            continue;
        if (face_painter)
            button->setStyle(face_painter);
        button->setPalette(with_design_face(button->palette()));
    }
    for (QTextEdit *box : window.findChildren<QTextEdit *>())
        if (box->palette().isBrushSet(QPalette::Active, QPalette::Base)
            && !box->palette().isBrushSet(QPalette::Active, QPalette::Text))
            box->setPalette(with_design_text(box->palette()));
}
