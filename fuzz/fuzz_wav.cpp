// Feeds arbitrary bytes to the recording decoder, converting to the outputs' rate.
#include "media/wav.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    decode_wav(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)), 44100);
    return 0;
}
