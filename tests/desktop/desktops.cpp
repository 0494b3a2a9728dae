/*
 * A fixed table ties each desktop's name to the function that starts it, an optional driver and
 * the traits that tell the desktops apart. The row a run puts in its settings is the one whose
 * start function the DisplayServer constructor calls.
 */
#include "desktops.h"

#include "compositor.h"

void start_openbox(DisplayServer &, const DesktopSettings &);
void start_xorg(DisplayServer &, const DesktopSettings &);
void start_weston(DisplayServer &, const DesktopSettings &);
void start_mutter(DisplayServer &, const DesktopSettings &);
void start_gnome_shell(DisplayServer &, const DesktopSettings &);
void start_kwin(DisplayServer &, const DesktopSettings &);

namespace {

// clang-format off
const DesktopKind kinds[] = {
    // name         start              drive         told by X   scales output  GNOME
    {"x11",         start_openbox,     nullptr,      true,       false,         false}, // openbox on Xvfb
    {"xorg",        start_xorg,        drive_xorg,   true,       false,         false}, // openbox on Xorg's outputs
    {"wayland",     start_weston,      nullptr,      false,      false,         false}, // weston
    {"mutter",      start_mutter,      drive_mutter, false,      true,          true},
    {"gnome-shell", start_gnome_shell, drive_mutter, false,      true,          true},
    {"kwin",        start_kwin,        drive_kwin,   false,      true,          false},
};
// clang-format on

} // namespace

std::span<const DesktopKind> desktop_kinds()
{
    return kinds;
}

// The result points into the static table, so it stays valid for the whole program and nobody
// frees it. The whole name must match, case included: "gnome" finds no row, "gnome-shell" does.
const DesktopKind *desktop_kind(std::string_view name)
{
    for (const DesktopKind &kind : kinds)
        if (name == kind.name)
            return &kind;
    return nullptr;
}
