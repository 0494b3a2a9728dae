#include "media/jpeg.h"

#include "media/error.h"

#include <cstdio>
#include <csetjmp>
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

namespace {

// The text of a libjpeg failure, by its message number.
QString jpeg_error_text(int message_number)
{
    return QStringLiteral("Erreur JPEG #%1").arg(message_number);
}

// libjpeg reports errors through a callback that must not return; we jump back
// to the setjmp of the call in progress.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf resume;
    int first_warning = 0;
};

[[noreturn]] void on_error(j_common_ptr cinfo)
{
    auto *manager = reinterpret_cast<ErrorManager *>(cinfo->err);
    std::longjmp(manager->resume, 1);
}

void on_message(j_common_ptr cinfo, int level)
{
    auto *manager = reinterpret_cast<ErrorManager *>(cinfo->err);
    if (level < 0 && manager->first_warning == 0)
        manager->first_warning = cinfo->err->msg_code;
}

// A progressive picture may hold any number of scans, each a pass over the
// whole picture: past this many, decoding stops as for a picture in error.
constexpr int most_scans = 100;

void on_progress(j_common_ptr cinfo)
{
    if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > most_scans) {
        cinfo->err->msg_code = JERR_BAD_PROGRESSION;
        cinfo->err->error_exit(cinfo);
    }
}

// One decompressor over the file's bytes, destroyed on every path out.
class Decompressor {
public:
    Decompressor()
    {
        cinfo.err = jpeg_std_error(&errors.base);
        errors.base.error_exit = on_error;
        errors.base.emit_message = on_message;
        jpeg_create_decompress(&cinfo);
        progress.progress_monitor = on_progress;
        cinfo.progress = &progress;
    }
    ~Decompressor() { jpeg_destroy_decompress(&cinfo); }
    Decompressor(const Decompressor &) = delete;
    Decompressor &operator=(const Decompressor &) = delete;

    int message_code() const { return cinfo.err->msg_code; }

    jpeg_decompress_struct cinfo{};
    ErrorManager errors{};
    jpeg_progress_mgr progress{};
};

bool is_adobe_cmyk(J_COLOR_SPACE space)
{
    return space == JCS_CMYK || space == JCS_YCCK;
}

class JpegPicture final : public Picture {
public:
    JpegPicture(QByteArray bytes, QSize size) : bytes_(std::move(bytes)), size_(size) {}

    QSize size() const override { return size_; }

    Pixels decode() const override
    {
        QImage image(size_, QImage::Format_RGBX8888);
        if (image.isNull()) // too large to hold in memory
            return {image, jpeg_error_text(JERR_OUT_OF_MEMORY)};
        image.fill(Qt::black);
        Decompressor d;
        // Rows decoded before a failure stay in the image.
        if (setjmp(d.errors.resume))
            return {image, jpeg_error_text(d.message_code())};
        jpeg_mem_src(&d.cinfo, reinterpret_cast<const unsigned char *>(bytes_.constData()),
                     static_cast<unsigned long>(bytes_.size()));
        jpeg_read_header(&d.cinfo, TRUE);
        const bool cmyk = is_adobe_cmyk(d.cinfo.jpeg_color_space);
        d.cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBX;
        jpeg_start_decompress(&d.cinfo);
        while (d.cinfo.output_scanline < d.cinfo.output_height && int(d.cinfo.output_scanline) < image.height()) {
            JSAMPROW row = image.scanLine(int(d.cinfo.output_scanline));
            jpeg_read_scanlines(&d.cinfo, &row, 1);
            if (cmyk)
                cmyk_to_rgbx(row, image.width());
        }
        jpeg_finish_decompress(&d.cinfo);
        if (d.errors.first_warning != 0)
            return {image, jpeg_error_text(d.errors.first_warning)};
        return {image, {}};
    }

private:
    // Adobe writes CMYK inverted; a pixel's four bytes become RGBX in place.
    static void cmyk_to_rgbx(unsigned char *row, int width)
    {
        for (int x = 0; x < width; ++x) {
            unsigned char *p = row + 4 * x;
            const int k = p[3];
            p[0] = static_cast<unsigned char>(p[0] * k / 255);
            p[1] = static_cast<unsigned char>(p[1] * k / 255);
            p[2] = static_cast<unsigned char>(p[2] * k / 255);
            p[3] = 255;
        }
    }

    QByteArray bytes_;
    QSize size_;
};

} // namespace

std::shared_ptr<const Picture> read_jpeg(QByteArray bytes)
{
    QSize size;
    {
        Decompressor d;
        if (setjmp(d.errors.resume))
            throw MediaError(jpeg_error_text(d.message_code()));
        jpeg_mem_src(&d.cinfo, reinterpret_cast<const unsigned char *>(bytes.constData()),
                     static_cast<unsigned long>(bytes.size()));
        jpeg_read_header(&d.cinfo, TRUE);
        jpeg_calc_output_dimensions(&d.cinfo);
        // Refused before anything is allocated for its pixels.
        if (qint64(d.cinfo.output_width) * d.cinfo.output_height > largest_picture_pixels)
            throw MediaError(jpeg_error_text(JERR_IMAGE_TOO_BIG));
        size = QSize(int(d.cinfo.output_width), int(d.cinfo.output_height));
    }
    return std::make_shared<JpegPicture>(std::move(bytes), size);
}
