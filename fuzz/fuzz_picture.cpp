// Feeds arbitrary bytes to the picture decoders, then decodes their pixels.
// Nothing is skipped: a header may claim any size, and the decoder must bound it.
#include "media/bmp.h"
#include "media/jpeg.h"
#include "media/error.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        if (const auto picture = FUZZ_DECODER(bytes))
            picture->decode();
    } catch (const MediaError &) {}
    return 0;
}
