/*
 * Picks the back end by exact, case-sensitive name: "PulseAudio" gives SdlDriver.
 */
#include "sound/back_end.h"

BackEnd back_end_for(const QByteArray &driver)
{
    if (driver.isEmpty() || driver == "pulseaudio" || driver == "pulse" || driver == "pipewire")
        return BackEnd::ServerElseCard;
    return BackEnd::SdlDriver;
}
