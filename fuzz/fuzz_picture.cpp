// Feeds arbitrary bytes to the picture decoders, then decodes their pixels.
#include "media/bmp.h"
#include "media/jpeg.h"
#include "shell/failure.h"


#include <cstdint>

namespace {

// Headers may promise any size; the harness skips pictures too large to hold
// in the fuzzer's memory limit, which says nothing about the decoders.
constexpr qint64 max_pixels = 4096 * 4096;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        const auto picture = FUZZ_DECODER(bytes);
        if (picture && qint64(picture->size().width()) * picture->size().height() <= max_pixels)
            picture->decode();
    } catch (const MediaError &) {
    }
    return 0;
}
