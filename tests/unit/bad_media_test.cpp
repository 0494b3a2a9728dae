// Every media file the program reads, replaced by what a user's disk may hold
// instead: each case gives its French message (or none where the file is still
// usable), nothing crashes, and memory stays bounded: a decoder refuses a
// header's huge claims before it allocates. (A hang fails by ctest's timeout.)
#include "shell/controls.h"
#include "shell/assets.h"
#include "shell/picture_control.h"
#include "sound/player.h"
#include "pcm_wav.h"
#include "support.h"
#include "ui_U_jouer1.h"
#include "window_fixture.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QTextEdit>

#include <jpeglib.h>
#include <jerror.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

enum class Kind { Bmp, Jpeg, Rtf, Wav };

// The suffix alone decides, the comparison is case-sensitive, and any name without one of the
// first three suffixes counts as a sound.
Kind kind_of(const QString &name)
{
    if (name.endsWith(".bmp"))
        return Kind::Bmp;
    if (name.endsWith(".jpg"))
        return Kind::Jpeg;
    if (name.endsWith(".rtf"))
        return Kind::Rtf;
    return Kind::Wav;
}

QByteArray original(const QString &name)
{
    QFile file(QStringLiteral(TONAVELLE_MEDIA_DIR "/") + name);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// The seed makes the bytes the same on each run, so a variant gives the same message every time. n
// must be at least 1, because the first byte is overwritten below.
QByteArray random_bytes(qsizetype n, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray b(n, '\0');
    for (char &c : b)
        c = char(random.bounded(256));
    b[0] = 'x'; // no format's magic
    return b;
}

// Writes the low `size` bytes of value, least significant first, as BMP and WAV headers store
// numbers: 44100 (0xAC44) in four bytes becomes 44 AC 00 00. A negative number cast to quint64
// keeps its two's complement form, so -50 is stored as CE FF FF FF. The array must already reach
// at + size.
void put(QByteArray &b, qsizetype at, quint64 value, int size)
{
    for (int i = 0; i < size; ++i)
        b[at + i] = char((value >> (8 * i)) & 0xFF);
}

// What the user is told, as the failure box words it.
struct Told {
    QStringList messages;
    bool painted_failure = false;
};

QString cannot_open(const QString &path)
{
    return "Impossible d'ouvrir le fichier " + path + ".";
}

QString device(DeviceError code)
{
    return with_full_stop(device_error_text(code));
}

// The numbers are libjpeg's own message codes from jerror.h, so the tests name the constant and
// never write the digits.
QString jpeg(int code)
{
    return QString("Erreur JPEG #%1.").arg(code);
}

// Reads the file through the program's own loader for its kind, as the
// windows do, painting a picture once as the window would.
QStringList load(const QString &path)
{
    // It must exist before anything is loaded and stay until after the painting, because a picture
    // can load without complaint and fail only when it is painted.
    FailureRecorder failures;
    switch (kind_of(path)) {
    case Kind::Bmp:
    case Kind::Jpeg: {
        PictureControl control;
        control.resize(400, 400);
        run_guarded([&] { load_picture(control, path); });
        // Grabbing renders the widget without showing it, which forces the paint. A JPEG cut in
        // half has a complete header, so its JWRN_JPEG_EOF is expected from this step and not from
        // load_picture.
        control.grab();
        process_events_for(5);
        break;
    }
    case Kind::Rtf: {
        QTextEdit box; // as wide as the exercise window's
        box.resize(989, 270);
        run_guarded([&] { load_explanation_text(box, path); });
        break;
    }
    case Kind::Wav: {
        MediaPlayer player;
        player.FileName = path;
        // Stop comes straight after Play because only the messages matter here; the sound need not
        // be heard to its end.
        run_guarded([&] {
            player.Open();
            player.Play();
            player.Stop();
        });
        process_events_for(5);
        break;
    }
    }
    return failures.messages;
}

// A variant of a file: how to make it in place of the file, and what each kind
// says of it. An empty message: the file loads, shown or played as it is.
struct Variant {
    const char *name;
    // Receives a path where nothing exists yet, since several variants create a folder, a pipe or
    // a link there. `good` is the real file's content, for the variants that cut or extend it.
    std::function<void(const QString &path, const QByteArray &good)> make;
    // Takes the path as well as the kind because the cannot-open message names the file, and the
    // path is known only once the test has its folder.
    std::function<QString(Kind, const QString &path)> told;
};

// Returns nothing because the ASSERT macros need a void function. They leave this function only: a
// failed write is recorded as a test failure, and the caller carries on.
void write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The message for a file that cannot be read at all, by kind.
QString unreadable(Kind kind, const QString &path)
{
    return kind == Kind::Wav ? device(DeviceError::FileUnreadable) : cannot_open(path);
}

// Only a sound tells a missing file from an unreadable one; the other kinds use the same sentence
// for both.
QString missing(Kind kind, const QString &path)
{
    return kind == Kind::Wav ? device(DeviceError::FileNotFound) : cannot_open(path);
}

const std::vector<Variant> &generic_variants()
{
    // clang-format off
    static const std::vector<Variant> variants = {
        {"empty", [](const QString &p, const QByteArray &) { write(p, {}); },
         [](Kind k, const QString &) {
             switch (k) {
             case Kind::Bmp: return QString(); // an empty picture, by the rule for 0 bytes
             case Kind::Jpeg: return jpeg(JERR_INPUT_EMPTY);
             case Kind::Rtf: return QString(); // an empty text
             case Kind::Wav: return device(DeviceError::FormatNotPlayable);
             }
             return QString();
         }},
        {"cut to 13 bytes", [](const QString &p, const QByteArray &g) { write(p, g.left(13)); },
         [](Kind k, const QString &) {
             // Thirteen bytes is one short of a bitmap's 14-byte file header, and one past the 12
             // bytes that open a RIFF file, so no format chunk is left. The JPEG keeps its start
             // marker but has no frame, hence JERR_NO_IMAGE where random bytes give JERR_NO_SOI.
             switch (k) {
             case Kind::Bmp: return QString("Erreur de lecture du flux.");
             case Kind::Jpeg: return jpeg(JERR_NO_IMAGE);
             case Kind::Rtf: return QString(); // what there is of the text
             case Kind::Wav: return device(DeviceError::FormatNotPlayable);
             }
             return QString();
         }},
        {"cut to 60 bytes", [](const QString &p, const QByteArray &g) { write(p, g.left(60)); },
         [](Kind k, const QString &) {
             // Sixty bytes take in a 54-byte bitmap header and little more. A sound with the usual
             // 44-byte header keeps 16 bytes of samples, which is enough to play, so no message is
             // expected for it.
             switch (k) {
             case Kind::Bmp: return QString("Erreur de lecture du flux."); // before its pixels
             case Kind::Jpeg: return jpeg(JERR_NO_IMAGE);
             case Kind::Rtf: return QString();
             case Kind::Wav: return QString(); // the few samples there are
             }
             return QString();
         }},
        {"cut in half", [](const QString &p, const QByteArray &g) { write(p, g.left(g.size() / 2)); },
         [](Kind k, const QString &) {
             switch (k) {
             case Kind::Bmp: return QString("Erreur de lecture du flux."); // its rows end too soon
             case Kind::Jpeg: return jpeg(JWRN_JPEG_EOF); // when painted: the top half shows
             case Kind::Rtf: return QString();
             case Kind::Wav: return QString(); // the first half plays
             }
             return QString();
         }},
        {"random bytes", [](const QString &p, const QByteArray &) { write(p, random_bytes(4096, 7)); },
         [](Kind k, const QString &) {
             switch (k) {
             case Kind::Bmp: return QString("Image bitmap incorrecte.");
             case Kind::Jpeg: return jpeg(JERR_NO_SOI);
             case Kind::Rtf: return QString("Erreur au chargement de flux."); // not even text
             case Kind::Wav: return device(DeviceError::FormatNotPlayable);
             }
             return QString();
         }},
        {"the right magic, then garbage",
         [](const QString &p, const QByteArray &g) { write(p, g.left(4) + random_bytes(4096, 11)); },
         [](Kind k, const QString &) {
             // The four bytes kept are "BM" and half of the size field, FF D8 FF and one marker
             // byte, "{\rt", or "RIFF". The garbage starts at offset 4, so the messages for a
             // picture differ from those for wholly random bytes.
             switch (k) {
             case Kind::Bmp: return QString("Erreur de lecture du flux."); // its header points past the end
             case Kind::Jpeg: return jpeg(JERR_NO_IMAGE);
             case Kind::Rtf: return QString("Erreur au chargement de flux.");
             case Kind::Wav: return device(DeviceError::FormatNotPlayable);
             }
             return QString();
         }},
        {"a folder", [](const QString &p, const QByteArray &) { ASSERT_TRUE(QDir().mkdir(p)); }, unreadable},
        {"a named pipe", [](const QString &p, const QByteArray &) { ASSERT_EQ(mkfifo(QFile::encodeName(p), 0600), 0); },
         unreadable},
        {"a dangling link",
         [](const QString &p, const QByteArray &) { ASSERT_EQ(symlink("no-such-file", QFile::encodeName(p)), 0); },
         missing},
        {"a link to itself",
         [](const QString &p, const QByteArray &) {
             // The target is the bare file name, which is resolved in the link's own folder and so
             // leads back to the link. Opening it fails as too many levels of links, and the user
             // is told the same as for a dangling link.
             ASSERT_EQ(symlink(QFile::encodeName(QFileInfo(p).fileName()), QFile::encodeName(p)), 0);
         },
         missing},
        {"a link to an endless device",
         [](const QString &p, const QByteArray &) { ASSERT_EQ(symlink("/dev/zero", QFile::encodeName(p)), 0); },
         unreadable},
        {"larger than any media file",
         [](const QString &p, const QByteArray &g) {
             // The genuine content stays at the front and zeros follow up to 64 MiB (67,108,864
             // bytes), so the size is what makes the file unreadable, not a bad header.
             write(p, g);
             ASSERT_EQ(truncate(QFile::encodeName(p), 64 << 20), 0); // sparse: no disk taken
         },
         unreadable},
    };
    // clang-format on
    return variants;
}

// Kind-specific variants: headers that lie.
QByteArray bmp_header(qint64 width, qint64 height, int bits, int compression, qint64 offset, const QByteArray &pixels)
{
    // A 14-byte file header and a 40-byte info header make 54 bytes. The size at offset 2 is true
    // to the bytes given; the width, height, bits, compression and pixel offset are whatever the
    // caller claims. An offset of 100000 with 16 pixel bytes thus points far past the end of a
    // 70-byte file. A palette, where there is one, must come at the front of `pixels`.
    QByteArray b(54, '\0');
    b[0] = 'B';
    b[1] = 'M';
    put(b, 2, quint64(54 + pixels.size()), 4);
    put(b, 10, quint64(offset), 4);
    put(b, 14, 40, 4);
    put(b, 18, quint64(width), 4);
    put(b, 22, quint64(height), 4);
    put(b, 26, 1, 2);
    put(b, 28, quint64(bits), 2);
    put(b, 30, quint64(compression), 4);
    return b + pixels;
}

// A real JPEG whose frame header claims another size.
QByteArray jpeg_claiming(const QByteArray &good, int width, int height)
{
    QByteArray b = good;
    // Looks past the two-byte start marker for the first baseline (FF C0) or progressive (FF C2)
    // frame header. After the marker come two bytes of length and one of precision, then the
    // height and the width, high byte first: 65500 is written FF DC. The bound on i keeps the
    // writes inside the array, and without a match the copy comes back unchanged.
    for (qsizetype i = 2; i + 9 < b.size(); ++i)
        if (quint8(b[i]) == 0xFF && (quint8(b[i + 1]) == 0xC0 || quint8(b[i + 1]) == 0xC2)) {
            b[i + 5] = char(height >> 8);
            b[i + 6] = char(height & 0xFF);
            b[i + 7] = char(width >> 8);
            b[i + 8] = char(width & 0xFF);
            break;
        }
    return b;
}

QByteArray progressive(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    // A progressive file spreads the picture over several scans, which the cut-short and
    // many-scans cases depend on.
    writer.setProgressiveScanWrite(true);
    writer.setQuality(90);
    writer.write(image);
    return bytes;
}

// The last scan of a progressive file repeated until there are `scans` of them.
QByteArray with_scans(const QByteArray &prog, int scans)
{
    // Takes the bytes from the last start-of-scan marker up to the end-of-image marker. The part
    // kept before the end marker already holds that scan once, so the copies come on top of it,
    // and a new end marker closes the file.
    const qsizetype last_sos = prog.lastIndexOf(QByteArray("\xFF\xDA", 2));
    const qsizetype eoi = prog.lastIndexOf(QByteArray("\xFF\xD9", 2));
    const QByteArray scan = prog.mid(last_sos, eoi - last_sos);
    QByteArray out = prog.left(eoi);
    for (int i = 0; i < scans; ++i)
        out += scan;
    return out + QByteArray("\xFF\xD9", 2);
}

// Overwrites one field in a copy. In the 44-byte header the callers use 22 for the channel count,
// 24 for the sample rate and 40 for the size of the data.
QByteArray wav_with(const QByteArray &good, int at, quint64 value, int size)
{
    QByteArray b = good;
    put(b, at, value, size);
    return b;
}

struct Special {
    const char *file;
    const char *name;
    QByteArray bytes;
    QString told; // %1 stands for the file's path
};

std::vector<Special> special_cases()
{
    const QByteArray wav = original("a4.wav");
    const QByteArray jpg = original("ac.jpg");
    // The pattern is computed, so the JPEG made from it needs no file and has the same pixels each
    // time: pixel (1, 1) is red 10, green 1, blue 6.
    QImage noise(48, 32, QImage::Format_RGB32);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, qRgb((x * 7 + y * 3) % 256, (x * y) % 256, (x + y * 5) % 256));
    const QByteArray prog = progressive(noise);
    std::vector<qint16> one_second(44100, 1000);
    QByteArray stereo = pcm16_wav(one_second, 44100, 2);
    QByteArray eight_bit = pcm16_wav(one_second);
    // Sample width, bytes per frame (offset 32) and bytes per second (offset 28) must change
    // together to describe one consistent format. The 88,200 data bytes at 44,100 a second last
    // two seconds.
    put(eight_bit, 34, 8, 2); // the same bytes read as 8-bit samples at twice the length
    put(eight_bit, 32, 1, 2);
    put(eight_bit, 28, 44100, 4);
    QByteArray float_wav = pcm16_wav(one_second);
    // Again the header stays consistent: 32 bits make 4 bytes per frame and 176,400 bytes a
    // second. The same 88,200 bytes are now 22,050 frames, half a second.
    put(float_wav, 20, 3, 2); // IEEE float
    put(float_wav, 34, 32, 2);
    put(float_wav, 32, 4, 2);
    put(float_wav, 28, 44100 * 4, 4);
    QByteArray rle(0, '\0');
    // Forty runs make 10,200 pixels for a picture of 8 x 8, that is 64. The pair 00 01 added after
    // the loop is the RLE end-of-bitmap mark. No message is expected: the picture still counts as
    // usable.
    for (int i = 0; i < 40; ++i)
        rle += QByteArray("\xFF\x01", 2); // runs of 255 pixels in rows 8 wide
    rle += QByteArray("\x00\x01", 2);
    const QString not_playable = device(DeviceError::FormatNotPlayable);
    const QString bad_bitmap = "Image bitmap incorrecte.";
    // The headers claim far more than the few bytes behind them: 4096 x 4097 is 16,781,312 pixels,
    // just over 2^24, with 64 bytes of data. Among the texts, some pairs lie on both sides of what
    // the program accepts: 80,000 groups "{a}" (240,000 bytes) load, a million (3,000,000 bytes)
    // do not. For the RLE case the pixel offset is 54 + 1024, because 256 palette entries of 4
    // bytes come first.
    std::vector<Special> s = {
        {"lare.bmp", "60000 x 60000", bmp_header(60000, 60000, 24, 0, 54, QByteArray(64, '\x40')), bad_bitmap},
        {"lare.bmp", "4096 x 4097", bmp_header(4096, 4097, 24, 0, 54, QByteArray(64, '\x40')), bad_bitmap},
        {"v.bmp", "zero wide", bmp_header(0, 50, 24, 0, 54, QByteArray(64, '\x40')), bad_bitmap},
        {"v.bmp", "zero high", bmp_header(50, 0, 24, 0, 54, QByteArray(64, '\x40')), bad_bitmap},
        {"r.bmp", "negative width", bmp_header(-50, 50, 24, 0, 54, QByteArray(64, '\x40')), bad_bitmap},
        {"r.bmp", "pixels past the end", bmp_header(2, 2, 24, 0, 100000, QByteArray(16, '\x40')),
         "Erreur de lecture du flux."},
        {"intro.bmp", "RLE runs past the row", bmp_header(8, 8, 8, 1, 54 + 1024, QByteArray(1024, '\x10') + rle), ""},
        {"ac.jpg", "65500 x 65500", jpeg_claiming(jpg, 65500, 65500), jpeg(JERR_IMAGE_TOO_BIG)},
        {"dc.jpg", "0 x 120", jpeg_claiming(jpg, 0, 120), jpeg(JERR_EMPTY_IMAGE)},
        {"gc.jpg", "progressive, cut short", prog.left(prog.size() * 2 / 3), jpeg(JWRN_JPEG_EOF)},
        {"gc.jpg", "progressive, 10,000 scans", with_scans(prog, 10000), jpeg(JERR_BAD_PROGRESSION)},
        {"intro.rtf", "groups nested 100,000 deep",
         "{\\rtf1 " + QByteArray(100000, '{') + "fond" + QByteArray(100000, '}') + "}", ""},
        {"lare.rtf", "80,000 flat groups", "{\\rtf1 " + QByteArray("{a}").repeated(80000) + "}", ""},
        {"lare.rtf", "40,000 groups of their own format",
         "{\\rtf1 " + QByteArray("{\\b a}{\\i b}").repeated(20000) + "}", ""},
        {"lare.rtf", "a million flat groups", "{\\rtf1 " + QByteArray("{a}").repeated(1000000) + "}", "%1"},
        {"laresol.rtf", "\\bin with a huge length", "{\\rtf1 avant\\bin4294967295 apr\\'e8s}", ""},
        {"laresol.rtf", "\\fi-2147483648", "{\\rtf1\\li-2147483648\\fi-2147483648\\sb2147483647 texte\\par}", ""},
        {"intro.rtf", "one 250 KB paragraph", "{\\rtf1 " + QByteArray("Sol, R\\'e9, La. ").repeated(14000) + "}", ""},
        {"intro.rtf", "50 MB in one paragraph", "{\\rtf1 " + QByteArray(50 << 20, 'a') + "}", "%1"},
        {"a1.wav", "0 frames", pcm16_wav({}), ""},
        {"a2.wav", "8-bit", eight_bit, ""},
        {"a3.wav", "float", float_wav, ""},
        {"a5.wav", "stereo at 44.1 kHz", stereo, ""},
        {"d1.wav", "no channels", wav_with(wav, 22, 0, 2), not_playable},
        {"d2.wav", "65535 channels", wav_with(wav, 22, 65535, 2), not_playable},
        {"d3.wav", "data size 4 GB", wav_with(wav, 40, 0xFFFFFFF0u, 4), ""},
        {"d4.wav", "no RIFF header, data size 1.3 GB", wav_with(wav, 40, 0x5211802Cu, 4).mid(8), not_playable},
    };
    // These six cases share one name, so the trace of a failure does not tell which rate it was.
    for (quint64 rate : {0ull, 1ull, 2ull, 10ull, 20ull, 0xFFFFFFFFull})
        s.push_back({"g1.wav", "absurd rate", wav_with(wav, 24, rate, 4), not_playable});
    return s;
}

// Under the sanitizers every allocation carries shadow memory and a quarantine:
// the bound holds for the program as users run it.
#ifdef TONAVELLE_SANITIZE
constexpr long peak_bound_mb = 4096;
#else
constexpr long peak_bound_mb = 300;
#endif

// The system's high-water mark for the whole process: it never goes down, so tests run earlier in
// the same process count too. Linux gives it in kilobytes, so 204800 becomes 200.
long peak_megabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

} // namespace

TEST(BadMedia, EveryFileReplacedByEachVariant)
{
    const QStringList names = QDir(TONAVELLE_MEDIA_DIR).entryList({"*.bmp", "*.jpg", "*.rtf", "*.wav"}, QDir::Files);
    // Without this a wrong or empty media folder would let the loops pass having checked nothing.
    // Adding or removing a media file means changing the number; 30 files with 12 variants make
    // 360 loads.
    ASSERT_EQ(names.size(), 30);
    for (const QString &name : names) {
        const QByteArray good = original(name);
        for (const Variant &v : generic_variants()) {
            SCOPED_TRACE(name.toStdString() + ", " + v.name);
            // A new folder each time, because mkdir, mkfifo and symlink all fail on a name that
            // already exists.
            MediaFolder folder;
            const QString path = folder.path(name);
            v.make(path, good);
            const QString expected = v.told(kind_of(name), path);
            // All messages are joined, so a second, unexpected one fails the test as surely as a
            // wrong one. No message at all joins to the empty string, which is what a usable file
            // expects.
            EXPECT_EQ(load(path).join(" | ").toStdString(), expected.toStdString());
        }
    }
    EXPECT_LT(peak_megabytes(), peak_bound_mb);
}

TEST(BadMedia, HeadersThatLieAndTextsThatNeverEnd)
{
    for (const Special &c : special_cases()) {
        SCOPED_TRACE(std::string(c.file) + ", " + c.name);
        MediaFolder folder;
        const QString path = folder.write(c.file, c.bytes);
        // A told of exactly "%1" becomes the whole cannot-open sentence, which needs the path just
        // made; any other text is compared as it stands.
        const QString expected = c.told == "%1" ? cannot_open(path) : c.told;
        EXPECT_EQ(load(path).join(" | ").toStdString(), expected.toStdString());
    }
    EXPECT_LT(peak_megabytes(), peak_bound_mb);
}

// The same through the windows: an exercise over broken files still opens,
// says what failed, and can be played or left; a pipe hangs nothing.
TEST_F(Windows, AnExerciseOverBrokenFilesGoesOn)
{
    // The fixture's folder may already hold the real file, and mkfifo refuses an existing name, so
    // the file is removed first.
    auto pipe = [&](const char *name) {
        QFile::remove(media.path(name));
        ASSERT_EQ(mkfifo(QFile::encodeName(media.path(name)), 0600), 0);
    };
    pipe("lare.rtf");
    pipe("ac.jpg");
    control_named<QCheckBox>(*menu, "CheckBox3")->setChecked(true);
    session().exercise_type = 2; // at seconds 20: a1
    exercise->show();
    // Showing the window reports the explanation text only; the unreadable picture is reported by
    // the click on Button1 below. The sound must play in spite of both.
    EXPECT_EQ(failures.messages, QStringList{cannot_open(media.path("lare.rtf"))});
    exercise->ui->Button1->click();
    EXPECT_EQ(failures.messages.last(), cannot_open(media.path("ac.jpg")));
    EXPECT_TRUE(exercise->ui->MediaPlayer2->is_playing());
    exercise->done(TF_jouer1::mrAll);

    // Cleared so that the exact list and the count below cover the second opening alone.
    failures.messages.clear();
    write(media.path("a1.wav"), random_bytes(2048, 3));
    write(media.path("lare.bmp"), random_bytes(2048, 5));
    exercise->show();
    EXPECT_EQ(failures.messages, QStringList{device(DeviceError::FormatNotPlayable)});
    exercise->ui->Button1->click();
    // One message came from showing the window, so the click must add exactly one more.
    EXPECT_EQ(failures.messages.size(), 2);
    EXPECT_FALSE(exercise->ui->A->isEnabled());
    exercise->done(TF_jouer1::mrAll);
    EXPECT_FALSE(exercise->isVisible());
}
