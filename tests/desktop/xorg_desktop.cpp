// openbox on Xorg with its dummy video driver, whose RandR outputs are
// monitors as a docked laptop's are: Xvfb has one. Driven as a user's hand
// would, through the X server's test extension (xdotool), and told by the
// X server and openbox.
#include "compositor.h"
#include "display_server.h"
#include "openbox_desktop.h"

#include <QFile>
#include <QGuiApplication>
#include <QPixmap>
#include <QRegularExpression>
#include <QScreen>

#include <algorithm>

using namespace desktop_process;

namespace {

// The server itself, not Debian's wrapper, which asks for a console.
const QString xorg = QStringLiteral("/usr/lib/xorg/Xorg");

// A video mode of that size for the dummy outputs, its timings those of a
// reduced blanking at 60 Hz (the dummy driver only checks its clock).
QStringList mode_line(QSize size)
{
    const int total_width = size.width() + 160, total_height = size.height() + 30;
    return {QStringLiteral("%1x%2").arg(size.width()).arg(size.height()),
            QString::number(total_width * total_height * 60 / 1e6, 'f', 2),
            QString::number(size.width()),
            QString::number(size.width() + 48),
            QString::number(size.width() + 80),
            QString::number(total_width),
            QString::number(size.height()),
            QString::number(size.height() + 3),
            QString::number(size.height() + 8),
            QString::number(total_height),
            QStringLiteral("+hsync"),
            QStringLiteral("-vsync")};
}

// The dummy outputs DUMMY0 and DUMMY1 at the two monitors' sizes, side by
// side, the first the primary; false with the failure set.
bool lay_out_outputs(DisplayServer &server, QSize first, QSize second)
{
    QStringList layout{QStringLiteral("xrandr")};
    int x = 0;
    for (const auto &[output, size] :
         {std::pair{QStringLiteral("DUMMY0"), first}, {QStringLiteral("DUMMY1"), second}}) {
        const QStringList mode = mode_line(size);
        // A size given twice is one mode.
        x11_tool(QStringList{QStringLiteral("xrandr"), QStringLiteral("--newmode")} + mode);
        if (x11_tool({QStringLiteral("xrandr"), QStringLiteral("--addmode"), output, mode.first()}) != 0) {
            server.fail(QStringLiteral("xrandr gave %1 no mode %2").arg(output, mode.first()));
            return false;
        }
        layout << QStringLiteral("--output") << output << QStringLiteral("--mode") << mode.first()
               << QStringLiteral("--pos") << QStringLiteral("%1x0").arg(x);
        x += size.width();
    }
    if (x11_tool(layout << QStringLiteral("--output") << QStringLiteral("DUMMY0") << QStringLiteral("--primary"))
        != 0) {
        server.fail(QStringLiteral("xrandr could not lay the two outputs out"));
        return false;
    }
    return true;
}

} // namespace

void start_xorg(DisplayServer &server, const DesktopSettings &desktop)
{
    if (!QFile::exists(xorg) || !QFile::exists(QStringLiteral("/usr/lib/xorg/modules/drivers/dummy_drv.so"))) {
        server.lacks(QStringLiteral("Xorg or its dummy video driver is not installed"));
        return;
    }
    const QSize second = desktop.second.isEmpty() ? desktop.screen : desktop.second;
    if (!qFuzzyCompare(desktop.second_scale, desktop.scale)) {
        server.fail(QStringLiteral("X11 has one scale for every monitor"));
        return;
    }
    // No input devices of the machine's (the tests' come through the test
    // extension), and room for both outputs side by side.
    QFile config(server.run_file(QStringLiteral("xorg.conf")));
    const QSize room(desktop.screen.width() + second.width(), std::max(desktop.screen.height(), second.height()));
    if (!config.open(QIODevice::WriteOnly)
        || config.write(QStringLiteral("Section \"ServerFlags\"\n  Option \"AutoAddDevices\" \"false\"\n"
                                       "  Option \"AutoEnableDevices\" \"false\"\nEndSection\n"
                                       "Section \"Device\"\n  Identifier \"dummy\"\n  Driver \"dummy\"\n"
                                       "  VideoRam %1\nEndSection\n"
                                       "Section \"Screen\"\n  Identifier \"screen\"\n  Device \"dummy\"\n"
                                       "  DefaultDepth 24\n  SubSection \"Display\"\n    Depth 24\n"
                                       "    Virtual %2 %3\n  EndSubSection\nEndSection\n")
                            .arg(room.width() * room.height() * 4 / 1024 + 16384)
                            .arg(room.width())
                            .arg(room.height())
                            .toLatin1())
               < 0) {
        server.fail(QStringLiteral("cannot write ") + config.fileName());
        return;
    }
    config.close();
    // On the console it was started from, never switching to another.
    const QString number = start_x_server(server, QStringLiteral("Xorg"), [&](const QString &display) {
        return QStringList{xorg,
                           display,
                           QStringLiteral("-config"),
                           config.fileName(),
                           QStringLiteral("-logfile"),
                           server.log_path(QStringLiteral("xorg-server")),
                           QStringLiteral("-noreset"),
                           QStringLiteral("-nolisten"),
                           QStringLiteral("tcp"),
                           QStringLiteral("-sharevts"),
                           QStringLiteral("-novtswitch"),
                           QStringLiteral("-keeptty")};
    });
    if (number.isEmpty())
        return;
    qputenv("DISPLAY", (QChar(':') + number).toLatin1());
    if (!lay_out_outputs(server, desktop.screen, second))
        return;
    start_window_manager(server, number, QRect(QPoint(), room), desktop.panels);
}

namespace {

// The user's hand on the X server: its test extension moves the pointer and
// presses the keys as a device would, and the X server and openbox tell the
// monitors, the windows and their frames.
class XorgHand : public Compositor {
public:
    QString failure() const override { return {}; }

    QImage picture() override { return picture_of(0); }

    QImage picture_of(int monitor) override
    {
        const std::vector<ToldMonitor> all = monitors();
        if (monitor >= int(all.size()))
            return {};
        for (QScreen *screen : QGuiApplication::screens())
            if (screen->geometry() == all[monitor].geometry.toRect())
                return screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
        return {};
    }

    void move_pointer(QPoint pixel) override { move_pointer_on(0, pixel); }

    void move_pointer_on(int monitor, QPoint pixel) override
    {
        const std::vector<ToldMonitor> all = monitors();
        if (monitor >= int(all.size()))
            return;
        const QPoint at = all[monitor].geometry.topLeft().toPoint() + pixel;
        x11_tool(
            {QStringLiteral("xdotool"), QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
    }

    void left_button(bool down) override
    {
        x11_tool({QStringLiteral("xdotool"), down ? QStringLiteral("mousedown") : QStringLiteral("mouseup"),
                  QStringLiteral("1")});
    }

    void key(int code, bool down) override
    {
        // X's key codes are the Linux ones moved by 8, as evdev gives them.
        x11_tool({QStringLiteral("xdotool"), down ? QStringLiteral("keydown") : QStringLiteral("keyup"),
                  QString::number(code + 8)});
    }

    // The monitors RandR tells (« 0: +*DUMMY0 1366/361x768/203+0+0  DUMMY0 »),
    // each one's work area what openbox's leaves of it.
    std::vector<ToldMonitor> monitors() override
    {
        std::vector<ToldMonitor> told;
        names_.clear();
        const QRect area = x11_work_area();
        const QRegularExpression line(
            QStringLiteral("^\\s*\\d+: \\+\\*?(\\S+) (\\d+)/\\d+x(\\d+)/\\d+\\+(\\d+)\\+(\\d+)"),
            QRegularExpression::MultilineOption);
        for (const auto &m :
             line.globalMatch(output_of({QStringLiteral("xrandr"), QStringLiteral("--listmonitors")}))) {
            const QRect geometry(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(2).toInt(),
                                 m.captured(3).toInt());
            told.push_back({QRectF(geometry), QRectF(geometry & area), 1, geometry.size()});
            names_.push_back(m.captured(1));
        }
        return told;
    }

    std::optional<std::vector<ToldWindow>> windows() override
    {
        const std::vector<ToldMonitor> screens = monitors();
        const quint64 active = x11_active_window();
        std::vector<ToldWindow> told;
        for (quint64 id : x11_stacking()) {
            const X11Window w = x11_window(id);
            const QString props = output_of({QStringLiteral("xprop"), QStringLiteral("-id"), QString::number(id),
                                             QStringLiteral("_NET_WM_NAME"), QStringLiteral("_NET_WM_PID")});
            ToldWindow window;
            window.caption =
                QRegularExpression(QStringLiteral("_NET_WM_NAME\\(UTF8_STRING\\) = \"(.*)\"")).match(props).captured(1);
            window.pid = QRegularExpression(QStringLiteral("_NET_WM_PID\\(CARDINAL\\) = (\\d+)"))
                             .match(props)
                             .captured(1)
                             .toLongLong();
            window.frame = QRectF(w.frame);
            window.client = QRectF(w.client);
            for (const ToldMonitor &screen : screens)
                if (screen.geometry.contains(window.frame.center()))
                    window.work_area = screen.work_area;
            window.active = id == active;
            window.minimized = w.iconic;
            window.stacking = int(told.size());
            told.push_back(window);
        }
        return told;
    }

    bool unplug_second() override
    {
        if (monitors().size() < 2)
            return false;
        return x11_tool({QStringLiteral("xrandr"), QStringLiteral("--output"), names_[1], QStringLiteral("--off")})
               == 0;
    }

private:
    std::vector<QString> names_; // RandR's names of the monitors last told
};

} // namespace

std::unique_ptr<Compositor> drive_xorg(const DisplayServer &, const DesktopSettings &)
{
    return std::make_unique<XorgHand>();
}
