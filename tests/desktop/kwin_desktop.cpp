// KDE's compositor, headless: kwin_wayland on its virtual output, without
// Xwayland, on a private session bus, driven through its fake-input protocol
// and its ScreenShot2 API.
#include "compositor.h"
#include "display_server.h"
#include "fake-input-client-protocol.h"
#include "kde-output-device-v2-client-protocol.h"
#include "kde-output-management-v2-client-protocol.h"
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
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QCoreApplication>
#include <QCryptographicHash>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <list>
#include <cerrno>

using namespace desktop_process;

namespace {

const QString log_name = QStringLiteral("kwin");

// The virtual outputs as KWin names them, the first first.
const QString first_output = QStringLiteral("Virtual-0");
const QString second_output = QStringLiteral("Virtual-1");

// An output's size, its scale and where it starts, in KWin's logical
// coordinates: the second right of the first, their tops level.
struct OutputSetting {
    QString name;
    QSize pixels;
    double scale;
    int x;
};

std::vector<OutputSetting> output_layout(const DesktopSettings &desktop)
{
    std::vector<OutputSetting> layout{{first_output, desktop.screen, desktop.scale, 0}};
    if (!desktop.second.isEmpty())
        layout.push_back(
            {second_output, desktop.second, desktop.second_scale, qRound(desktop.screen.width() / desktop.scale)});
    return layout;
}

// KWin 6 takes an output's scale from the settings it keeps, not from the
// command line (it would make it 1 for a screen of no known size).
QByteArray output_settings(const std::vector<OutputSetting> &layout)
{
    QJsonArray outputs, placed;
    for (const OutputSetting &output : layout) {
        outputs.append(QJsonObject{
            {QStringLiteral("connectorName"), output.name},
            {QStringLiteral("mode"), QJsonObject{{QStringLiteral("width"), output.pixels.width()},
                                                 {QStringLiteral("height"), output.pixels.height()},
                                                 {QStringLiteral("refreshRate"), 60000}}},
            {QStringLiteral("scale"), output.scale},
        });
        placed.append(QJsonObject{
            {QStringLiteral("enabled"), true},
            {QStringLiteral("outputIndex"), int(placed.size())},
            {QStringLiteral("position"), QJsonObject{{QStringLiteral("x"), output.x}, {QStringLiteral("y"), 0}}},
            {QStringLiteral("priority"), int(placed.size())}});
    }
    const QJsonObject setup{{QStringLiteral("lidClosed"), false}, {QStringLiteral("outputs"), placed}};
    return QJsonDocument(
               QJsonArray{
                   QJsonObject{{QStringLiteral("name"), QStringLiteral("outputs")}, {QStringLiteral("data"), outputs}},
                   QJsonObject{{QStringLiteral("name"), QStringLiteral("setups")},
                               {QStringLiteral("data"), QJsonArray{setup}}},
               })
        .toJson();
}

// KWin 5 lays its outputs out as KScreen's file for that set of outputs
// says, named by a hash of their names (the virtual ones have no EDID), and
// takes each one's scale from it; their size is the command line's.
std::pair<QString, QByteArray> kscreen_settings(const std::vector<OutputSetting> &layout)
{
    QStringList names;
    QJsonArray outputs;
    for (const OutputSetting &output : layout) {
        names << output.name;
        // Rotation 1 is none: left out, it reads as an unknown one.
        outputs.append(QJsonObject{
            {QStringLiteral("id"), output.name},
            {QStringLiteral("enabled"), true},
            {QStringLiteral("pos"), QJsonObject{{QStringLiteral("x"), output.x}, {QStringLiteral("y"), 0}}},
            {QStringLiteral("scale"), output.scale},
            {QStringLiteral("rotation"), 1},
            {QStringLiteral("metadata"), QJsonObject{{QStringLiteral("name"), output.name}}},
        });
    }
    names.sort();
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash(names.join(QString()).toLatin1(), QCryptographicHash::Md5).toHex());
    return {hash, QJsonDocument(outputs).toJson()};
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

// A KWin script's body, telling every window it manages, bottom first, with
// its work area. KWin 5's scripts tell neither the content's rectangle nor
// the stacking order as a list: there a window's surface is its content (it
// draws the frame itself), and each window tells its place.
const char *const windows_script = R"(
const list = workspace.windowList ? workspace.windowList() : workspace.clientList();
const order = workspace.stackingOrder;
const told = list.map(w => ({
    caption: w.caption, pid: w.pid, frame: rect(w.frameGeometry), client: rect(w.clientGeometry || w.bufferGeometry),
    area: rect(workspace.clientArea(KWin.MaximizeArea, w)), active: w.active, minimized: w.minimized,
    stacking: order ? order.indexOf(w) : w.stackingOrder}));
told.sort((a, b) => a.stacking - b.stacking);
)";

// Every screen of KWin's workspace and its work area: KWin 6 lists its
// outputs, KWin 5 numbers them.
const char *const screens_script = R"(
const told = [];
const count = workspace.screens ? workspace.screens.length : workspace.numScreens;
for (let i = 0; i < count; ++i) {
    const screen = workspace.screens ? workspace.screens[i] : i;
    told.push({geometry: rect(workspace.clientArea(KWin.FullScreenArea, screen, workspace.currentDesktop)),
               area: rect(workspace.clientArea(KWin.MaximizeArea, screen, workspace.currentDesktop))});
}
)";

// The script whose body makes `told`, sending it back as one line of JSON
// after the query's serial.
QByteArray script_telling(const char *body, int serial)
{
    return QStringLiteral(R"(
const rect = r => [r.x, r.y, r.width, r.height];
%4
callDBus("%1", "%2", "%1", "report", "%3 " + JSON.stringify(told));
)")
        .arg(reports_service, reports_path)
        .arg(serial)
        .arg(QString::fromUtf8(body))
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
    const std::vector<OutputSetting> layout = output_layout(desktop);
    const bool kwin5 = major.toInt() < 6;
    // Both KWin 5.27 and 6.3 give every virtual output the command line's
    // size, and no other mode to pick: a second output of another size
    // cannot be had.
    if (layout.size() > 1 && desktop.second != screen) {
        server.lacks(QStringLiteral("KWin makes its virtual outputs all of one size, not %1x%2 beside %3x%4")
                         .arg(desktop.second.width())
                         .arg(desktop.second.height())
                         .arg(screen.width())
                         .arg(screen.height()));
        return;
    }
    std::vector<std::pair<QString, QByteArray>> files{
        {home + QStringLiteral("/config/kwinoutputconfig.json"), output_settings(layout)}};
    if (kwin5 && layout.size() > 1) {
        const auto [name, text] = kscreen_settings(layout);
        files.emplace_back(home + QStringLiteral("/data/kscreen/") + name, text);
    }
    for (const auto &[path, text] : files) {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(text) < 0) {
            server.fail(QStringLiteral("cannot write ") + path);
            return;
        }
    }
    // Pictures and fake input for any program: KWin otherwise grants them only
    // to those its desktop files name. It multiplies the size by the scale.
    command << QStringLiteral("KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1")
            << QStringLiteral("KWIN_WAYLAND_NO_PERMISSION_CHECKS=1") << program << QStringLiteral("--virtual")
            << QStringLiteral("--width") << QString::number(qRound(screen.width() / scale))
            << QStringLiteral("--height") << QString::number(qRound(screen.height() / scale))
            << QStringLiteral("--scale") << QString::number(scale) << QStringLiteral("--output-count")
            << QString::number(layout.size()) << QStringLiteral("--socket") << QString::fromLatin1(wayland_socket_name)
            << QStringLiteral("--no-lockscreen");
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
        if (failure_.isEmpty() && laid_out().size() > 1) {
            add_backdrop(*laid_out()[1]);
            // KWin opens windows on the output the pointer is on, and starts
            // it amid the whole layout, which can be the second's.
            move_pointer_on(0, QPoint(device_.width() / 2, device_.height() / 2));
        }
    }

    ~Kwin() override
    {
        if (backdrop_)
            zwlr_layer_surface_v1_destroy(backdrop_);
        if (backdrop_surface_)
            wl_surface_destroy(backdrop_surface_);
        if (backdrop_buffer_)
            wl_buffer_destroy(backdrop_buffer_);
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
        for (Output &output : outputs_)
            output.release();
        for (const OutputDevice &device : devices_)
            kde_output_device_v2_destroy(device.device);
        if (output_management_)
            kde_output_management_v2_destroy(output_management_);
        if (output_manager_)
            zxdg_output_manager_v1_destroy(output_manager_);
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
        const std::optional<QJsonArray> list = ask_kwin(windows_script);
        if (!list)
            return std::nullopt;
        std::vector<ToldWindow> told;
        for (const QJsonValue &entry : *list) {
            const QJsonObject w = entry.toObject();
            told.push_back(
                {w.value(QStringLiteral("caption")).toString(), qint64(w.value(QStringLiteral("pid")).toDouble()),
                 rect_of(w.value(QStringLiteral("frame"))), rect_of(w.value(QStringLiteral("client"))),
                 rect_of(w.value(QStringLiteral("area"))), w.value(QStringLiteral("active")).toBool(),
                 w.value(QStringLiteral("minimized")).toBool(), w.value(QStringLiteral("stacking")).toInt(-1)});
        }
        return told;
    }

    // The outputs as told on the Wayland connection, with each one's work
    // area as KWin's scripts tell it, matched by its geometry.
    std::vector<ToldMonitor> monitors() override
    {
        if (!sync())
            return {};
        const std::optional<QJsonArray> areas = ask_kwin(screens_script);
        std::vector<ToldMonitor> told;
        for (const Output *output : laid_out()) {
            ToldMonitor monitor{
                output->geometry(), {}, double(output->device.width()) / output->logical.width(), output->device};
            for (const QJsonValue &screen : areas.value_or(QJsonArray()))
                if (rect_of(screen.toObject().value(QStringLiteral("geometry"))) == monitor.geometry)
                    monitor.work_area = rect_of(screen.toObject().value(QStringLiteral("area")));
            told.push_back(monitor);
        }
        return told;
    }

    QImage picture() override { return picture_of(0); }

    QImage picture_of(int monitor) override
    {
        const std::vector<const Output *> outputs = laid_out();
        if (monitor < 0 || size_t(monitor) >= outputs.size()) {
            picture_error_ = QStringLiteral("no monitor %1").arg(monitor);
            return {};
        }
        return capture(outputs[size_t(monitor)]->name);
    }

    void move_pointer(QPoint pixel) override { move_pointer_on(0, pixel); }

    // Fake input moves the pointer in KWin's global logical coordinates.
    void move_pointer_on(int monitor, QPoint pixel) override
    {
        const std::vector<const Output *> outputs = laid_out();
        if (monitor < 0 || size_t(monitor) >= outputs.size())
            return;
        const Output &output = *outputs[size_t(monitor)];
        const double x = output.position.x() + pixel.x() * double(output.logical.width()) / output.device.width();
        const double y = output.position.y() + pixel.y() * double(output.logical.height()) / output.device.height();
        org_kde_kwin_fake_input_pointer_motion_absolute(fake_input_, wl_fixed_from_double(x), wl_fixed_from_double(y));
        sync();
    }

    // The second output disabled through KWin's output management, as
    // System Settings does: KWin then takes it out of its workspace as it
    // does an output unplugged, moving its windows off it, and withdraws its
    // wl_output, which the program's Qt sees go as a monitor pulled out.
    bool unplug_second() override
    {
        const std::vector<const Output *> outputs = laid_out();
        if (outputs.size() < 2 || !output_management_)
            return false;
        const QString name = outputs[1]->name;
        const auto device =
            std::find_if(devices_.begin(), devices_.end(), [&](const OutputDevice &d) { return d.name == name; });
        if (device == devices_.end())
            return false;
        int outcome = 0; // 1 applied, -1 failed
        kde_output_configuration_v2 *change = kde_output_management_v2_create_configuration(output_management_);
        kde_output_configuration_v2_add_listener(change, &configuration_listener, &outcome);
        kde_output_configuration_v2_enable(change, device->device, 0);
        kde_output_configuration_v2_apply(change);
        QDeadlineTimer deadline(10000);
        while (outcome == 0 && !deadline.hasExpired() && sync())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        kde_output_configuration_v2_destroy(change);
        if (outcome != 1)
            return false;
        // Done once its wl_output is gone and KWin's workspace has one screen.
        const auto gone = [&] {
            const std::vector<const Output *> now = laid_out();
            const std::optional<QJsonArray> screens = ask_kwin(screens_script);
            return now.size() == 1 && now[0]->name != name && screens && screens->size() == 1;
        };
        while (!gone()) {
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        return true;
    }

    // An output's picture, by its name, through ScreenShot2.
    QImage capture(const QString &output)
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
                QStringLiteral("org.kde.KWin.ScreenShot2"), QStringLiteral("CaptureScreen"));
            // In device pixels (KWin gives logical ones unless told), and with
            // this process's windows, which newer KWins leave out unless told.
            call << output
                 << QVariantMap{{QStringLiteral("native-resolution"), true},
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
    // A wl_output, and where KWin lays it out, as its xdg_output tells.
    struct Output {
        uint32_t global = 0;
        wl_output *output = nullptr;
        zxdg_output_v1 *xdg = nullptr;
        QString name;
        QPoint position;
        QSize device, logical; // in device pixels, and KWin's logical coordinates
        QRectF geometry() const { return QRectF(position, logical); }
        void release()
        {
            if (xdg)
                zxdg_output_v1_destroy(xdg);
            if (output)
                wl_output_destroy(output);
        }
    };
    // An output as KWin's output management knows it, by its name.
    struct OutputDevice {
        uint32_t global = 0;
        kde_output_device_v2 *device = nullptr;
        QString name;
    };

    // The outputs told, left to right.
    std::vector<const Output *> laid_out() const
    {
        std::vector<const Output *> told;
        for (const Output &output : outputs_)
            if (!output.logical.isEmpty() && !output.device.isEmpty())
                told.push_back(&output);
        std::sort(told.begin(), told.end(), [](const Output *a, const Output *b) {
            return std::pair(a->position.x(), a->position.y()) < std::pair(b->position.x(), b->position.y());
        });
        return told;
    }

    void follow(Output &output)
    {
        if (output.xdg || !output_manager_)
            return;
        output.xdg = zxdg_output_manager_v1_get_xdg_output(output_manager_, output.output);
        zxdg_output_v1_add_listener(output.xdg, &xdg_output_listener, &output);
    }

    // What a script of KWin's tells: the JSON array its body makes.
    std::optional<QJsonArray> ask_kwin(const char *body)
    {
        const int serial = ++queries_;
        QFile script(QDir::temp().filePath(QStringLiteral("tonavelle-kwin-script-%1.js").arg(getpid())));
        if (!script.open(QIODevice::WriteOnly) || script.write(script_telling(body, serial)) < 0)
            return std::nullopt;
        script.close();
        const QString name = QStringLiteral("tonavelle-query");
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
        std::optional<QJsonArray> told;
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
            if (reports_.last.startsWith(prefix))
                told = QJsonDocument::fromJson(reports_.last.mid(prefix.size()).toUtf8()).array();
        }
        scripting(QStringLiteral("/Scripting"), manager, QStringLiteral("unloadScript"), {name});
        script.remove();
        return told;
    }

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
        if (outputs_.empty() || !output_manager_) {
            failure_ = QStringLiteral("kwin offers no output or no xdg_output");
            return;
        }
        if (!bus_.registerService(reports_service) || !bus_.registerVirtualObject(reports_path, &reports_)) {
            failure_ = QStringLiteral("cannot take %1 on the session bus for KWin's scripts").arg(reports_service);
            return;
        }
        org_kde_kwin_fake_input_authenticate(fake_input_, "tonavelle_desktop_tests",
                                             "the desktop tests click and press keys as a user would");
        for (Output &output : outputs_)
            follow(output);
        if (!sync())
            return;
        if (laid_out().size() != outputs_.size()) {
            failure_ = QStringLiteral("kwin told no size of an output");
            return;
        }
        const Output &first = *laid_out().front();
        device_ = first.device;
        logical_ = first.logical;
        output_ = first.output;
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
        buffer_ = solid_buffer(QSize(width, height), 0xff31363bu);
        if (!buffer_) {
            failure_ = QStringLiteral("no shared memory for the panel");
            return;
        }
        wl_surface_attach(surface_, buffer_, 0, 0);
        wl_surface_damage(surface_, 0, 0, width, height);
        wl_surface_commit(surface_);
        sync();
    }

    // Pixels of one colour in shared memory, or nullptr.
    wl_buffer *solid_buffer(QSize size, uint32_t colour)
    {
        const int stride = size.width() * 4;
        const int bytes = stride * size.height();
        const int memory = memfd_create("tonavelle-surface", MFD_CLOEXEC);
        if (memory < 0 || ftruncate(memory, bytes) != 0) {
            if (memory >= 0)
                close(memory);
            return nullptr;
        }
        if (void *pixels = mmap(nullptr, size_t(bytes), PROT_WRITE, MAP_SHARED, memory, 0); pixels != MAP_FAILED) {
            std::fill_n(static_cast<uint32_t *>(pixels), bytes / 4, colour);
            munmap(pixels, size_t(bytes));
        }
        wl_shm_pool *pool = wl_shm_create_pool(shm_, memory, bytes);
        wl_buffer *buffer =
            wl_shm_pool_create_buffer(pool, 0, size.width(), size.height(), stride, WL_SHM_FORMAT_XRGB8888);
        wl_shm_pool_destroy(pool);
        close(memory);
        return buffer;
    }

    // KWin 5.27 never paints the bare background of an output right of the
    // first again once a window has moved over it, so its picture keeps a
    // trail of the window; a black backdrop there, in the background layer
    // as Plasma's wallpaper is, gets painted over where a window was.
    void add_backdrop(const Output &output)
    {
        if (!compositor_ || !shm_ || !layer_shell_)
            return;
        backdrop_surface_ = wl_compositor_create_surface(compositor_);
        backdrop_ = zwlr_layer_shell_v1_get_layer_surface(layer_shell_, backdrop_surface_, output.output,
                                                          ZWLR_LAYER_SHELL_V1_LAYER_BACKGROUND, "backdrop");
        zwlr_layer_surface_v1_add_listener(backdrop_, &backdrop_listener, &backdrop_size_);
        zwlr_layer_surface_v1_set_anchor(backdrop_,
                                         ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM
                                             | ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
        zwlr_layer_surface_v1_set_exclusive_zone(backdrop_, -1); // under any panel too
        wl_surface_commit(backdrop_surface_);
        if (!sync() || backdrop_size_.isEmpty())
            return;
        backdrop_buffer_ = solid_buffer(backdrop_size_, 0xff000000u);
        if (!backdrop_buffer_)
            return;
        wl_surface_attach(backdrop_surface_, backdrop_buffer_, 0, 0);
        wl_surface_damage(backdrop_surface_, 0, 0, backdrop_size_.width(), backdrop_size_.height());
        wl_surface_commit(backdrop_surface_);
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
    zxdg_output_manager_v1 *output_manager_ = nullptr;
    // In the order KWin offers them; a list whose elements stay put, as
    // their listeners hold them.
    std::list<Output> outputs_;
    kde_output_management_v2 *output_management_ = nullptr;
    std::list<OutputDevice> devices_;
    // The first output as it starts, which the panel is on: in device pixels,
    // and in KWin's logical coordinates, which its fake pointer moves in.
    wl_output *output_ = nullptr;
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
    // The second output's backdrop, of the size KWin gives it.
    wl_surface *backdrop_surface_ = nullptr;
    zwlr_layer_surface_v1 *backdrop_ = nullptr;
    wl_buffer *backdrop_buffer_ = nullptr;
    QSize backdrop_size_;

    static void global(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t version)
    {
        auto *self = static_cast<Kwin *>(data);
        const QByteArray which(interface);
        if (which == org_kde_kwin_fake_input_interface.name && !self->fake_input_) {
            // At most the version of the header, whose destroy request it sends.
            self->fake_input_ = static_cast<org_kde_kwin_fake_input *>(
                wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface,
                                 std::min(version, uint32_t(org_kde_kwin_fake_input_interface.version))));
        } else if (which == wl_output_interface.name) {
            Output &output = self->outputs_.emplace_back();
            output.global = name;
            output.output = static_cast<wl_output *>(wl_registry_bind(registry, name, &wl_output_interface, 2));
            wl_output_add_listener(output.output, &output_listener, &output);
            self->follow(output);
        } else if (which == zxdg_output_manager_v1_interface.name && !self->output_manager_) {
            // Version 2 tells each output's name.
            self->output_manager_ = static_cast<zxdg_output_manager_v1 *>(
                wl_registry_bind(registry, name, &zxdg_output_manager_v1_interface, std::min(version, 3u)));
        } else if (which == kde_output_device_v2_interface.name) {
            // Version 2 tells its name; no later events are listened to.
            auto *device = static_cast<kde_output_device_v2 *>(
                wl_registry_bind(registry, name, &kde_output_device_v2_interface, std::min(version, 2u)));
            self->devices_.push_back({name, device, {}});
            kde_output_device_v2_add_listener(device, &output_device_listener, &self->devices_.back().name);
        } else if (which == kde_output_management_v2_interface.name && !self->output_management_) {
            self->output_management_ = static_cast<kde_output_management_v2 *>(
                wl_registry_bind(registry, name, &kde_output_management_v2_interface, 1));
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

    // An output withdrawn, as KWin does one it disables.
    static void global_remove(void *data, wl_registry *, uint32_t name)
    {
        auto *self = static_cast<Kwin *>(data);
        self->outputs_.remove_if([&](Output &output) {
            if (output.global != name)
                return false;
            output.release();
            return true;
        });
        self->devices_.remove_if([&](const OutputDevice &device) {
            if (device.global != name)
                return false;
            kde_output_device_v2_destroy(device.device);
            return true;
        });
    }

    static constexpr zwlr_layer_surface_v1_listener backdrop_listener{
        .configure =
            [](void *data, zwlr_layer_surface_v1 *surface, uint32_t serial, uint32_t width, uint32_t height) {
                zwlr_layer_surface_v1_ack_configure(surface, serial);
                *static_cast<QSize *>(data) = QSize(int(width), int(height));
            },
        .closed = [](void *, zwlr_layer_surface_v1 *) {},
    };

    static constexpr wl_registry_listener registry_listener{
        .global = global,
        .global_remove = global_remove,
    };
    static constexpr wl_output_listener output_listener{
        .geometry = [](void *, wl_output *, int32_t, int32_t, int32_t, int32_t, int32_t, const char *, const char *,
                       int32_t) {},
        .mode =
            [](void *data, wl_output *, uint32_t flags, int32_t width, int32_t height, int32_t) {
                if (flags & WL_OUTPUT_MODE_CURRENT)
                    static_cast<Output *>(data)->device = QSize(width, height);
            },
        .done = [](void *, wl_output *) {},
        .scale = [](void *, wl_output *, int32_t) {},
        .name = [](void *, wl_output *, const char *) {},
        .description = [](void *, wl_output *, const char *) {},
    };
    static constexpr zxdg_output_v1_listener xdg_output_listener{
        .logical_position = [](void *data, zxdg_output_v1 *, int32_t x,
                               int32_t y) { static_cast<Output *>(data)->position = QPoint(x, y); },
        .logical_size = [](void *data, zxdg_output_v1 *, int32_t width,
                           int32_t height) { static_cast<Output *>(data)->logical = QSize(width, height); },
        .done = [](void *, zxdg_output_v1 *) {},
        .name = [](void *data, zxdg_output_v1 *,
                   const char *name) { static_cast<Output *>(data)->name = QString::fromUtf8(name); },
        .description = [](void *, zxdg_output_v1 *, const char *) {},
    };
    // Of an output device, its name alone.
    static constexpr kde_output_device_v2_listener output_device_listener{
        .geometry = [](void *, kde_output_device_v2 *, int32_t, int32_t, int32_t, int32_t, int32_t, const char *,
                       const char *, int32_t) {},
        .current_mode = [](void *, kde_output_device_v2 *, kde_output_device_mode_v2 *) {},
        .mode = [](void *, kde_output_device_v2 *, kde_output_device_mode_v2 *) {},
        .done = [](void *, kde_output_device_v2 *) {},
        .scale = [](void *, kde_output_device_v2 *, wl_fixed_t) {},
        .edid = [](void *, kde_output_device_v2 *, const char *) {},
        .enabled = [](void *, kde_output_device_v2 *, int32_t) {},
        .uuid = [](void *, kde_output_device_v2 *, const char *) {},
        .serial_number = [](void *, kde_output_device_v2 *, const char *) {},
        .eisa_id = [](void *, kde_output_device_v2 *, const char *) {},
        .capabilities = [](void *, kde_output_device_v2 *, uint32_t) {},
        .overscan = [](void *, kde_output_device_v2 *, uint32_t) {},
        .vrr_policy = [](void *, kde_output_device_v2 *, uint32_t) {},
        .rgb_range = [](void *, kde_output_device_v2 *, uint32_t) {},
        .name = [](void *data, kde_output_device_v2 *,
                   const char *name) { *static_cast<QString *>(data) = QString::fromUtf8(name); },
    };
    static constexpr kde_output_configuration_v2_listener configuration_listener{
        .applied = [](void *data, kde_output_configuration_v2 *) { *static_cast<int *>(data) = 1; },
        .failed = [](void *data, kde_output_configuration_v2 *) { *static_cast<int *>(data) = -1; },
    };
};

} // namespace

std::unique_ptr<Compositor> drive_kwin(const DisplayServer &server, const DesktopSettings &settings)
{
    return std::make_unique<Kwin>(server, settings.panels.bottom());
}
