// Writes one small valid file of each kind, as the fuzzers' starting points.
//   make_seeds <folder>   (makes bmp/, jpeg/, rtf/ and wav/ inside it)
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cmath>

int main(int argc, char **argv)
{
    // Set before the application is built, because Qt picks its platform plugin then; no display
    // is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2)
        return 2;
    const QDir out(QString::fromLocal8Bit(argv[1]));
    for (const char *kind : {"bmp", "jpeg", "rtf", "wav"})
        out.mkpath(kind);

    QImage image(24, 16, QImage::Format_RGB32);
    image.fill(Qt::white);
    // The temporary painter ends with this statement, so nothing is still painting on the image
    // when it is saved.
    QPainter(&image).fillRect(4, 4, 10, 6, Qt::darkGreen);
    // The first failed write skips the rest, and ok carries the failure on to exit code 1.
    bool ok = image.save(out.filePath("bmp/rgb.bmp"), "BMP")
              && image.convertToFormat(QImage::Format_Indexed8).save(out.filePath("bmp/indexed.bmp"), "BMP")
              && image.convertToFormat(QImage::Format_Mono).save(out.filePath("bmp/mono.bmp"), "BMP")
              && image.save(out.filePath("jpeg/colour.jpg"), "JPG", 80)
              && image.convertToFormat(QImage::Format_Grayscale8).save(out.filePath("jpeg/grey.jpg"), "JPG", 80);

    QFile rtf(out.filePath("rtf/text.rtf"));
    ok = ok && rtf.open(QIODevice::WriteOnly)
         && rtf.write("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red0\\green0\\blue255;}"
                      "{\\*\\generator x;}\\pard\\qc\\b\\fs32 Titre\\b0\\par\\pard\\li720\\fi-360"
                      "{\\pntext\\'b7\\tab}\\cf1 Cl\\'e9 \\u233? \\i fin\\line suite\\tab x\\par}") > 0;
    rtf.close();

    // The explicit length of 44 keeps the embedded zero bytes; read as a C string, the header
    // would end after RIFF. Both size fields stay zero until the samples exist.
    QByteArray wav("RIFF\0\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x44\xac\0\0\x88\x58\x01\0\x02\0\x10\0data\0\0\0\0", 44);
    QByteArray samples;
    for (int i = 0; i < 400; ++i) {
        const auto s = qint16(8000 * std::sin(i * 0.06));
        // Low byte first, as WAV stores samples: -2 is 0xFFFE and goes out as FE FF.
        samples.append(char(s & 0xFF)).append(char((s >> 8) & 0xFF));
    }
    const auto put32 = [&](int at, quint32 v) {
        for (int i = 0; i < 4; ++i)
            wav[at + i] = char((v >> (8 * i)) & 0xFF);
    };
    // The RIFF size leaves out the first 8 bytes: 36 of header plus 400 samples of 2 bytes gives
    // 836.
    put32(4, quint32(36 + samples.size()));
    put32(40, quint32(samples.size()));
    QFile wav_file(out.filePath("wav/tone.wav"));
    ok = ok && wav_file.open(QIODevice::WriteOnly) && wav_file.write(wav + samples) > 0;
    return ok ? 0 : 1;
}
