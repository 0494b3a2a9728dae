// A layout drawn smaller where the screen's free area cannot hold it.
#include "placement/fit.h"
#include "placement/placement.h"
#include "shell/assets.h"
#include "shell/controls.h"
#include "shell/widgets.h"
#include "window_fixture.h"

#include <QLabel>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>

#include <cmath>

namespace {

TEST(Fit, TheFactorIsOneWhereTheWindowFitsAndTheTighterSideElsewhere)
{
    struct Case {
        const char *screen;
        QSize layout, frame, area;
        double factor;
    };
    // clang-format off
    const Case cases[] = {
        {"the menu on 1366x768 under a 44-point panel", {865, 542}, {2, 30}, {1366, 724}, 1.0},
        {"the exercise exactly filling the area", {989, 675}, {2, 30}, {991, 705}, 1.0},
        {"the exercise on a 1024x600 netbook", {989, 675}, {0, 25}, {1024, 600}, 575.0 / 675},
        {"the exercise at 200 % on 1920x1080 under a 32-point top bar", {989, 675}, {2, 30}, {960, 508}, 478.0 / 675},
        {"a layout wider than the area", {1000, 100}, {0, 0}, {500, 1000}, 0.5},
        {"an area too small for any of it: drawn tiny, not folded away", {989, 675}, {2, 30}, {50, 40}, 0.1},
        {"an area smaller than the frame alone", {989, 675}, {2, 30}, {1, 1}, 0.1},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.screen);
        EXPECT_NEAR(fit_factor(c.layout, c.frame, c.area), c.factor, 1e-9);
    }
}

TEST(Fit, ScaledControlsThatTouchedStillTouch)
{
    // Image1 and the button column beside it in the menu, and a button under another.
    const QRect picture(6, 9, 337, 450), button(343, 46, 250, 36), below(343, 82, 250, 36);
    for (double factor : {1.0, 0.85, 0.7, 0.6181}) {
        SCOPED_TRACE(factor);
        EXPECT_EQ(scaled_rect(picture, factor).right() + 1, scaled_rect(button, factor).left());
        EXPECT_EQ(scaled_rect(button, factor).bottom() + 1, scaled_rect(below, factor).top());
    }
    EXPECT_EQ(scaled_rect(QRect(348, 46, 250, 36), 0.5), QRect(174, 23, 125, 18));
    EXPECT_EQ(scaled_rect(QRect(348, 46, 250, 36), 1), QRect(348, 46, 250, 36));
}

// The mean difference of two pictures of one size, over their channels.
double mean_difference(const QImage &a, const QImage &b)
{
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    return sum / (3.0 * a.width() * a.height());
}

using ScaledLayout = Windows;

TEST_F(ScaledLayout, TheMenuDrawnSmallerIsTheMenuAsDesignedMadeSmaller)
{
    auto &content = *control_named<QWidget>(*menu, "content");
    menu->show();
    // Framed, and fitted again with its frame (as designed on this screen),
    // before the test draws it smaller itself.
    ASSERT_TRUE(wait_until([&] { return !menu->findChild<QObject *>("fit_once_framed"); }, 10000));
    const QImage designed = content.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect button = control_named<QWidget>(*menu, "SpeedButton2")->geometry();
    const int version_font = control_named<QLabel>(*menu, "Label2")->font().pixelSize();

    scale_layout(content, 0.5);
    content.setMinimumSize(433, 271);
    menu->resize(433, 271);
    process_events_for(20);
    EXPECT_EQ(control_named<QWidget>(*menu, "SpeedButton2")->geometry(), QRect(174, 23, 125, 18));
    EXPECT_EQ(control_named<QWidget>(*menu, "Image1")->geometry(),
              QRect(3, 5, 169, 225)); // 6,9,337,450: edges at 3, 5, 171.5, 229.5
    EXPECT_EQ(control_named<QLabel>(*menu, "Label2")->font().pixelSize(), std::lround(version_font * 0.5));
    // Every control, caption and picture where the designed menu shows it.
    const QImage smaller = content.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage expected = designed.scaled(smaller.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                .convertToFormat(QImage::Format_RGB32);
    // Small text is hinted, and a check box's box keeps its size, so the two
    // differ by about 12 of 255; a layout whose fonts or pictures kept their
    // size differs by 21 or more.
    EXPECT_LT(mean_difference(smaller, expected), 16.0);

    scale_layout(content, 1);
    content.setMinimumSize(865, 542);
    menu->resize(865, 542);
    process_events_for(20);
    EXPECT_EQ(control_named<QWidget>(*menu, "SpeedButton2")->geometry(), button);
    EXPECT_EQ(content.grab().toImage().convertToFormat(QImage::Format_RGB32), designed);
}

TEST_F(ScaledLayout, AWindowFramedAsItIsShownIsFittedWithItsFrameAtOnce)
{
    // Offscreen windows are framed as they are shown and never moved by a
    // desktop: the menu takes its place and size with its frame from the
    // first turn of the loop, not first when the follower ends.
    auto &content = *control_named<QWidget>(*menu, "content");
    menu->show();
    process_events_for(50);
    ASSERT_TRUE(menu->findChild<QObject *>("fit_once_framed"));
    const QRect frame_at_once = menu->frameGeometry();
    const double scale_at_once = layout_scale(content);
    ASSERT_TRUE(wait_until([&] { return !menu->findChild<QObject *>("fit_once_framed"); }, 10000));
    EXPECT_EQ(menu->frameGeometry(), frame_at_once);
    EXPECT_DOUBLE_EQ(layout_scale(content), scale_at_once);
}

TEST_F(ScaledLayout, AnExplanationLoadedIntoASmallerLayoutIsSmallerToo)
{
    auto &box = *control_named<QTextEdit>(*exercise, "RichEdit1");
    const auto largest = [&] {
        double size = 0;
        for (QTextBlock block = box.document()->begin(); block.isValid(); block = block.next())
            for (auto part = block.begin(); !part.atEnd(); ++part)
                size = std::max(size, part.fragment().charFormat().fontPointSize());
        return size;
    };
    load_explanation_text(box, media.path("lare.rtf"));
    const double designed = largest();
    ASSERT_GT(designed, 0);
    scale_layout(*control_named<QWidget>(*exercise, "content"), 0.75);
    EXPECT_DOUBLE_EQ(largest(), designed * 0.75); // the text on show
    load_explanation_text(box, media.path("lare.rtf"));
    EXPECT_DOUBLE_EQ(largest(), designed * 0.75); // and the next one loaded
}

} // namespace
