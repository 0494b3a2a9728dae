// Which Qt platform the program asks for, desktop by desktop.
#include "shell/platform.h"

#include <gtest/gtest.h>

namespace {

// Most rows change one condition of the first, so a row that expects "" shows that this condition
// alone withdraws "xcb". The desktop field is only the label printed with a failure.
struct Case {
    const char *desktop;
    const char *current_desktop;
    // The major version is fixed at 6 in the loop, so 4 and 8 stand for Qt 6.4 and 6.8; no row
    // pins where between them the answer changes.
    int qt_minor;
    bool platform_named, wayland, x_display;
    const char *platform; // "" for Qt's own choice
};

// clang-format off
constexpr Case cases[] = {
    // GNOME 43 on Wayland with Qt 6.4, at any scale: through Xwayland, where GNOME frames and ties the windows.
    {"GNOME 43, whole scale",               "GNOME",             4, false, true,  true, "xcb"},
    {"Ubuntu's GNOME session",              "ubuntu:GNOME",      4, false, true,  true, "xcb"},
    {"a GNOME flavour in lower case",       "gnome-classic:gnome", 4, false, true, true, "xcb"},
    {"GNOME without Xwayland",              "GNOME",             4, false, true,  false, ""},
    {"GNOME on X11",                        "GNOME",             4, false, false, true, ""},
    {"GNOME 48 with Qt 6.8",                "GNOME",             8, false, true,  true, ""},
    {"the user named a platform",           "GNOME",             4, true,  true,  true, ""},
    {"Plasma 5.27",                         "KDE",               4, false, true,  true, ""},
    {"no desktop named",                    "",                  4, false, true,  true, ""},
    {"a desktop whose name holds GNOME",    "NotGNOME",          4, false, true,  true, ""},
};
// clang-format on

TEST(Platform, ChosenForEachDesktop)
{
    for (const Case &c : cases) {
        SCOPED_TRACE(c.desktop);
        DesktopSession session;
        session.current_desktop = c.current_desktop;
        session.qt_major = 6;
        session.qt_minor = c.qt_minor;
        session.platform_named = c.platform_named;
        session.wayland = c.wayland;
        session.x_display = c.x_display;
        // Compared as std::string, so by content; a null QString and an empty one both match "".
        EXPECT_EQ(platform_for(session).toStdString(), c.platform);
    }
}

// Checks the argument list in the shape of main's argc and argv: three entries when a platform is
// chosen, one when none is, with a null pointer after the last that count() leaves out.
TEST(Platform, TheApplicationGetsOnlyTheProgramNameAndTheChosenPlatform)
{
    char program[] = "tonavelle";
    DesktopSession gnome;
    gnome.current_desktop = "GNOME";
    gnome.qt_major = 6;
    gnome.qt_minor = 4;
    // Both flags are needed: the table above expects no platform for GNOME when either is false.
    gnome.wayland = gnome.x_display = true;
    PlatformArguments on_gnome(program, gnome);
    // An assertion that stops the test, since a shorter list would make the reads below run past
    // its end.
    ASSERT_EQ(on_gnome.count(), 3);
    EXPECT_STREQ(on_gnome.values()[0], "tonavelle");
    EXPECT_STREQ(on_gnome.values()[1], "-platform");
    EXPECT_STREQ(on_gnome.values()[2], "xcb");
    EXPECT_EQ(on_gnome.values()[3], nullptr);

    PlatformArguments elsewhere(nullptr, DesktopSession{});
    ASSERT_EQ(elsewhere.count(), 1);
    EXPECT_NE(elsewhere.values()[0], nullptr); // Qt needs a name, even without argv[0]
    EXPECT_EQ(elsewhere.values()[1], nullptr);
}

} // namespace

// Any one of the three flags is enough to start; a message is expected only when all are false.
TEST(Platform, OnlyASessionWithNoDisplayAtAllIsTurnedAway)
{
    // clang-format off
    const struct { const char *session; bool platform_named, wayland, x_display, turned_away; } cases[] = {
        {"X11",                      false, false, true,  false},
        {"Wayland alone",            false, true,  false, false},
        {"a platform named by hand", true,  false, false, false},
        {"nothing at all",           false, false, false, true},
    };
    // clang-format on
    for (const auto &c : cases) {
        SCOPED_TRACE(c.session);
        DesktopSession session;
        session.platform_named = c.platform_named;
        session.wayland = c.wayland;
        session.x_display = c.x_display;
        // Only whether there is a message is checked, so its wording can change freely.
        EXPECT_EQ(!no_display_message(session).isEmpty(), c.turned_away);
    }
}
