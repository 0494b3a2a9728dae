// Feeds arbitrary bytes to the recording decoder, converting to the device format.
#include "media/wav.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    SDL_AudioSpec device{};
    device.freq = 44100;
    device.format = AUDIO_S16SYS;
    device.channels = 1;
    decode_wav(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)), device);
    return 0;
}
