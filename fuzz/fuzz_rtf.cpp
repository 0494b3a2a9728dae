// Feeds arbitrary bytes to the explanation-text readers.
#include "media/rtf.h"

#include <QTextDocument>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QTextDocument document;
    // Plain text is tried only on input that read_rtf turns down, so one such input exercises both
    // readers.
    if (!read_rtf(bytes, document))
        read_plain_text(bytes);
    return 0;
}
