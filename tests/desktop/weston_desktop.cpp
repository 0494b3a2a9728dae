// weston on its headless back-end: a Wayland compositor with nothing of a
// desktop's beside it, which the tests do not drive.
#include "display_server.h"

void start_weston(DisplayServer &server, const DesktopSettings &settings)
{
    server.make_runtime_dir();
    const pid_t weston =
        server.spawn({QStringLiteral("weston"), QStringLiteral("--backend=headless-backend.so"),
                      QStringLiteral("--socket=") + QString::fromLatin1(wayland_socket_name),
                      QStringLiteral("--idle-time=0"), QStringLiteral("--width=%1").arg(settings.screen.width()),
                      QStringLiteral("--height=%1").arg(settings.screen.height())},
                     QStringLiteral("weston"));
    if (weston)
        server.wait_for_socket(weston, QStringLiteral("weston"));
}
