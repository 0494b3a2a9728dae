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
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cmath>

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

// Whether the monitor runs at the scale its settings gave, as mutter says once
// its display settings answer.
bool monitor_at(double scale)
{
    double taken = 0;
    wait_for(
        [&] {
            const auto logical =
                QRegularExpression(QStringLiteral("\\(-?\\d+, -?\\d+, ([\\d.]+), uint32 \\d+, (true|false), \\["))
                    .match(output_of(display_config(QStringLiteral("GetCurrentState"))));
            taken = logical.captured(1).toDouble();
            return logical.hasMatch();
        },
        20000);
    return qFuzzyCompare(taken, scale);
}

// A fractional scale is one a user turns on in GNOME's settings, and X
// windows are not scaled at one.
bool whole_scale(double scale)
{
    return std::abs(scale - std::round(scale)) < 1e-3;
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
    const QSize screen = desktop.screen;
    const double scale = desktop.scale;
    // The monitor at its scale from the start, as a user's saved display
    // settings give it: mutter frames X windows at the scale it started with.
    const QString config = QDir(server.runtime_dir()).filePath(QStringLiteral("config"));
    QDir().mkpath(config);
    QFile monitors(config + QStringLiteral("/monitors.xml"));
    if (!monitors.open(QIODevice::WriteOnly)
        || monitors.write(QStringLiteral("<monitors version=\"2\"><configuration><logicalmonitor><x>0</x><y>0</y>"
                                         "<scale>%1</scale><primary>yes</primary><monitor><monitorspec>"
                                         "<connector>Meta-0</connector><vendor>MetaVendor</vendor>"
                                         "<product>MetaVirtualMonitor</product><serial>0x00</serial></monitorspec>"
                                         "<mode><width>%2</width><height>%3</height><rate>60.000</rate></mode>"
                                         "</monitor></logicalmonitor></configuration></monitors>\n")
                              .arg(scale)
                              .arg(screen.width())
                              .arg(screen.height())
                              .toLatin1())
               < 0) {
        server.fail(QStringLiteral("cannot write the monitors' settings"));
        return false;
    }
    monitors.close();
    // No banner over the windows (gnome-shell tells a root session it is
    // one); a fractional scale is one a user turns on in GNOME's settings.
    QDir().mkpath(config + QStringLiteral("/glib-2.0/settings"));
    QFile keyfile(config + QStringLiteral("/glib-2.0/settings/keyfile"));
    const bool whole = whole_scale(scale);
    QByteArray settings = "[org/gnome/desktop/notifications]\nshow-banners=false\n";
    if (!whole)
        settings += "[org/gnome/mutter]\nexperimental-features=['scale-monitor-framebuffer']\n";
    if (!keyfile.open(QIODevice::WriteOnly) || keyfile.write(settings) < 0) {
        server.fail(QStringLiteral("cannot write the desktop's settings"));
        return false;
    }
    keyfile.close();
    qputenv("XDG_CONFIG_HOME", config.toLocal8Bit());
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
bool start_compositor(DisplayServer &server, const QString &name, QSize screen)
{
    const pid_t compositor = server.spawn(
        {name, QStringLiteral("--headless"), QStringLiteral("--wayland"), QStringLiteral("--virtual-monitor"),
         QStringLiteral("%1x%2").arg(screen.width()).arg(screen.height()),
         QStringLiteral("--wayland-display=") + QString::fromLatin1(wayland_socket_name)},
        name);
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
        || !start_compositor(server, name, desktop.screen))
        return;
    const double scale = desktop.scale;
    const bool whole = whole_scale(scale);
    // The program picks its platform for this desktop itself.
    qunsetenv("QT_QPA_PLATFORM");
    if (!monitor_at(scale)) {
        server.fail(name + QStringLiteral(" did not take the scale %1 from its monitors.xml").arg(scale));
        return;
    }
    // GNOME's settings daemon tells X clients the scale, mutter's own frames
    // included: through XSETTINGS, and as their fonts' resolution, which Qt
    // scales its windows by.
    const pid_t xsettings = server.spawn({xsettings_daemon}, QStringLiteral("xsettings"));
    if (!xsettings)
        return;
    // At a fractional scale X windows are not scaled (the program is then a
    // Wayland client): any resolution told will do.
    const QString dpi = whole ? QStringLiteral("Xft.dpi:\t%1").arg(int(96 * scale)) : QStringLiteral("Xft.dpi:");
    if (!wait_for(
            [&] {
                return output_of({QStringLiteral("xrdb"), QStringLiteral("-query")}).contains(dpi)
                       || !running(xsettings);
            },
            10000))
        server.fail(QStringLiteral("gsd-xsettings did not set %1 (see %2)")
                        .arg(dpi, server.log_path(QStringLiteral("xsettings"))));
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

class Mutter : public Compositor {
public:
    Mutter() : bus_(QDBusConnection::sessionBus()) { start(); }

    ~Mutter() override
    {
        if (!remote_path_.isEmpty())
            QDBusInterface(remote_service, remote_path_, remote_service + QStringLiteral(".Session"), bus_)
                .call(QStringLiteral("Stop"));
    }

    QString failure() const override { return failure_; }

    // A frame of the screen cast; a busy machine now and then gets none in
    // one go (a 4K frame is taken and encoded on the same loaded cores), so
    // once more before the picture is given up.
    QImage picture() override
    {
        for (int attempt = 0; attempt < 2; ++attempt) {
            const QImage screen = one_picture();
            if (!screen.isNull())
                return screen;
        }
        return {};
    }

    void move_pointer(QPoint pixel) override
    {
        // The monitor's stream counts in its own pixels, the picture's.
        session().call(QStringLiteral("NotifyPointerMotionAbsolute"), stream_path_, double(pixel.x()),
                       double(pixel.y()));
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
    QImage one_picture()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("screen.png"));
        QProcess gst;
        gst.start(QStringLiteral("gst-launch-1.0"),
                  {QStringLiteral("-q"), QStringLiteral("pipewiresrc"), QStringLiteral("path=%1").arg(node_),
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
        const QDBusReply<QDBusObjectPath> stream = cast_of_session.call(
            QStringLiteral("RecordMonitor"), QString(), QVariantMap{{QStringLiteral("cursor-mode"), 0u}});
        if (!stream.isValid()) {
            failure_ = QStringLiteral("no monitor stream: ") + stream.error().message();
            return;
        }
        stream_path_ = stream.value().path();
        StreamWatch watch;
        bus_.connect(cast_service, stream_path_, cast_service + QStringLiteral(".Stream"),
                     QStringLiteral("PipeWireStreamAdded"), &watch, SLOT(added(uint)));
        session().call(QStringLiteral("Start"));
        node_ = watch.node(10000);
        if (!node_)
            failure_ = QStringLiteral("the screen cast stream never reached PipeWire");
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

    QDBusConnection bus_;
    QString failure_, remote_path_, stream_path_;
    uint node_ = 0;
};

} // namespace

std::unique_ptr<Compositor> drive_mutter(const DisplayServer &, const DesktopSettings &)
{
    return std::make_unique<Mutter>();
}

#include "mutter_desktop.moc"
