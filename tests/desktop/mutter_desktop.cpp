// GNOME's compositor, headless: mutter alone or gnome-shell, each with Xwayland,
// on a private session bus with PipeWire (its screen casts need it), driven
// through its RemoteDesktop and ScreenCast APIs.
#include "compositor.h"
#include "display_server.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include <linux/input-event-codes.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace desktop_process;

namespace {

// Xwayland's sockets go in /tmp/.X11-unix, which mutter requires to be the
// world-writable sticky folder a booted system makes.
QString x11_socket_folder_ready()
{
    const QByteArray folder = "/tmp/.X11-unix";
    struct stat info{};
    if (::stat(folder.constData(), &info) != 0 && ::mkdir(folder.constData(), 01777) != 0)
        return QStringLiteral("cannot make /tmp/.X11-unix");
    if (::stat(folder.constData(), &info) == 0 && (info.st_mode & 07777) != 01777 && info.st_uid == geteuid())
        ::chmod(folder.constData(), 01777);
    if (::stat(folder.constData(), &info) != 0 || (info.st_mode & 01777) != 01777)
        return QStringLiteral("/tmp/.X11-unix is not world-writable and sticky, as mutter's Xwayland needs");
    return {};
}

QStringList display_config(const QString &method)
{
    return {QStringLiteral("gdbus"),
            QStringLiteral("call"),
            QStringLiteral("--session"),
            QStringLiteral("-d"),
            QStringLiteral("org.gnome.Mutter.DisplayConfig"),
            QStringLiteral("-o"),
            QStringLiteral("/org/gnome/Mutter/DisplayConfig"),
            QStringLiteral("-m"),
            QStringLiteral("org.gnome.Mutter.DisplayConfig.") + method};
}

// The part of GNOME's settings daemon that serves X clients.
const QString xsettings_daemon = QStringLiteral("/usr/libexec/gsd-xsettings");

// The monitors as mutter lays them out now, from DisplayConfig.GetCurrentState
// as gdbus prints it (read before the application, whose D-Bus needs it).
struct Layout {
    struct Logical {
        QString connector;
        QPoint at; // in the layout's coordinates
        double scale = 1;
        bool primary = false;
        QSize mode; // the monitor's current mode, in its pixels
        QString mode_id;
    };
    quint32 serial = 0;
    // Layout mode 2: monitors laid out in their own pixels (whole scales
    // without scale-monitor-framebuffer), not in logical ones.
    bool physical = false;
    std::vector<Logical> logical; // ordered by connector, Meta-0 first

    QRectF geometry(const Logical &monitor) const
    {
        return QRectF(monitor.at, physical ? QSizeF(monitor.mode) : QSizeF(monitor.mode) / monitor.scale);
    }
};

Layout current_layout()
{
    const QString state = output_of(display_config(QStringLiteral("GetCurrentState")));
    Layout layout;
    layout.serial = QRegularExpression(QStringLiteral("^\\(uint32 (\\d+),")).match(state).captured(1).toUInt();
    layout.physical = state.contains(QStringLiteral("'layout-mode': <uint32 2>"));
    // Each monitor's current mode, from its part of the text: a monitor's part
    // opens with "(('CONNECTOR'", a logical monitor's list of them with "[('".
    QHash<QString, std::pair<QSize, QString>> modes;
    const QRegularExpression monitor_start(QStringLiteral("\\(\\('([^']+)'"));
    const QRegularExpression current(
        QStringLiteral("\\('([^']+)', (\\d+), (\\d+), [\\d.]+, [\\d.]+, \\[[^\\]]*\\], \\{[^}]*'is-current': <true>"));
    for (auto it = monitor_start.globalMatch(state); it.hasNext();) {
        const QRegularExpressionMatch monitor = it.next();
        const qsizetype next = state.indexOf(QStringLiteral("(('"), monitor.capturedEnd());
        const QRegularExpressionMatch mode =
            current.match(state.mid(monitor.capturedEnd(), next < 0 ? -1 : next - monitor.capturedEnd()));
        if (mode.hasMatch())
            modes[monitor.captured(1)] = {QSize(mode.captured(2).toInt(), mode.captured(3).toInt()), mode.captured(1)};
    }
    const QRegularExpression logical(
        QStringLiteral("\\((-?\\d+), (-?\\d+), ([\\d.]+), (?:uint32 )?\\d+, (true|false), \\[\\('([^']+)'"));
    for (auto it = logical.globalMatch(state); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const auto mode = modes.value(m.captured(5));
        layout.logical.push_back({m.captured(5), QPoint(m.captured(1).toInt(), m.captured(2).toInt()),
                                  m.captured(3).toDouble(), m.captured(4) == QLatin1String("true"), mode.first,
                                  mode.second});
    }
    std::sort(layout.logical.begin(), layout.logical.end(),
              [](const Layout::Logical &a, const Layout::Logical &b) { return a.connector < b.connector; });
    return layout;
}

// A fractional scale is one a user turns on in GNOME's settings, and X
// windows are not scaled at one.
bool whole_scale(double scale)
{
    return std::abs(scale - std::round(scale)) < 1e-3;
}

// A fractional scale on either monitor is one a user turns on in GNOME's
// settings (scale-monitor-framebuffer).
bool whole_scales(const DesktopSettings &desktop)
{
    return whole_scale(desktop.scale) && (desktop.second.isEmpty() || whole_scale(desktop.second_scale));
}

// Whether mutter will lay the monitors out in logical pixels, as with
// scale-monitor-framebuffer (Debian 13 turns it on for everyone), or in their
// own (mutter 43's default), by the settings it is about to read.
bool logical_layout()
{
    return output_of({QStringLiteral("gsettings"), QStringLiteral("get"), QStringLiteral("org.gnome.mutter"),
                      QStringLiteral("experimental-features")})
        .contains(QStringLiteral("'scale-monitor-framebuffer'"));
}

// Where the second monitor's left edge lies: at the first's right one, in the
// layout's coordinates.
int second_monitor_x(const DesktopSettings &desktop, bool logical)
{
    return logical ? int(std::lround(desktop.screen.width() / desktop.scale)) : desktop.screen.width();
}

// The virtual monitors' connectors, in the order they are made.
QStringList connectors(const DesktopSettings &desktop)
{
    QStringList names{QStringLiteral("Meta-0")};
    if (!desktop.second.isEmpty())
        names << QStringLiteral("Meta-1");
    return names;
}

// The one scale mutter tells X clients of, through GNOME's settings daemon;
// 0 where it tells none.
int scale_told_to_x_clients()
{
    // Mutter 48's own interface for X clients; mutter 43's display settings.
    const QString x11 = output_of({QStringLiteral("gdbus"), QStringLiteral("call"), QStringLiteral("--session"),
                                   QStringLiteral("-d"), QStringLiteral("org.gnome.Mutter.X11"), QStringLiteral("-o"),
                                   QStringLiteral("/org/gnome/Mutter/X11"), QStringLiteral("-m"),
                                   QStringLiteral("org.freedesktop.DBus.Properties.Get"),
                                   QStringLiteral("org.gnome.Mutter.X11"), QStringLiteral("UiScalingFactor")});
    if (const auto factor = QRegularExpression(QStringLiteral("<(\\d+)>")).match(x11); factor.hasMatch())
        return factor.captured(1).toInt();
    return QRegularExpression(QStringLiteral("'legacy-ui-scaling-factor': <(\\d+)>"))
        .match(output_of(display_config(QStringLiteral("GetCurrentState"))))
        .captured(1)
        .toInt();
}

// Empty once mutter lays the monitors out as the settings ask, at their
// sizes, places and scales; else what it lays out.
QString laid_out_as_asked(const DesktopSettings &desktop)
{
    const bool logical = logical_layout();
    struct Asked {
        QPoint at;
        QSize mode;
        double scale;
    };
    std::vector<Asked> asked{{QPoint(0, 0), desktop.screen, desktop.scale}};
    if (!desktop.second.isEmpty())
        asked.push_back({QPoint(second_monitor_x(desktop, logical), 0), desktop.second, desktop.second_scale});
    Layout layout;
    const auto as_asked = [&] {
        layout = current_layout();
        if (layout.logical.size() != asked.size() || layout.physical == logical)
            return false;
        for (size_t i = 0; i < asked.size(); ++i) {
            const Layout::Logical &monitor = layout.logical[i];
            if (monitor.connector != connectors(desktop)[int(i)] || monitor.at != asked[i].at
                || monitor.mode != asked[i].mode || !qFuzzyCompare(monitor.scale, asked[i].scale)
                || monitor.primary != (i == 0))
                return false;
        }
        return true;
    };
    if (wait_for(as_asked, 20000))
        return {};
    QStringList told;
    for (const Layout::Logical &monitor : layout.logical)
        told << QStringLiteral("%1 %2x%3 at %4,%5 scale %6%7")
                    .arg(monitor.connector)
                    .arg(monitor.mode.width())
                    .arg(monitor.mode.height())
                    .arg(monitor.at.x())
                    .arg(monitor.at.y())
                    .arg(monitor.scale)
                    .arg(monitor.primary ? QStringLiteral(" primary") : QString());
    return QStringLiteral("%1 in %2 pixels")
        .arg(told.isEmpty() ? QStringLiteral("no monitor") : told.join(QStringLiteral(", ")),
             layout.physical ? QStringLiteral("physical") : QStringLiteral("logical"));
}

// The desktop portal, which the bus starts when first asked, serving the
// desktop's settings; false (with the failure set) when it does not.
bool wait_for_portal(DisplayServer &server)
{
    // Qt's own title bar on GNOME takes its buttons from the desktop portal's
    // settings, and draws none without them. Asking starts it.
    const auto layout = [] {
        return output_of({QStringLiteral("gdbus"), QStringLiteral("call"), QStringLiteral("--session"),
                          QStringLiteral("-d"), QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("-o"),
                          QStringLiteral("/org/freedesktop/portal/desktop"), QStringLiteral("-m"),
                          QStringLiteral("org.freedesktop.portal.Settings.Read"),
                          QStringLiteral("org.gnome.desktop.wm.preferences"), QStringLiteral("button-layout")});
    };
    if (wait_for([&] { return layout().contains(QStringLiteral("close")); }, 10000))
        return true;
    server.fail(QStringLiteral("the desktop portal gives no title bar buttons (see %1)")
                    .arg(server.log_path(QStringLiteral("bus"))));
    return false;
}

// What it needs installed; false (the server told why) when something lacks.
bool installed(DisplayServer &server)
{
    if (const QString why = x11_socket_folder_ready(); !why.isEmpty()) {
        server.lacks(why);
        return false;
    }
    for (const char *program : {"pipewire", "wireplumber", "gst-launch-1.0", "gdbus", "xrdb"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty()) {
            server.lacks(QString::fromLatin1(program) + QStringLiteral(" is not installed"));
            return false;
        }
    }
    if (!QFileInfo(xsettings_daemon).isExecutable()) {
        server.lacks(xsettings_daemon + QStringLiteral(" is not installed"));
        return false;
    }
    return true;
}

// The session's buses and PipeWire, which the screen casts need.
bool start_services(DisplayServer &server, bool shell)
{
    if (!server.start_session_bus())
        return false;
    if (shell) {
        // gnome-shell asks the system bus for logind where systemd's seats exist:
        // a bus of its own, where nobody answers, keeps it from the machine's.
        const QByteArray session_bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        if (!server.start_session_bus())
            return false;
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", qgetenv("DBUS_SESSION_BUS_ADDRESS"));
        qputenv("DBUS_SESSION_BUS_ADDRESS", session_bus);
    }
    // As a GNOME session says, for the compositor and for the program alike;
    // settings in a file of the desktop's own, so the machine's stay untouched.
    qputenv("XDG_CURRENT_DESKTOP", "GNOME");
    qputenv("XDG_SESSION_TYPE", "wayland");
    qputenv("GSETTINGS_BACKEND", "keyfile");
    const pid_t pipewire = server.spawn({QStringLiteral("pipewire")}, QStringLiteral("pipewire"));
    if (!pipewire)
        return false;
    if (!wait_for(
            [&] { return !running(pipewire) || QFile::exists(server.runtime_dir() + QStringLiteral("/pipewire-0")); },
            10000)
        || !running(pipewire)) {
        server.fail(QStringLiteral("pipewire did not start (see %1)").arg(server.log_path(QStringLiteral("pipewire"))));
        return false;
    }
    if (!server.spawn({QStringLiteral("wireplumber")}, QStringLiteral("wireplumber")))
        return false;
    return true;
}

// The desktop's settings in a folder of its own (XDG_CONFIG_HOME), and the
// environment of the services the bus starts.
bool write_settings(DisplayServer &server, const DesktopSettings &desktop)
{
    const QString config = QDir(server.runtime_dir()).filePath(QStringLiteral("config"));
    QDir().mkpath(config);
    // No banner over the windows (gnome-shell tells a root session it is
    // one); a fractional scale is one a user turns on in GNOME's settings.
    QDir().mkpath(config + QStringLiteral("/glib-2.0/settings"));
    QFile keyfile(config + QStringLiteral("/glib-2.0/settings/keyfile"));
    QByteArray settings = "[org/gnome/desktop/notifications]\nshow-banners=false\n";
    if (!whole_scales(desktop))
        settings += "[org/gnome/mutter]\nexperimental-features=['scale-monitor-framebuffer']\n";
    if (!keyfile.open(QIODevice::WriteOnly) || keyfile.write(settings) < 0) {
        server.fail(QStringLiteral("cannot write the desktop's settings"));
        return false;
    }
    keyfile.close();
    qputenv("XDG_CONFIG_HOME", config.toLocal8Bit());
    // The monitors at their scales from the start, as a user's saved display
    // settings give them: mutter frames X windows at the scale it started with.
    // A virtual monitor's serial is its number.
    const auto logical_monitor = [](int number, int x, double scale, QSize mode) {
        return QStringLiteral("<logicalmonitor><x>%1</x><y>0</y><scale>%2</scale>%3<monitor><monitorspec>"
                              "<connector>Meta-%4</connector><vendor>MetaVendor</vendor>"
                              "<product>MetaVirtualMonitor</product><serial>0x%5</serial></monitorspec>"
                              "<mode><width>%6</width><height>%7</height><rate>60.000</rate></mode>"
                              "</monitor></logicalmonitor>")
            .arg(x)
            .arg(scale)
            .arg(number == 0 ? QStringLiteral("<primary>yes</primary>") : QString())
            .arg(number)
            .arg(number, 2, 16, QLatin1Char('0'))
            .arg(mode.width())
            .arg(mode.height());
    };
    QString layout = logical_monitor(0, 0, desktop.scale, desktop.screen);
    if (!desktop.second.isEmpty())
        layout += logical_monitor(1, second_monitor_x(desktop, logical_layout()), desktop.second_scale, desktop.second);
    QFile monitors(config + QStringLiteral("/monitors.xml"));
    if (!monitors.open(QIODevice::WriteOnly)
        || monitors.write(QStringLiteral("<monitors version=\"2\"><configuration>%1</configuration></monitors>\n")
                              .arg(layout)
                              .toLatin1())
               < 0) {
        server.fail(QStringLiteral("cannot write the monitors' settings"));
        return false;
    }
    monitors.close();
    // What a session gives the services the bus starts (the desktop portal
    // among them, which gnome-shell's input methods start at once): the
    // desktop, and the display the compositor is about to open.
    QStringList environment{QStringLiteral("'WAYLAND_DISPLAY': '%1'").arg(QString::fromLatin1(wayland_socket_name))};
    for (const char *variable : {"XDG_CURRENT_DESKTOP", "XDG_SESSION_TYPE", "GSETTINGS_BACKEND", "XDG_CONFIG_HOME"})
        environment << QStringLiteral("'%1': '%2'").arg(QLatin1String(variable), qEnvironmentVariable(variable));
    if (output_of({QStringLiteral("gdbus"), QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("-d"),
                   QStringLiteral("org.freedesktop.DBus"), QStringLiteral("-o"),
                   QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("-m"),
                   QStringLiteral("org.freedesktop.DBus.UpdateActivationEnvironment"),
                   QStringLiteral("{%1}").arg(environment.join(QStringLiteral(", ")))})
            .isNull()) {
        server.fail(QStringLiteral("the session bus took no environment for the services it starts"));
        return false;
    }
    return true;
}

// The compositor, and its Xwayland's display and key for the X clients.
bool start_compositor(DisplayServer &server, const QString &name, const DesktopSettings &desktop)
{
    QStringList command{name, QStringLiteral("--headless"), QStringLiteral("--wayland")};
    for (QSize monitor : {desktop.screen, desktop.second})
        if (!monitor.isEmpty())
            command << QStringLiteral("--virtual-monitor")
                    << QStringLiteral("%1x%2").arg(monitor.width()).arg(monitor.height());
    command << QStringLiteral("--wayland-display=") + QString::fromLatin1(wayland_socket_name);
    const pid_t compositor = server.spawn(command, name);
    if (!compositor || !server.wait_for_socket(compositor, name))
        return false;
    // Its X display, once Xwayland runs, and the key to it.
    QString display;
    wait_for(
        [&] {
            display = QRegularExpression(QStringLiteral("Using public X11 display (:\\d+)"))
                          .match(server.log_text(name))
                          .captured(1);
            return !display.isEmpty() || !running(compositor);
        },
        20000);
    const QStringList keys =
        QDir(server.runtime_dir()).entryList({QStringLiteral(".mutter-Xwaylandauth.*")}, QDir::Files | QDir::Hidden);
    if (display.isEmpty() || keys.isEmpty()) {
        server.fail(name + QStringLiteral(" started no Xwayland (see %1)").arg(server.log_path(name)));
        return false;
    }
    qputenv("DISPLAY", display.toLatin1());
    qputenv("XAUTHORITY", QDir(server.runtime_dir()).filePath(keys.first()).toLocal8Bit());
    return true;
}

void start(DisplayServer &server, const DesktopSettings &desktop, bool shell)
{
    const QString name = shell ? QStringLiteral("gnome-shell") : QStringLiteral("mutter");
    if (!installed(server) || !start_services(server, shell) || !write_settings(server, desktop)
        || !start_compositor(server, name, desktop))
        return;
    // The program picks its platform for this desktop itself.
    qunsetenv("QT_QPA_PLATFORM");
    if (const QString told = laid_out_as_asked(desktop); !told.isEmpty()) {
        server.fail(name + QStringLiteral(" did not lay out the monitors as its monitors.xml asks: ") + told);
        return;
    }
    // GNOME's settings daemon tells X clients the scale, mutter's own frames
    // included: through XSETTINGS, and as their fonts' resolution, which Qt
    // scales its windows by.
    const pid_t xsettings = server.spawn({xsettings_daemon}, QStringLiteral("xsettings"));
    if (!xsettings)
        return;
    // Mutter tells X clients one scale: mutter 43 the primary monitor's,
    // mutter 48 (its X windows scaled natively) the largest. At a fractional
    // scale X windows are not scaled (the program is then a Wayland client):
    // any resolution told will do.
    const bool whole = whole_scales(desktop);
    QString dpi = QStringLiteral("Xft.dpi:");
    if (!wait_for(
            [&] {
                if (whole)
                    dpi = QStringLiteral("Xft.dpi:\t%1").arg(96 * scale_told_to_x_clients());
                return output_of({QStringLiteral("xrdb"), QStringLiteral("-query")}).contains(dpi)
                       || !running(xsettings);
            },
            10000))
        server.fail(QStringLiteral("gsd-xsettings did not set %1, the scale %2 tells X clients (see %3)")
                        .arg(dpi, name, server.log_path(QStringLiteral("xsettings"))));
    if (server.failure().isEmpty())
        wait_for_portal(server);
}

} // namespace

void start_mutter(DisplayServer &server, const DesktopSettings &desktop)
{
    start(server, desktop, false);
}

void start_gnome_shell(DisplayServer &server, const DesktopSettings &desktop)
{
    start(server, desktop, true);
}

// The PipeWire node the screen cast sends its frames to, once it has one.
class StreamWatch : public QObject {
    Q_OBJECT

public:
    uint node(int ms)
    {
        if (!node_) {
            QTimer::singleShot(ms, &loop_, &QEventLoop::quit);
            loop_.exec();
        }
        return node_;
    }

public slots:
    void added(uint node)
    {
        node_ = node;
        loop_.quit();
    }

private:
    QEventLoop loop_;
    uint node_ = 0;
};

namespace {

// What gnome-shell's panels leave of each monitor, as mutter tells X clients
// (for GTK's sake), in the layout's coordinates: the X screen is the layout,
// times the scale of X windows where mutter 48 scales them natively. Empty
// where not told.
std::vector<QRectF> work_areas(const Layout &layout)
{
    // Mutter alone, before any X window is managed, tells no current
    // workspace: the first.
    QString desktop = QRegularExpression(QStringLiteral("= (\\d+)"))
                          .match(output_of({QStringLiteral("xprop"), QStringLiteral("-root"),
                                            QStringLiteral("_NET_CURRENT_DESKTOP")}))
                          .captured(1);
    if (desktop.isEmpty())
        desktop = QStringLiteral("0");
    const QString told =
        output_of({QStringLiteral("xprop"), QStringLiteral("-root"), QStringLiteral("_GTK_WORKAREAS_D") + desktop});
    QList<int> numbers;
    for (auto it = QRegularExpression(QStringLiteral("\\b\\d+\\b")).globalMatch(told.section(QLatin1Char('='), 1));
         it.hasNext();)
        numbers << it.next().captured().toInt();
    QRectF bounds;
    for (const Layout::Logical &monitor : layout.logical)
        bounds |= layout.geometry(monitor);
    const int x_width = QRegularExpression(QStringLiteral("= (\\d+)"))
                            .match(output_of({QStringLiteral("xprop"), QStringLiteral("-root"),
                                              QStringLiteral("_NET_DESKTOP_GEOMETRY")}))
                            .captured(1)
                            .toInt();
    if (x_width <= 0 || bounds.isEmpty())
        return {};
    const double x_scale = x_width / bounds.width();
    std::vector<QRectF> areas;
    for (qsizetype i = 0; i + 3 < numbers.size(); i += 4)
        areas.emplace_back(numbers[i] / x_scale, numbers[i + 1] / x_scale, numbers[i + 2] / x_scale,
                           numbers[i + 3] / x_scale);
    return areas;
}

class Mutter : public Compositor {
public:
    explicit Mutter(const DesktopSettings &settings) : bus_(QDBusConnection::sessionBus()), settings_(settings)
    {
        start();
    }

    ~Mutter() override
    {
        if (!remote_path_.isEmpty())
            QDBusInterface(remote_service, remote_path_, remote_service + QStringLiteral(".Session"), bus_)
                .call(QStringLiteral("Stop"));
    }

    QString failure() const override { return failure_; }

    QImage picture() override { return picture_of(0); }

    void move_pointer(QPoint pixel) override { move_pointer_on(0, pixel); }

    // In mutter's layout coordinates: logical ones with scale-monitor-framebuffer
    // (a fractional scale, or any on Debian 13), else the monitors' own pixels.
    std::vector<ToldMonitor> monitors() override
    {
        const Layout layout = current_layout();
        const std::vector<QRectF> areas = work_areas(layout);
        std::vector<ToldMonitor> told;
        for (const Layout::Logical &monitor : layout.logical) {
            const QRectF geometry = layout.geometry(monitor);
            QRectF work_area;
            for (const QRectF &area : areas)
                if (geometry.contains(area))
                    work_area = area;
            // Its picture is its mode, whichever pixels the layout counts in.
            told.push_back({geometry, work_area, monitor.scale, monitor.mode});
        }
        return told;
    }

    // A frame of the monitor's screen cast; a busy machine now and then gets
    // none in one go (a 4K frame is taken and encoded on the same loaded
    // cores), so once more before the picture is given up.
    QImage picture_of(int monitor) override
    {
        if (monitor < 0 || monitor >= int(streams_.size()))
            return {};
        for (int attempt = 0; attempt < 2; ++attempt) {
            const QImage screen = one_picture(streams_[monitor].node);
            if (!screen.isNull())
                return screen;
        }
        return {};
    }

    void move_pointer_on(int monitor, QPoint pixel) override
    {
        // A monitor's stream counts in its own pixels, its picture's.
        if (monitor >= 0 && monitor < int(streams_.size()))
            session().call(QStringLiteral("NotifyPointerMotionAbsolute"), streams_[monitor].path, double(pixel.x()),
                           double(pixel.y()));
    }

    // The first monitor alone, as the display settings would leave it
    // (temporarily, so gnome-shell asks no one to keep it): mutter then lays
    // out one monitor, and its clients lose the other's output, as when a
    // cable is pulled. A virtual monitor itself cannot be taken away.
    bool unplug_second() override
    {
        const Layout layout = current_layout();
        if (settings_.second.isEmpty() || layout.logical.size() != 2)
            return false;
        const Layout::Logical &first = layout.logical.front();
        const QString config = QStringLiteral("[(%1, %2, %3, 0, true, [('%4', '%5', @a{sv} {})])]")
                                   .arg(first.at.x())
                                   .arg(first.at.y())
                                   .arg(first.scale)
                                   .arg(first.connector, first.mode_id);
        const QString applied =
            output_of(display_config(QStringLiteral("ApplyMonitorsConfig"))
                      << QString::number(layout.serial) << QStringLiteral("1") << config << QStringLiteral("{}"));
        if (applied.isNull()) {
            std::fprintf(stderr, "mutter did not apply %s\n", qPrintable(config));
            return false;
        }
        if (!wait_for([] { return current_layout().logical.size() == 1; }, 10000))
            return false;
        // Its stream sends no more frames.
        streams_.resize(1);
        return true;
    }

    void left_button(bool down) override
    {
        session().call(QStringLiteral("NotifyPointerButton"), 0x110, down); // BTN_LEFT
    }

    void key(int code, bool down) override
    {
        session().call(QStringLiteral("NotifyKeyboardKeycode"), quint32(code), down);
    }

private:
    static QImage one_picture(uint node)
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("screen.png"));
        QProcess gst;
        gst.start(QStringLiteral("gst-launch-1.0"),
                  {QStringLiteral("-q"), QStringLiteral("pipewiresrc"), QStringLiteral("path=%1").arg(node),
                   QStringLiteral("num-buffers=1"), QStringLiteral("!"), QStringLiteral("videoconvert"),
                   QStringLiteral("!"), QStringLiteral("pngenc"), QStringLiteral("!"), QStringLiteral("filesink"),
                   QStringLiteral("location=") + file});
        if (!gst.waitForFinished(20000)) {
            gst.kill();
            gst.waitForFinished();
            return {};
        }
        return QImage(file).convertToFormat(QImage::Format_RGB32);
    }

    static inline const QString remote_service = QStringLiteral("org.gnome.Mutter.RemoteDesktop");
    static inline const QString cast_service = QStringLiteral("org.gnome.Mutter.ScreenCast");

    QDBusInterface session()
    {
        return QDBusInterface(remote_service, remote_path_, remote_service + QStringLiteral(".Session"), bus_);
    }

    void start()
    {
        QDBusInterface remote(remote_service, QStringLiteral("/org/gnome/Mutter/RemoteDesktop"), remote_service, bus_);
        const QDBusReply<QDBusObjectPath> remote_session = remote.call(QStringLiteral("CreateSession"));
        if (!remote_session.isValid()) {
            failure_ = QStringLiteral("no remote desktop session: ") + remote_session.error().message();
            return;
        }
        remote_path_ = remote_session.value().path();
        const QString id = session().property("SessionId").toString();
        QDBusInterface cast(cast_service, QStringLiteral("/org/gnome/Mutter/ScreenCast"), cast_service, bus_);
        const QDBusReply<QDBusObjectPath> cast_session =
            cast.call(QStringLiteral("CreateSession"), QVariantMap{{QStringLiteral("remote-desktop-session-id"), id}});
        if (!cast_session.isValid()) {
            failure_ = QStringLiteral("no screen cast session: ") + cast_session.error().message();
            return;
        }
        QDBusInterface cast_of_session(cast_service, cast_session.value().path(),
                                       cast_service + QStringLiteral(".Session"), bus_);
        // A stream per monitor, each the pointer's coordinates on it too.
        std::vector<std::unique_ptr<StreamWatch>> watches;
        for (const QString &connector : connectors(settings_)) {
            const QDBusReply<QDBusObjectPath> stream = cast_of_session.call(
                QStringLiteral("RecordMonitor"), connector, QVariantMap{{QStringLiteral("cursor-mode"), 0u}});
            if (!stream.isValid()) {
                failure_ = QStringLiteral("no stream of %1: %2").arg(connector, stream.error().message());
                return;
            }
            streams_.push_back({stream.value().path(), 0});
            watches.push_back(std::make_unique<StreamWatch>());
            bus_.connect(cast_service, streams_.back().path, cast_service + QStringLiteral(".Stream"),
                         QStringLiteral("PipeWireStreamAdded"), watches.back().get(), SLOT(added(uint)));
        }
        session().call(QStringLiteral("Start"));
        for (size_t i = 0; i < streams_.size(); ++i) {
            streams_[i].node = watches[i]->node(10000);
            if (!streams_[i].node) {
                failure_ = QStringLiteral("the screen cast stream of %1 never reached PipeWire")
                               .arg(connectors(settings_)[int(i)]);
                return;
            }
        }
        leave_overview();
        // The first key can be lost while mutter makes its virtual keyboard.
        for (int i = 0; i < 2; ++i) {
            key(KEY_ESC, true);
            key(KEY_ESC, false);
            QThread::msleep(200);
        }
    }

    // gnome-shell starts in its overview, where windows show small. On a busy
    // machine its start-up animation comes seconds late, after any key sent
    // at once, so the overview is waited for and then left.
    void leave_overview()
    {
        QDBusInterface shell(QStringLiteral("org.gnome.Shell"), QStringLiteral("/org/gnome/Shell"),
                             QStringLiteral("org.gnome.Shell"), bus_);
        if (!shell.isValid()) // mutter alone
            return;
        const auto active = [&] { return shell.property("OverviewActive").toBool(); };
        if (!wait_for(active, 30000))
            return;
        shell.setProperty("OverviewActive", false);
        if (!wait_for([&] { return !active(); }, 10000))
            failure_ = QStringLiteral("gnome-shell did not leave its overview");
    }

    struct Stream {
        QString path;
        uint node = 0; // its PipeWire node
    };

    QDBusConnection bus_;
    DesktopSettings settings_;
    QString failure_, remote_path_;
    std::vector<Stream> streams_; // the first monitor's first
};

} // namespace

std::unique_ptr<Compositor> drive_mutter(const DisplayServer &, const DesktopSettings &settings)
{
    return std::make_unique<Mutter>(settings);
}

#include "mutter_desktop.moc"
