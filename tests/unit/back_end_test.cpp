#include "sound/back_end.h"

#include <gtest/gtest.h>

// What SDL_AUDIODRIVER does, as the README tells the user: one of SDL's own
// drivers takes the notes even where a server runs; the server's own names,
// or nothing, leave them with the server (or the card where none answers).
TEST(BackEnd, TheUsersDriverDecides)
{
    const struct {
        const char *driver;
        BackEnd expected;
    } cases[] = {
        {"", BackEnd::ServerElseCard},      {"pulseaudio", BackEnd::ServerElseCard},
        {"pulse", BackEnd::ServerElseCard}, {"pipewire", BackEnd::ServerElseCard},
        {"alsa", BackEnd::SdlDriver},       {"disk", BackEnd::SdlDriver},
        {"dummy", BackEnd::SdlDriver},      {"no-such-driver", BackEnd::SdlDriver},
    };
    for (const auto &c : cases)
        EXPECT_EQ(back_end_for(c.driver), c.expected) << '"' << c.driver << '"';
}
