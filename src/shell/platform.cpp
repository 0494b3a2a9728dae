#include "shell/platform.h"

#include <QByteArrayList>
#include <QtGlobal>

#include <dlfcn.h>

#include <cstdio>
#include <cstring>

namespace {

bool on_gnome(const QByteArray &current_desktop)
{
    for (const QByteArray &name : current_desktop.split(':'))
        if (name.compare("GNOME", Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool qt_before_6_8(const DesktopSession &session)
{
    return session.qt_major < 6 || (session.qt_major == 6 && session.qt_minor < 8);
}

// Whether mutter draws its monitors at logical, possibly fractional, scales: its
// "scale-monitor-framebuffer" feature, read through GIO when the desktop has it.
// Loaded by name, so the program needs no GIO where no GNOME runs.
bool gnome_fractional_scaling()
{
    void *gio = dlopen("libgio-2.0.so.0", RTLD_LAZY | RTLD_LOCAL);
    if (!gio)
        return false;
    using SourceDefault = void *(*)();
    using Lookup = void *(*)(void *, const char *, int);
    using New = void *(*)(void *, void *, const char *);
    using GetStrv = char **(*)(void *, const char *);
    using Free = void (*)(void *);
    using FreeStrv = void (*)(char **);
    const auto source_default = reinterpret_cast<SourceDefault>(dlsym(gio, "g_settings_schema_source_get_default"));
    const auto lookup = reinterpret_cast<Lookup>(dlsym(gio, "g_settings_schema_source_lookup"));
    const auto settings_new = reinterpret_cast<New>(dlsym(gio, "g_settings_new_full"));
    const auto get_strv = reinterpret_cast<GetStrv>(dlsym(gio, "g_settings_get_strv"));
    const auto schema_unref = reinterpret_cast<Free>(dlsym(gio, "g_settings_schema_unref"));
    const auto object_unref = reinterpret_cast<Free>(dlsym(gio, "g_object_unref"));
    const auto strfreev = reinterpret_cast<FreeStrv>(dlsym(gio, "g_strfreev"));
    bool fractional = false;
    void *source = source_default && lookup && settings_new && get_strv && schema_unref && object_unref && strfreev
                       ? source_default()
                       : nullptr;
    // Looked up first: GIO aborts the program on a schema it does not know.
    if (void *schema = source ? lookup(source, "org.gnome.mutter", 1) : nullptr) {
        void *settings = settings_new(schema, nullptr, nullptr);
        char **features = get_strv(settings, "experimental-features");
        for (char **f = features; f && *f; ++f)
            fractional = fractional || std::strcmp(*f, "scale-monitor-framebuffer") == 0;
        strfreev(features);
        object_unref(settings);
        schema_unref(schema);
    }
    // GIO stays loaded: its types cannot be unregistered.
    return fractional;
}

} // namespace

QString platform_for(const DesktopSession &session)
{
    if (session.platform_named || !session.wayland || !session.x_display || !on_gnome(session.current_desktop)
        || !qt_before_6_8(session) || session.fractional_scaling)
        return {};
    return QStringLiteral("xcb");
}

DesktopSession current_session()
{
    DesktopSession session;
    session.platform_named = !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
    session.wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    session.x_display = !qEnvironmentVariableIsEmpty("DISPLAY");
    session.current_desktop = qgetenv("XDG_CURRENT_DESKTOP");
    std::sscanf(qVersion(), "%d.%d", &session.qt_major, &session.qt_minor);
    // Read only where it decides something.
    DesktopSession whole = session;
    if (!platform_for(whole).isEmpty())
        session.fractional_scaling = gnome_fractional_scaling();
    return session;
}

PlatformArguments::PlatformArguments(char *program, const DesktopSession &session)
    : name_("tonavelle"), option_("-platform"), platform_(platform_for(session).toLatin1())
{
    values_.push_back(program ? program : name_.data()); // started with no argv[0]
    if (!platform_.isEmpty()) {
        values_.push_back(option_.data());
        values_.push_back(platform_.data());
    }
    count_ = int(values_.size());
    values_.push_back(nullptr);
}
