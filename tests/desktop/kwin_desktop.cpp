// KDE's compositor, headless: kwin_wayland on its virtual output, without
// Xwayland, on a private session bus, driven through its fake-input protocol
// and its ScreenShot2 API.
#include "compositor.h"
#include "display_server.h"
#include "fake-input-client-protocol.h"
#include "plasma-shell-client-protocol.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QCoreApplication>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>

using namespace desktop_process;

namespace {

const QString log_name = QStringLiteral("kwin");

// KWin 6 takes an output's scale from the settings it keeps, not from the
// command line (it would make it 1 for a screen of no known size).
QByteArray output_settings(QSize screen, double scale)
{
    const QJsonObject output{
        {QStringLiteral("connectorName"), QStringLiteral("Virtual-0")},
        {QStringLiteral("mode"), QJsonObject{{QStringLiteral("width"), screen.width()},
                                             {QStringLiteral("height"), screen.height()},
                                             {QStringLiteral("refreshRate"), 60000}}},
        {QStringLiteral("scale"), scale},
    };
    const QJsonObject setup{
        {QStringLiteral("lidClosed"), false},
        {QStringLiteral("outputs"),
         QJsonArray{
             QJsonObject{{QStringLiteral("enabled"), true},
                         {QStringLiteral("outputIndex"), 0},
                         {QStringLiteral("position"), QJsonObject{{QStringLiteral("x"), 0}, {QStringLiteral("y"), 0}}},
                         {QStringLiteral("priority"), 0}}}},
    };
    return QJsonDocument(QJsonArray{
                             QJsonObject{{QStringLiteral("name"), QStringLiteral("outputs")},
                                         {QStringLiteral("data"), QJsonArray{output}}},
                             QJsonObject{{QStringLiteral("name"), QStringLiteral("setups")},
                                         {QStringLiteral("data"), QJsonArray{setup}}},
                         })
        .toJson();
}

// What KWin's scripts send back over the bus: the one line each sends.
class ScriptReports : public QDBusVirtualObject {
public:
    QString last;

    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.member() != QLatin1String("report"))
            return false;
        last = message.arguments().value(0).toString();
        connection.send(message.createReply());
        return true;
    }
};

const QString reports_service = QStringLiteral("org.tonavelle.DesktopTests");
const QString reports_path = QStringLiteral("/reports");

// A KWin script telling every window it manages, bottom first, with its
// work area, as one line of JSON after the query's serial. KWin 5's scripts
// tell neither the content's rectangle nor the stacking order as a list:
// there a window's surface is its content (KWin draws the frame), and each
// window tells its place.
QByteArray windows_script(int serial)
{
    return QStringLiteral(R"(
const list = workspace.windowList ? workspace.windowList() : workspace.clientList();
const order = workspace.stackingOrder;
const rect = r => [r.x, r.y, r.width, r.height];
const told = list.map(w => ({
    caption: w.caption, pid: w.pid, frame: rect(w.frameGeometry), client: rect(w.clientGeometry || w.bufferGeometry),
    area: rect(workspace.clientArea(KWin.MaximizeArea, w)), active: w.active, minimized: w.minimized,
    stacking: order ? order.indexOf(w) : w.stackingOrder}));
told.sort((a, b) => a.stacking - b.stacking);
callDBus("%1", "%2", "%1", "report", "%3 " + JSON.stringify(told));
)")
        .arg(reports_service, reports_path)
        .arg(serial)
        .toUtf8();
}

QRectF rect_of(const QJsonValue &value)
{
    const QJsonArray r = value.toArray();
    return QRectF(r.at(0).toDouble(), r.at(1).toDouble(), r.at(2).toDouble(), r.at(3).toDouble());
}

} // namespace

void start_kwin(DisplayServer &server, const DesktopSettings &desktop)
{
    const QSize screen = desktop.screen;
    const double scale = desktop.scale;
    const QString installed = QStandardPaths::findExecutable(QStringLiteral("kwin_wayland"));
    if (installed.isEmpty()) {
        server.lacks(QStringLiteral("kwin_wayland is not installed"));
        return;
    }
    if (!server.start_session_bus())
        return;
    // The packaged program carries a file capability a container cannot grant
    // (its exec fails with EPERM); a copy has none. KWin's own Qt platform
    // plugin serves only a program named kwin_wayland.
    const QString program = server.runtime_dir() + QStringLiteral("/kwin_wayland");
    if (!QFile::copy(installed, program)) {
        server.fail(QStringLiteral("cannot copy %1 to %2").arg(installed, program));
        return;
    }
    const QString major = QRegularExpression(QStringLiteral("kwin (\\d+)\\."))
                              .match(output_of({program, QStringLiteral("--version")}))
                              .captured(1);
    if (major.isEmpty()) {
        server.fail(QStringLiteral("the copy of kwin_wayland does not run (%1 --version)").arg(program));
        return;
    }
    // Settings of its own, from their defaults but for the output's, in
    // folders that go with the runtime folder.
    const QString home = server.runtime_dir() + QStringLiteral("/kwin-home");
    QStringList command{QStringLiteral("env")};
    for (const QString &folder :
         {QStringLiteral("CONFIG"), QStringLiteral("DATA"), QStringLiteral("CACHE"), QStringLiteral("STATE")}) {
        const QString path = home + QChar('/') + folder.toLower();
        QDir().mkpath(path);
        command << QStringLiteral("XDG_%1_HOME=%2").arg(folder, path);
    }
    QFile outputs(home + QStringLiteral("/config/kwinoutputconfig.json"));
    if (!outputs.open(QIODevice::WriteOnly) || outputs.write(output_settings(screen, scale)) < 0) {
        server.fail(QStringLiteral("cannot write ") + outputs.fileName());
        return;
    }
    outputs.close();
    // Pictures and fake input for any program: KWin otherwise grants them only
    // to those its desktop files name. It multiplies the size by the scale.
    command << QStringLiteral("KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1")
            << QStringLiteral("KWIN_WAYLAND_NO_PERMISSION_CHECKS=1") << program << QStringLiteral("--virtual")
            << QStringLiteral("--width") << QString::number(qRound(screen.width() / scale))
            << QStringLiteral("--height") << QString::number(qRound(screen.height() / scale))
            << QStringLiteral("--scale") << QString::number(scale) << QStringLiteral("--socket")
            << QString::fromLatin1(wayland_socket_name) << QStringLiteral("--no-lockscreen");
    // A display of the machine's would be taken for one to draw in.
    qunsetenv("WAYLAND_DISPLAY");
    qunsetenv("DISPLAY");
    // As a Plasma session says.
    qputenv("XDG_CURRENT_DESKTOP", "KDE");
    qputenv("XDG_SESSION_TYPE", "wayland");
    const pid_t kwin = server.spawn(command, log_name);
    if (!kwin)
        return;
    // These for the program alone, which then takes Qt's KDE theme: KWin 6.3
    // given both crashes as it starts.
    qputenv("KDE_FULL_SESSION", "true");
    qputenv("KDE_SESSION_VERSION", major.toLatin1());
    // Qt's own choice on a Plasma session's environment, as the program's.
    if (server.wait_for_socket(kwin, log_name))
        qunsetenv("QT_QPA_PLATFORM");
}

namespace {

class Kwin : public Compositor {
public:
    Kwin(const DisplayServer &server, int panel) : bus_(QDBusConnection::sessionBus()), log_(server.log_path(log_name))
    {
        start();
        if (failure_.isEmpty() && panel > 0)
            add_panel(panel);
    }

    ~Kwin() override
    {
        if (buffer_)
            wl_buffer_destroy(buffer_);
        if (plasma_surface_)
            org_kde_plasma_surface_destroy(plasma_surface_);
        if (layer_surface_)
            zwlr_layer_surface_v1_destroy(layer_surface_);
        if (toplevel_)
            xdg_toplevel_destroy(toplevel_);
        if (xdg_surface_)
            xdg_surface_destroy(xdg_surface_);
        if (surface_)
            wl_surface_destroy(surface_);
        for (wl_proxy *global : {reinterpret_cast<wl_proxy *>(plasma_shell_),
                                 reinterpret_cast<wl_proxy *>(layer_shell_), reinterpret_cast<wl_proxy *>(wm_base_),
                                 reinterpret_cast<wl_proxy *>(shm_), reinterpret_cast<wl_proxy *>(compositor_)})
            if (global)
                wl_proxy_destroy(global);
        if (fake_input_)
            org_kde_kwin_fake_input_destroy(fake_input_);
        if (xdg_output_)
            zxdg_output_v1_destroy(xdg_output_);
        if (output_manager_)
            zxdg_output_manager_v1_destroy(output_manager_);
        if (output_)
            wl_output_destroy(output_);
        if (registry_)
            wl_registry_destroy(registry_);
        if (display_)
            wl_display_disconnect(display_);
    }

    QString failure() const override { return failure_; }
    bool unavailable() const override { return unavailable_; }
    bool takes_pictures() const override { return pictures_; }

    std::optional<std::vector<ToldWindow>> windows() override
    {
        const int serial = ++queries_;
        QFile script(QDir::temp().filePath(QStringLiteral("tonavelle-kwin-windows-%1.js").arg(getpid())));
        if (!script.open(QIODevice::WriteOnly) || script.write(windows_script(serial)) < 0)
            return std::nullopt;
        script.close();
        const QString name = QStringLiteral("tonavelle-windows");
        const auto scripting = [&](const QString &path, const QString &interface, const QString &method,
                                   const QVariantList &arguments) {
            QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), path, interface, method);
            call.setArguments(arguments);
            return bus_.call(call, QDBus::Block, 5000);
        };
        const QString manager = QStringLiteral("org.kde.kwin.Scripting");
        const QDBusMessage loaded =
            scripting(QStringLiteral("/Scripting"), manager, QStringLiteral("loadScript"), {script.fileName(), name});
        const int id = loaded.arguments().value(0).toInt();
        std::optional<std::vector<ToldWindow>> told;
        if (loaded.type() == QDBusMessage::ReplyMessage && id >= 0) {
            // KWin 6 names a script's object /Scripting/ScriptN, KWin 5 /N.
            const QString script_interface = QStringLiteral("org.kde.kwin.Script");
            if (scripting(QStringLiteral("/Scripting/Script%1").arg(id), script_interface, QStringLiteral("run"), {})
                    .type()
                != QDBusMessage::ReplyMessage)
                scripting(QStringLiteral("/%1").arg(id), script_interface, QStringLiteral("run"), {});
            const QString prefix = QString::number(serial) + QLatin1Char(' ');
            QDeadlineTimer deadline(5000);
            while (!reports_.last.startsWith(prefix) && !deadline.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (reports_.last.startsWith(prefix)) {
                told.emplace();
                const QJsonArray list = QJsonDocument::fromJson(reports_.last.mid(prefix.size()).toUtf8()).array();
                for (const QJsonValue &entry : list) {
                    const QJsonObject w = entry.toObject();
                    told->push_back(
                        {w.value(QStringLiteral("caption")).toString(),
                         qint64(w.value(QStringLiteral("pid")).toDouble()), rect_of(w.value(QStringLiteral("frame"))),
                         rect_of(w.value(QStringLiteral("client"))), rect_of(w.value(QStringLiteral("area"))),
                         w.value(QStringLiteral("active")).toBool(), w.value(QStringLiteral("minimized")).toBool(),
                         w.value(QStringLiteral("stacking")).toInt(-1)});
                }
            }
        }
        scripting(QStringLiteral("/Scripting"), manager, QStringLiteral("unloadScript"), {name});
        script.remove();
        return told;
    }

    QImage picture() override
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            picture_error_ = QStringLiteral("no pipe");
            return {};
        }
        QVariantMap results;
        {
            QDBusMessage call = QDBusMessage::createMethodCall(
                QStringLiteral("org.kde.KWin"), QStringLiteral("/org/kde/KWin/ScreenShot2"),
                QStringLiteral("org.kde.KWin.ScreenShot2"), QStringLiteral("CaptureActiveScreen"));
            // In device pixels (KWin gives logical ones unless told), and with
            // this process's windows, which newer KWins leave out unless told.
            call << QVariantMap{{QStringLiteral("native-resolution"), true},
                                {QStringLiteral("hide-caller-windows"), false}}
                 << QVariant::fromValue(QDBusUnixFileDescriptor(fds[1]));
            close(fds[1]);
            const QDBusMessage reply = bus_.call(call, QDBus::Block, 20000);
            if (reply.type() != QDBusMessage::ReplyMessage) {
                picture_error_ = reply.errorMessage();
                close(fds[0]);
                return {};
            }
            results = qdbus_cast<QVariantMap>(reply.arguments().value(0));
        }
        // KWin answers first, then writes the pixels from a thread of its own.
        const int width = results.value(QStringLiteral("width")).toInt();
        const int height = results.value(QStringLiteral("height")).toInt();
        const int stride = results.value(QStringLiteral("stride")).toInt();
        const auto format = QImage::Format(results.value(QStringLiteral("format")).toInt());
        QByteArray data(qsizetype(stride) * height, Qt::Uninitialized);
        qsizetype got = 0;
        pollfd ready{fds[0], POLLIN, 0};
        while (got < data.size() && poll(&ready, 1, 20000) > 0) {
            const ssize_t n = read(fds[0], data.data() + got, size_t(data.size() - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += n;
        }
        close(fds[0]);
        if (width <= 0 || height <= 0 || format == QImage::Format_Invalid || got < data.size()) {
            picture_error_ = QStringLiteral("%1x%2 pixels in format %3, %4 of %5 bytes")
                                 .arg(width)
                                 .arg(height)
                                 .arg(int(format))
                                 .arg(got)
                                 .arg(data.size());
            return {};
        }
        return QImage(reinterpret_cast<const uchar *>(data.constData()), width, height, stride, format)
            .convertToFormat(QImage::Format_RGB32);
    }

    void move_pointer(QPoint pixel) override
    {
        const double x = pixel.x() * double(logical_.width()) / device_.width();
        const double y = pixel.y() * double(logical_.height()) / device_.height();
        org_kde_kwin_fake_input_pointer_motion_absolute(fake_input_, wl_fixed_from_double(x), wl_fixed_from_double(y));
        sync();
    }

    void left_button(bool down) override
    {
        org_kde_kwin_fake_input_button(fake_input_, 0x110, // BTN_LEFT
                                       down ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
        sync();
    }

    void key(int code, bool down) override
    {
        org_kde_kwin_fake_input_keyboard_key(fake_input_, uint32_t(code),
                                             down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
        sync();
    }

private:
    // Once KWin has answered, it has handled the event and sent the window
    // what came of it.
    bool sync()
    {
        if (wl_display_roundtrip(display_) >= 0)
            return true;
        if (failure_.isEmpty())
            failure_ = QStringLiteral("the Wayland connection to kwin broke");
        return false;
    }

    void start()
    {
        display_ = wl_display_connect(nullptr);
        if (!display_) {
            failure_ = QStringLiteral("cannot connect to kwin's Wayland display");
            return;
        }
        registry_ = wl_display_get_registry(display_);
        wl_registry_add_listener(registry_, &registry_listener, this);
        if (!sync())
            return;
        if (!fake_input_) {
            failure_ = QStringLiteral("kwin keeps its org_kde_kwin_fake_input from this program, in spite of "
                                      "KWIN_WAYLAND_NO_PERMISSION_CHECKS (see %1)")
                           .arg(log_);
            return;
        }
        if (org_kde_kwin_fake_input_get_version(fake_input_) < ORG_KDE_KWIN_FAKE_INPUT_KEYBOARD_KEY_SINCE_VERSION) {
            failure_ = QStringLiteral("kwin's fake input has no keys (version %1)")
                           .arg(org_kde_kwin_fake_input_get_version(fake_input_));
            return;
        }
        if (!output_ || !output_manager_) {
            failure_ = QStringLiteral("kwin offers no output or no xdg_output");
            return;
        }
        if (!bus_.registerService(reports_service) || !bus_.registerVirtualObject(reports_path, &reports_)) {
            failure_ = QStringLiteral("cannot take %1 on the session bus for KWin's scripts").arg(reports_service);
            return;
        }
        org_kde_kwin_fake_input_authenticate(fake_input_, "tonavelle_desktop_tests",
                                             "the desktop tests click and press keys as a user would");
        xdg_output_ = zxdg_output_manager_v1_get_xdg_output(output_manager_, output_);
        zxdg_output_v1_add_listener(xdg_output_, &xdg_output_listener, this);
        if (!sync())
            return;
        if (device_.isEmpty() || logical_.isEmpty()) {
            failure_ = QStringLiteral("kwin told no size of its output");
            return;
        }
        // The screenshot effect offers its API once KWin composites with
        // OpenGL, and KWin says when it cannot.
        const QString no_opengl = QStringLiteral("Configured compositor not supported by Platform");
        wait_for([&] { return screenshot_api() || log_text().contains(no_opengl); }, 20000);
        // Without OpenGL (KWin 6 off a DRM device) it still manages the
        // windows and tells them through its scripts: they are judged so.
        if (!screenshot_api() && log_text().contains(no_opengl)) {
            pictures_ = false;
            if (!windows())
                failure_ = QStringLiteral("kwin composites without OpenGL, so takes no pictures, and its scripts "
                                          "tell no windows (see %1)")
                               .arg(log_);
            else if (log_text().contains(QStringLiteral("Could not locate decoration plugin"))) {
                failure_ = QStringLiteral("kwin has no window decorations: is kwin-style-breeze installed? (see %1)")
                               .arg(log_);
                unavailable_ = true;
            }
            return;
        }
        if (!screenshot_api()) {
            failure_ = QStringLiteral("kwin offers no org.kde.KWin.ScreenShot2 (see %1)").arg(log_);
            return;
        }
        const QImage trial = picture();
        if (trial.isNull()) {
            failure_ = QStringLiteral("kwin's ScreenShot2 gave no picture: ") + picture_error_;
        } else if (trial.size() != device_) {
            failure_ = QStringLiteral("kwin's ScreenShot2 gave %1x%2 pixels of a %3x%4 screen")
                           .arg(trial.width())
                           .arg(trial.height())
                           .arg(device_.width())
                           .arg(device_.height());
        } else if (log_text().contains(QStringLiteral("Could not locate decoration plugin"))) {
            // Said by now: KWin loads its effects after the window decorations.
            failure_ =
                QStringLiteral("kwin has no window decorations: is kwin-style-breeze installed? (see %1)").arg(log_);
            unavailable_ = true;
        }
    }

    // A panel along the output's bottom edge, `height` points high, as
    // Plasma's: a dock KWin keeps the windows' work area clear of.
    void add_panel(int height)
    {
        if (!compositor_ || !shm_ || (!layer_shell_ && (!wm_base_ || !plasma_shell_))) {
            failure_ = QStringLiteral("kwin offers no wl_compositor, wl_shm, and no layer shell nor xdg_wm_base and "
                                      "org_kde_plasma_shell");
            return;
        }
        surface_ = wl_compositor_create_surface(compositor_);
        if (layer_shell_) {
            add_layer_panel(height);
            return;
        }
        plasma_surface_ = org_kde_plasma_shell_get_surface(plasma_shell_, surface_);
        org_kde_plasma_surface_set_role(plasma_surface_, ORG_KDE_PLASMA_SURFACE_ROLE_PANEL);
        org_kde_plasma_surface_set_panel_behavior(plasma_surface_,
                                                  ORG_KDE_PLASMA_SURFACE_PANEL_BEHAVIOR_ALWAYS_VISIBLE);
        org_kde_plasma_surface_set_position(plasma_surface_, 0, logical_.height() - height);
        xdg_surface_ = xdg_wm_base_get_xdg_surface(wm_base_, surface_);
        xdg_surface_add_listener(xdg_surface_, &panel_surface_listener, this);
        toplevel_ = xdg_surface_get_toplevel(xdg_surface_);
        xdg_toplevel_set_title(toplevel_, "panel");
        show_panel(height);
    }

    // KWin 6.3 leaves a plasma-shell panel out of its work area, but keeps the
    // windows clear of a layer-shell surface's exclusive zone (KWin 5.27 too).
    void add_layer_panel(int height)
    {
        layer_surface_ = zwlr_layer_shell_v1_get_layer_surface(layer_shell_, surface_, output_,
                                                               ZWLR_LAYER_SHELL_V1_LAYER_TOP, "panel");
        zwlr_layer_surface_v1_add_listener(layer_surface_, &layer_surface_listener, this);
        zwlr_layer_surface_v1_set_size(layer_surface_, 0, uint32_t(height)); // the output's width
        zwlr_layer_surface_v1_set_anchor(layer_surface_, ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM
                                                             | ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT
                                                             | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
        zwlr_layer_surface_v1_set_exclusive_zone(layer_surface_, height);
        show_panel(height);
    }

    // Once KWin has configured the panel, its pixels, a plain dark grey, in
    // shared memory.
    void show_panel(int height)
    {
        wl_surface_commit(surface_);
        if (!sync() || !configured_) {
            failure_ = QStringLiteral("kwin did not configure the panel");
            return;
        }
        const int width = logical_.width();
        const int stride = width * 4;
        const int size = stride * height;
        const int memory = memfd_create("tonavelle-panel", MFD_CLOEXEC);
        if (memory < 0 || ftruncate(memory, size) != 0) {
            failure_ = QStringLiteral("no shared memory for the panel");
            if (memory >= 0)
                close(memory);
            return;
        }
        if (void *pixels = mmap(nullptr, size_t(size), PROT_WRITE, MAP_SHARED, memory, 0); pixels != MAP_FAILED) {
            std::fill_n(static_cast<uint32_t *>(pixels), size / 4, 0xff31363bu);
            munmap(pixels, size_t(size));
        }
        wl_shm_pool *pool = wl_shm_create_pool(shm_, memory, size);
        buffer_ = wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
        wl_shm_pool_destroy(pool);
        close(memory);
        wl_surface_attach(surface_, buffer_, 0, 0);
        wl_surface_damage(surface_, 0, 0, width, height);
        wl_surface_commit(surface_);
        sync();
    }

    bool screenshot_api()
    {
        QDBusMessage get =
            QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), QStringLiteral("/org/kde/KWin/ScreenShot2"),
                                           QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        get << QStringLiteral("org.kde.KWin.ScreenShot2") << QStringLiteral("Version");
        return bus_.call(get, QDBus::Block, 2000).type() == QDBusMessage::ReplyMessage;
    }

    QString log_text() const
    {
        QFile log(log_);
        return log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll()) : QString();
    }

    QDBusConnection bus_;
    const QString log_; // KWin's own, where it says what it cannot do
    QString failure_, picture_error_;
    bool unavailable_ = false;
    bool pictures_ = true;
    ScriptReports reports_;
    int queries_ = 0;
    wl_display *display_ = nullptr;
    wl_registry *registry_ = nullptr;
    org_kde_kwin_fake_input *fake_input_ = nullptr;
    wl_output *output_ = nullptr;
    zxdg_output_manager_v1 *output_manager_ = nullptr;
    zxdg_output_v1 *xdg_output_ = nullptr;
    // The output in device pixels, and in KWin's logical coordinates, which
    // its fake pointer moves in.
    QSize device_, logical_;
    // The panel, where one is asked for.
    wl_compositor *compositor_ = nullptr;
    wl_shm *shm_ = nullptr;
    xdg_wm_base *wm_base_ = nullptr;
    org_kde_plasma_shell *plasma_shell_ = nullptr;
    wl_surface *surface_ = nullptr;
    org_kde_plasma_surface *plasma_surface_ = nullptr;
    zwlr_layer_shell_v1 *layer_shell_ = nullptr;
    zwlr_layer_surface_v1 *layer_surface_ = nullptr;
    xdg_surface *xdg_surface_ = nullptr;
    xdg_toplevel *toplevel_ = nullptr;
    wl_buffer *buffer_ = nullptr;
    bool configured_ = false;

    static void global(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t version)
    {
        auto *self = static_cast<Kwin *>(data);
        const QByteArray which(interface);
        if (which == org_kde_kwin_fake_input_interface.name && !self->fake_input_) {
            // At most the version of the header, whose destroy request it sends.
            self->fake_input_ = static_cast<org_kde_kwin_fake_input *>(
                wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface,
                                 std::min(version, uint32_t(org_kde_kwin_fake_input_interface.version))));
        } else if (which == wl_output_interface.name && !self->output_) {
            self->output_ = static_cast<wl_output *>(wl_registry_bind(registry, name, &wl_output_interface, 2));
            wl_output_add_listener(self->output_, &output_listener, self);
        } else if (which == zxdg_output_manager_v1_interface.name && !self->output_manager_) {
            self->output_manager_ = static_cast<zxdg_output_manager_v1 *>(
                wl_registry_bind(registry, name, &zxdg_output_manager_v1_interface, 1));
        } else if (which == wl_compositor_interface.name && !self->compositor_) {
            self->compositor_ =
                static_cast<wl_compositor *>(wl_registry_bind(registry, name, &wl_compositor_interface, 1));
        } else if (which == wl_shm_interface.name && !self->shm_) {
            self->shm_ = static_cast<wl_shm *>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
        } else if (which == xdg_wm_base_interface.name && !self->wm_base_) {
            self->wm_base_ = static_cast<xdg_wm_base *>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
            xdg_wm_base_add_listener(self->wm_base_, &wm_base_listener, self);
        } else if (which == zwlr_layer_shell_v1_interface.name && !self->layer_shell_) {
            self->layer_shell_ =
                static_cast<zwlr_layer_shell_v1 *>(wl_registry_bind(registry, name, &zwlr_layer_shell_v1_interface, 1));
        } else if (which == org_kde_plasma_shell_interface.name && !self->plasma_shell_) {
            self->plasma_shell_ = static_cast<org_kde_plasma_shell *>(
                wl_registry_bind(registry, name, &org_kde_plasma_shell_interface, 1));
        }
    }

    static constexpr xdg_wm_base_listener wm_base_listener{
        .ping = [](void *, xdg_wm_base *base, uint32_t serial) { xdg_wm_base_pong(base, serial); },
    };
    static constexpr xdg_surface_listener panel_surface_listener{
        .configure =
            [](void *data, xdg_surface *surface, uint32_t serial) {
                xdg_surface_ack_configure(surface, serial);
                static_cast<Kwin *>(data)->configured_ = true;
            },
    };

    static constexpr zwlr_layer_surface_v1_listener layer_surface_listener{
        .configure =
            [](void *data, zwlr_layer_surface_v1 *surface, uint32_t serial, uint32_t, uint32_t) {
                zwlr_layer_surface_v1_ack_configure(surface, serial);
                static_cast<Kwin *>(data)->configured_ = true;
            },
        .closed = [](void *, zwlr_layer_surface_v1 *) {},
    };

    static constexpr wl_registry_listener registry_listener{
        .global = global,
        .global_remove = [](void *, wl_registry *, uint32_t) {},
    };
    static constexpr wl_output_listener output_listener{
        .geometry = [](void *, wl_output *, int32_t, int32_t, int32_t, int32_t, int32_t, const char *, const char *,
                       int32_t) {},
        .mode =
            [](void *data, wl_output *, uint32_t flags, int32_t width, int32_t height, int32_t) {
                if (flags & WL_OUTPUT_MODE_CURRENT)
                    static_cast<Kwin *>(data)->device_ = QSize(width, height);
            },
        .done = [](void *, wl_output *) {},
        .scale = [](void *, wl_output *, int32_t) {},
        .name = [](void *, wl_output *, const char *) {},
        .description = [](void *, wl_output *, const char *) {},
    };
    static constexpr zxdg_output_v1_listener xdg_output_listener{
        .logical_position = [](void *, zxdg_output_v1 *, int32_t, int32_t) {},
        .logical_size = [](void *data, zxdg_output_v1 *, int32_t width,
                           int32_t height) { static_cast<Kwin *>(data)->logical_ = QSize(width, height); },
        .done = [](void *, zxdg_output_v1 *) {},
        .name = [](void *, zxdg_output_v1 *, const char *) {},
        .description = [](void *, zxdg_output_v1 *, const char *) {},
    };
};

} // namespace

std::unique_ptr<Compositor> drive_kwin(const DisplayServer &server, const DesktopSettings &settings)
{
    return std::make_unique<Kwin>(server, settings.panels.bottom());
}
