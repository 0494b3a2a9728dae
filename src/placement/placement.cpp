#include "placement/placement.h"

#include "placement/fit.h"
#include "shell/picture_control.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPointer>
#include <QResizeEvent>
#include <QScreen>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cmath>
#include <utility>
#include <vector>

namespace {

// What the window manager's frame adds to a window's size; nothing while Qt
// knows no frame, or one that does not hold the window (a moment's stale
// geometry, as a window is shown again).
QSize frame_added(const QWidget &window)
{
    const QRect frame = window.frameGeometry();
    return frame.contains(window.geometry()) ? frame.size() - window.size() : QSize(0, 0);
}

// Where the compositor places the windows, and the program cannot.
bool wayland()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// The frame to leave room for where Qt is told none. A Wayland compositor
// that draws the title bar itself tells the program nothing of it, nor of the
// room left without it (KWin with Qt before 6.8): room for a title bar as
// its text makes one, as KWin's Breeze took 37 points over a text 15 high
// (39 at a scale of 1.5). Qt's own title bar, on the other compositors, is
// told once the window shows.
QSize untold_frame()
{
    if (!wayland())
        return {0, 0};
    return {0, int(std::ceil(2.75 * QFontMetrics(QGuiApplication::font()).height()))};
}

// A window's size with its frame, or with the frame of `framed` while the
// window manager has framed it not yet.
QSize framed_size(const QWidget &window, const QWidget *framed)
{
    QSize frame = window.size() + frame_added(window);
    if (frame == window.size() && framed)
        frame += frame_added(*framed);
    return frame;
}

} // namespace

namespace {

void centre_on(QWidget &window, const QScreen &screen, const QWidget *framed = nullptr)
{
    const QRect area = screen.availableGeometry();
    const QSize frame = framed_size(window, framed);
    window.move(area.x() + std::max(0, (area.width() - frame.width()) / 2),
                area.y() + std::max(0, (area.height() - frame.height()) / 2));
}

} // namespace

void centre_on_screen(QWidget &window, const QWidget *framed)
{
    if (const QScreen *screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen())
        centre_on(window, *screen, framed);
}

void put_on_screen_of(QWidget &window, const QWidget &over)
{
    QScreen *screen = over.screen();
    if (screen && window.screen() != screen)
        window.setScreen(screen);
}

bool lies_whole_at(const QWidget &window, QPoint place, const QWidget *framed)
{
    const QScreen *screen = window.screen();
    return screen && screen->availableGeometry().contains(QRect(place, framed_size(window, framed)));
}

namespace {

// What a control was designed with, kept on it the first time it is scaled.
constexpr const char *designed_rect = "tonavelle_designed_rect";
constexpr const char *designed_font = "tonavelle_designed_font";
constexpr const char *designed_icon = "tonavelle_designed_icon";
constexpr const char *drawn_scale = "tonavelle_layout_scale";
constexpr const char *given_room = "tonavelle_given_room";

// The room given on a screen: another screen's may be larger or smaller.
QByteArray room_on(const QScreen &screen)
{
    return QByteArray(given_room) + '@' + screen.name().toUtf8();
}

// The controls of a layout: the ones its description names, not the parts Qt
// builds inside a control (a text box's scroll bars, its viewport).
bool is_layout_control(const QWidget &widget)
{
    const QString name = widget.objectName();
    return !name.isEmpty() && !name.startsWith(QLatin1String("qt_"));
}

void scale_control(QWidget &control, double factor)
{
    if (!control.property(designed_rect).isValid()) {
        control.setProperty(designed_rect, control.geometry());
        // The font it shows, its own or its window's, by its height in pixels.
        control.setProperty(designed_font, QFontInfo(control.font()).pixelSize());
        if (auto *button = qobject_cast<QAbstractButton *>(&control))
            control.setProperty(designed_icon, button->iconSize());
    }
    const double before = layout_scale(control);
    control.setProperty(drawn_scale, factor);
    control.setGeometry(scaled_rect(control.property(designed_rect).toRect(), factor));
    QFont font = control.font();
    font.setPixelSize(std::max(1, int(std::lround(control.property(designed_font).toInt() * factor))));
    control.setFont(font);
    // A caption must not be cut: a check box's box keeps its size, and a
    // smaller font is not always narrower by the factor.
    if (qobject_cast<QLabel *>(&control) || qobject_cast<QCheckBox *>(&control))
        control.resize(std::max(control.width(), control.sizeHint().width()), control.height());
    if (auto *button = qobject_cast<QAbstractButton *>(&control)) {
        const QSize icon = control.property(designed_icon).toSize();
        button->setIconSize(QSize(int(std::lround(icon.width() * factor)), int(std::lround(icon.height() * factor))));
    }
    if (auto *picture = qobject_cast<PictureControl *>(&control))
        picture->set_scale(factor);
    if (auto *box = qobject_cast<QTextEdit *>(&control); box && box->document() && factor != before)
        scale_text(*box->document(), factor / before);
}

} // namespace

void scale_layout(QWidget &content, double factor)
{
    content.setProperty(drawn_scale, factor);
    for (QWidget *control : content.findChildren<QWidget *>())
        if (is_layout_control(*control))
            scale_control(*control, factor);
}

void scale_text(QTextDocument &document, double ratio)
{
    // The runs of text first: formatting one while walking them would change
    // what is walked.
    struct Run {
        int start, end;
        QTextCharFormat format;
    };
    std::vector<Run> runs;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment)
            if (const QTextFragment part = fragment.fragment();
                part.charFormat().hasProperty(QTextFormat::FontPointSize))
                runs.push_back({part.position(), part.position() + part.length(), part.charFormat()});
    QTextCursor cursor(&document);
    for (Run &run : runs) {
        run.format.setFontPointSize(run.format.fontPointSize() * ratio);
        cursor.setPosition(run.start);
        cursor.setPosition(run.end, QTextCursor::KeepAnchor);
        cursor.setCharFormat(run.format);
    }
}

double layout_scale(const QWidget &control)
{
    const QVariant factor = control.property(drawn_scale);
    return factor.isValid() ? factor.toDouble() : 1.0;
}

void fit_to_work_area(QWidget &window, QWidget &content, QSize layout, const QWidget *framed)
{
    const QScreen *screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QSize frame = frame_added(window);
    if (frame.isNull() && framed)
        frame = frame_added(*framed);
    if (frame.isNull())
        frame = untold_frame();
    const QSize area = screen->availableGeometry().size();
    double factor = fit_factor(layout, frame, area);
    // Drawn smaller, with a pixel to spare for the frame's rounding to Qt's
    // pixels, and for the steps the window may grow by at a fractional scale.
    if (factor < 1) {
        const double ratio = screen->devicePixelRatio();
        const bool fractional = std::abs(ratio - std::round(ratio)) > 1e-3;
        const int spare = 1 + (fractional ? int(std::ceil(std::round(ratio) / ratio)) : 0);
        factor = fit_factor(layout, frame + QSize(spare, spare), area);
    }
    // Where the desktop gave the window less room at an earlier showing on
    // this screen (a compositor's bounds, which Qt does not report as the
    // free area).
    if (const QSize room = window.property(room_on(*screen)).toSize(); room.isValid())
        factor = std::min(factor, fit_factor(layout, QSize(0, 0), room));
    if (factor == layout_scale(content))
        return;
    scale_layout(content, factor);
    const QSize drawn = scaled_rect(QRect(QPoint(), layout), factor).size();
    content.setMinimumSize(drawn);
    window.resize(drawn);
}

namespace {

// Follows a window just shown while the desktop frames and sizes it: Qt learns
// the frame some moments after mapping, and a compositor may give the window
// less room than it asked for (its work area's bounds, where Qt cannot read
// the work area itself). Ends a moment after the showing, before a user could
// have resized the window.
class FitOnceFramed : public QObject {
public:
    FitOnceFramed(QWidget &window, QWidget &content, QSize layout, bool centred)
        : QObject(&window),
          window_(window),
          content_(content),
          layout_(layout),
          asked_(window.size()),
          centred_(centred),
          shown_on_(window.screen())
    {
        setObjectName(QStringLiteral("fit_once_framed"));
        window.installEventFilter(this);
        // A room given before the window went to another monitor (KWin's
        // bounds for the one a move heads for) is no room of the one it is on.
        if (QWindow *handle = window.windowHandle())
            connect(handle, &QWindow::screenChanged, this, [this] { given_room_ = QSize(); });
        // A monitor unplugged meanwhile: its windows are fitted again for the
        // one they are given, and the size a compositor then gives them is
        // theirs there, no room given at this showing.
        connect(qGuiApp, &QGuiApplication::screenRemoved, this, [this] { done_ = true; });
        QTimer::singleShot(follow_ms, this, [this] {
            refit();
            keep_in_work_area();
            keep_room();
            // Done: it may be deleted only once a nested event loop it ended
            // in returns, and follows nothing meanwhile.
            done_ = true;
            window_.removeEventFilter(this);
            deleteLater();
        });
        // A desktop that framed the window as it was shown sends no change to
        // follow: looked at once all the same, not first at the end.
        look_again();
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (watched == &window_ && type == QEvent::Hide)
            keep_room();
        if (watched != &window_ || (type != QEvent::Move && type != QEvent::Resize))
            return false;
        // A size the program itself sets is the one it asks for.
        if (type == QEvent::Resize && !event->spontaneous())
            asked_ = static_cast<QResizeEvent *>(event)->size();
        look_again();
        return false;
    }

    // The room given at this showing, not yet kept for its screen.
    QSize given_room() const { return given_room_; }

private:
    static constexpr int follow_ms = 1500;

    // Once the desktop's whole change has come in.
    void look_again()
    {
        if (pending_)
            return;
        pending_ = true;
        QTimer::singleShot(0, this, [this] {
            pending_ = false;
            refit();
        });
    }

    void refit()
    {
        const QScreen *screen = window_.screen();
        if (done_ || !screen || !window_.isVisible())
            return;
        // Fitted and placed for the screen it was shown on: while an X
        // window manager frames a window, Qt reads it for a moment at the
        // frame's first corner, which may lie on another monitor.
        if (!maximised() && !framed_ && framed_around(window_) && (!shown_on_ || screen == shown_on_)) {
            framed_ = true;
            fit_to_work_area(window_, content_, layout_);
            fit_to_size_steps(window_, content_.minimumSize());
            if (centred_ || !screen->availableGeometry().contains(window_.frameGeometry()))
                centre_on_screen(window_);
        }
        // Given less room than asked, and less than the layout: the layout
        // drawn to the room given, not cut by scroll bars, and that room asked
        // for at the next showings.
        const QSize given = window_.size();
        const QSize drawn = content_.minimumSize();
        if ((given.width() < asked_.width() || given.height() < asked_.height())
            && (given.width() < drawn.width() || given.height() < drawn.height())) {
            given_room_ = given;
            const double factor = fit_factor(layout_, QSize(0, 0), given);
            if (factor < layout_scale(content_)) {
                scale_layout(content_, factor);
                const QSize fitted = scaled_rect(QRect(QPoint(), layout_), factor).size();
                content_.setMinimumSize(fitted);
                if (!maximised())
                    window_.resize(fitted);
            }
        }
    }

    // The room given, kept for the screen the window is on once it has shown
    // or gone: a Wayland compositor gives a window its room before Qt learns
    // which monitor it opened it on.
    void keep_room()
    {
        if (given_room_.isValid() && window_.screen())
            window_.setProperty(room_on(*window_.screen()), std::exchange(given_room_, QSize()));
    }

    // The last look: a frame left outside the work area of the screen it was
    // shown on (by a move made while Qt still read the frame wrongly) is
    // brought back in. Qt 6.8 may still read it at the frame's first corner
    // by then, on another monitor.
    void keep_in_work_area()
    {
        const QScreen *screen = shown_on_ ? shown_on_.data() : window_.screen();
        if (screen && window_.isVisible() && !maximised() && framed_around(window_)
            && !screen->availableGeometry().contains(window_.frameGeometry()))
            centre_on(window_, *screen);
    }

    // A window the desktop maximised as it mapped it (mutter does so with one
    // nearly as large as its work area) keeps its place and size.
    bool maximised() const { return window_.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen); }

    // A frame around the window, not yet the one Qt reads while the window
    // manager frames it: that one starts at the client's own corner, and a
    // move made by it places the client where the frame was meant to go.
    static bool framed_around(const QWidget &window)
    {
        return !frame_added(window).isNull() && window.frameGeometry().topLeft() != window.geometry().topLeft();
    }

    QWidget &window_;
    QWidget &content_;
    const QSize layout_;
    QSize asked_;
    const bool centred_;
    const QPointer<QScreen> shown_on_;
    QSize given_room_;
    bool framed_ = false;
    bool pending_ = false;
    bool done_ = false;
};

} // namespace

namespace {

// Fits a window again each time it goes to another screen, while shown.
class FitOnEachScreen : public QObject {
public:
    FitOnEachScreen(QWidget &window, QWidget &content, QSize layout)
        : QObject(&window), window_(window), content_(content), on_(window.screen())
    {
        setObjectName(QStringLiteral("fit_on_each_screen"));
        shown_.start();
        window.installEventFilter(this);
        connect(window.windowHandle(), &QWindow::screenChanged, this, [this, &window, &content, layout](QScreen *now) {
            const QPointer<QScreen> left = std::exchange(on_, now);
            const bool just_shown = shown_.elapsed() < just_shown_ms;
            // Once the move that took it there has been handled: the window
            // system's own geometry for it comes after the change of screen.
            QTimer::singleShot(0, this, [this, &window, &content, layout, left, just_shown] {
                if (!window.isVisible() || window.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))
                    return;
                const QSize placed = window.size();
                fit_to_work_area(window, content, layout);
                fit_to_size_steps(window, content.minimumSize());
                const QScreen *screen = window.screen();
                if (!left) {
                    // A monitor unplugged leaves its windows where it was, over
                    // the edge of the one they are given: brought whole onto it.
                    if (screen && !screen->availableGeometry().contains(window.frameGeometry()))
                        centre_on_screen(window);
                    unplugged_.start();
                    QTimer::singleShot(just_shown_ms, this, [this] { ask_for_the_layout(); });
                } else if (just_shown && !shown_again_ && window.size() != placed && wayland()
                           && !qobject_cast<QDialog *>(&window)) {
                    // A Wayland compositor that opened the window on another
                    // monitor than it was fitted for (the pointer's) keeps the
                    // corner it placed the first size at, the new one over the
                    // monitor's edge there: shown anew at its size, placed
                    // whole. Once; not a dialog, whose hiding would end it.
                    shown_again_ = showing_again_ = true;
                    window.hide();
                    QTimer::singleShot(0, &window, [&window] { window.show(); });
                }
            });
        });
    }

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Show && !event->spontaneous() && !std::exchange(showing_again_, false)) {
            shown_.restart();
            shown_again_ = false;
        }
        // KWin sizes the windows it moves off an unplugged monitor as they
        // were there, after the program fitted them for the one left: the
        // room fitted for asked again, and once more when the moment is over.
        if (event->type() == QEvent::Resize && event->spontaneous() && unplugged_.isValid()
            && unplugged_.elapsed() < just_shown_ms) {
            const QSize layout = content_.minimumSize();
            const QSize given = static_cast<QResizeEvent *>(event)->size();
            if (given.width() < layout.width() || given.height() < layout.height()) {
                unplugged_.invalidate();
                QTimer::singleShot(0, this, [this] { ask_for_the_layout(); });
            }
        }
        return false;
    }

    // The room for the whole layout, where the window has less.
    void ask_for_the_layout()
    {
        const QSize layout = content_.minimumSize();
        if (window_.isVisible() && !(window_.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))
            && (window_.width() < layout.width() || window_.height() < layout.height()))
            window_.resize(window_.size().expandedTo(layout));
    }

private:
    static constexpr int just_shown_ms = 1500;

    QWidget &window_;
    QWidget &content_;
    QPointer<QScreen> on_;
    QElapsedTimer shown_, unplugged_;
    bool shown_again_ = false, showing_again_ = false;
};

} // namespace

void fit_on_each_screen(QWidget &window, QWidget &content, QSize layout)
{
    if (window.windowHandle()
        && !window.findChild<QObject *>(QStringLiteral("fit_on_each_screen"), Qt::FindDirectChildrenOnly))
        new FitOnEachScreen(window, content, layout);
}

bool given_less_room(const QWidget &window)
{
    const QScreen *screen = window.screen();
    const auto *following = dynamic_cast<const FitOnceFramed *>(
        window.findChild<QObject *>(QStringLiteral("fit_once_framed"), Qt::FindDirectChildrenOnly));
    return screen && (window.property(room_on(*screen)).isValid() || (following && following->given_room().isValid()));
}

void fit_once_framed(QWidget &window, QWidget &content, QSize layout, bool centred)
{
    delete window.findChild<QObject *>(QStringLiteral("fit_once_framed"), Qt::FindDirectChildrenOnly);
    new FitOnceFramed(window, content, layout, centred);
}

void fit_to_size_steps(QWidget &window, QSize layout)
{
    const QScreen *screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    const double ratio = screen ? screen->devicePixelRatio() : 1.0;
    const int step = std::max(1, int(std::lround(ratio)));
    if (step == 1)
        return;
    // The length Qt reads back from what the window manager grants.
    const auto kept = [&](int length) {
        const int asked = int(std::lround(length * ratio));
        return int(std::lround((asked - asked % step) / ratio));
    };
    // A window the user made smaller than its layout keeps its size.
    const auto fitted = [&](int length, int wanted) {
        while (length >= wanted && kept(length) < wanted)
            ++length;
        return length;
    };
    window.resize(fitted(window.width(), layout.width()), fitted(window.height(), layout.height()));
}
