#pragma once

#include <QByteArray>

// Where the notes go: the desktop's sound server, or SDL's default device
// where none answers (a bare card); or the SDL driver the user named.
enum class BackEnd { ServerElseCard, SdlDriver };

// From the value of SDL_AUDIODRIVER (empty when unset): one of SDL's own
// drivers (alsa, disk, dummy...) sends the sound there; naming the server's,
// or nothing, changes nothing.
BackEnd back_end_for(const QByteArray &sdl_audiodriver);
