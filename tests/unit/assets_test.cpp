/*
 * Feeds good, damaged, misnamed and missing files to the picture and explanation loaders, and
 * checks both the message reported and what the control shows afterwards. In the table tests each
 * case has its own folder, control and FailureRecorder, so nothing carries over to the next. The
 * recorder is made before the load, which goes through run_guarded, and its messages are compared
 * once that returns. The last test asks for the embedded pictures at two pixel ratios and compares
 * their sizes.
 */
#include "shell/assets.h"
#include "shell/picture_control.h"
#include "support.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QTextEdit>

#include <jpeglib.h>
#include <jerror.h>

namespace {

// Makes a one-colour picture file in memory. The default 5 by 3 differs from the 7 by 7 picture a
// control holds before a load, so the size alone tells which one it shows.
QByteArray encoded(const char *format, QSize size = QSize(5, 3))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(10, 200, 30));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A BMP whose headers are complete but describe no bitmap Qt can read.
QByteArray bmp_with_bad_info_header()
{
    QByteArray bytes = encoded("BMP");
    // The depth is 14 bytes into the info header, which follows a 14-byte file header: 14 + 14 =
    // 28, low byte first. BMP has no depth of 7.
    bytes[28] = 7; // bits per pixel
    return bytes;
}

// What the control holds after a load: the very picture it had, the one from the file, or none.
enum class Left { Previous, Replaced, Empty };

} // namespace

TEST(LoadPicture, EachFailureHasItsMessageAndLeavesThePictureItHad)
{
    const QByteArray bmp = encoded("BMP");
    const QByteArray jpg = encoded("JPG");
    // The order of the checks shows in the cases. A missing .png is told as an unknown extension,
    // so the extension is judged before the file is opened. Eight or 30 bytes are fewer than the
    // 54 of a BMP's two usual headers and give a stream error, while 64 bytes of x are long enough
    // and fail on their content. An empty .bmp clears the control without a message; an empty .jpg
    // is an error and leaves the picture.
    const struct {
        const char *name;
        std::optional<QByteArray> bytes; // nullopt: the file does not exist
        QString message;                 // "%1" stands for the full path
        Left left;
    } cases[] = {
        {"v.bmp", bmp, "", Left::Replaced},
        {"V.BMP", bmp, "", Left::Replaced},
        {"ac.jpg", jpg, "", Left::Replaced},
        {"ac.JPG", jpg, "", Left::Replaced},
        {"ac.jpeg", jpg, "", Left::Replaced},
        {"empty.bmp", QByteArray(), "", Left::Empty},
        {"missing.bmp", std::nullopt, "Impossible d'ouvrir le fichier %1.", Left::Previous},
        {"missing.jpg", std::nullopt, "Impossible d'ouvrir le fichier %1.", Left::Previous},
        {"picture.gif", bmp, "Extension de fichier graphique inconnue (.gif)", Left::Previous},
        {"missing.png", std::nullopt, "Extension de fichier graphique inconnue (.png)", Left::Previous},
        {"noextension", bmp, "Extension de fichier graphique inconnue (.)", Left::Previous},
        {"short.bmp", QByteArray("BM123456"), "Erreur de lecture du flux.", Left::Previous},
        {"cut.bmp", bmp.left(30), "Erreur de lecture du flux.", Left::Previous},
        {"notbm.bmp", QByteArray(64, 'x'), "Image bitmap incorrecte.", Left::Previous},
        {"jpeg-named.bmp", jpg, "Image bitmap incorrecte.", Left::Previous},
        {"badinfo.bmp", bmp_with_bad_info_header(), "Image bitmap incorrecte.", Left::Previous},
        {"empty.jpg", QByteArray(), QString("Erreur JPEG #%1.").arg(JERR_INPUT_EMPTY), Left::Previous},
        {"garbage.jpg", QByteArray(300, '\x5a'), QString("Erreur JPEG #%1.").arg(JERR_NO_SOI), Left::Previous},
        {"bitmap-named.jpg", bmp, QString("Erreur JPEG #%1.").arg(JERR_NO_SOI), Left::Previous},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MediaFolder folder;
        // An empty array still writes a file, of no bytes; only nullopt leaves the file out.
        if (c.bytes)
            folder.write(c.name, *c.bytes);
        PictureControl control;
        // The test keeps its own share of this picture, so its address stays valid, and cannot be
        // reused by a new picture, until it is compared below.
        auto previous = std::make_shared<DecodedPicture>(QImage(7, 7, QImage::Format_RGB32));
        control.set_picture(previous);
        FailureRecorder failures;

        run_guarded([&] { load_picture(control, folder.path(c.name)); });

        // Only the texts with a marker take the path: arg() on a text without one logs a warning.
        // The JPEG numbers were already filled in by the table.
        const QString message = c.message.contains("%1") ? c.message.arg(folder.path(c.name)) : c.message;
        // No message means that no failure at all may be reported, not one with an empty text.
        const QStringList expected = message.isEmpty() ? QStringList{} : QStringList{message};
        EXPECT_EQ(failures.messages, expected);
        switch (c.left) {
        case Left::Previous:
            EXPECT_EQ(control.picture(), previous.get());
            break;
        case Left::Replaced:
            // Stops the test here on a null picture, which the next line would dereference.
            ASSERT_TRUE(control.picture());
            EXPECT_EQ(control.picture()->size(), QSize(5, 3));
            break;
        case Left::Empty:
            EXPECT_FALSE(control.has_picture());
            break;
        }
    }
}

// The name passes the extension check, so the failure comes from opening it, with the same message
// as for a missing file.
TEST(LoadPicture, AFolderNamedLikeAPictureCannotBeOpened)
{
    MediaFolder folder;
    QDir().mkpath(folder.path("dir.bmp"));
    FailureRecorder failures;
    PictureControl control;
    run_guarded([&] { load_picture(control, folder.path("dir.bmp")); });
    EXPECT_EQ(failures.messages, QStringList{"Impossible d'ouvrir le fichier " + folder.path("dir.bmp") + "."});
}

// Searching the whole path for its last dot would find ".bmp/readme"; only the file name counts,
// and it has no dot. The file is never created, as the extension fails first.
TEST(LoadPicture, ADotInTheFolderIsNotTheExtension)
{
    MediaFolder folder;
    QDir().mkpath(folder.path("media.bmp"));
    FailureRecorder failures;
    PictureControl control;
    run_guarded([&] { load_picture(control, folder.path("media.bmp/readme")); });
    EXPECT_EQ(failures.messages, QStringList{"Extension de fichier graphique inconnue (.)"});
}

TEST(LoadExplanationText, RtfPlainTextAndTheStreamFailure)
{
    // The content decides, not the .rtf name: text without an RTF header is taken as it is. A lone
    // E9 byte is not valid UTF-8 but must still give é, as the two-byte form does. The binary case
    // states its length, 16, because its zero bytes would otherwise end the string early.
    const struct {
        const char *name;
        std::optional<QByteArray> bytes;
        QString message;
        QString text; // what the box shows afterwards
    } cases[] = {
        {"intro.rtf", QByteArray("{\\rtf1\\ansi Bonjour \\'e0 vous\\par}"), "", QString::fromUtf8("Bonjour à vous\n")},
        {"plain.rtf", QByteArray("Juste du texte,\nsur deux lignes"), "", "Juste du texte,\nsur deux lignes"},
        {"latin.rtf", QByteArray("Cl\xe9 de sol"), "", QString::fromUtf8("Clé de sol")},
        {"utf8.rtf", QByteArray("Clé de sol"), "", QString::fromUtf8("Clé de sol")},
        {"empty.rtf", QByteArray(), "", ""},
        {"binary.rtf", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "Erreur au chargement de flux.", "avant"},
        {"missing.rtf", std::nullopt, "Impossible d'ouvrir le fichier %1.", "avant"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MediaFolder folder;
        if (c.bytes)
            folder.write(c.name, *c.bytes);
        QTextEdit box;
        // Text known beforehand shows whether a failed load left the box alone; an empty file must
        // clear it.
        box.setPlainText("avant");
        FailureRecorder failures;

        run_guarded([&] { load_explanation_text(box, folder.path(c.name)); });

        const QString message = c.message.contains("%1") ? c.message.arg(folder.path(c.name)) : c.message;
        const QStringList expected = message.isEmpty() ? QStringList{} : QStringList{message};
        EXPECT_EQ(failures.messages, expected);
        EXPECT_EQ(box.toPlainText(), c.text);
    }
}

TEST(LoadExplanationText, UnformattedTextTakesTheBoxFont)
{
    MediaFolder folder;
    folder.write("t.rtf", "{\\rtf1 sans format {\\fs40 grand}}");
    QTextEdit box;
    QFont font("DejaVu Sans");
    font.setPixelSize(11);
    box.setFont(font);
    load_explanation_text(box, folder.path("t.rtf"));
    EXPECT_EQ(box.document()->defaultFont().pixelSize(), 11);
    QTextCursor at_plain(box.document());
    at_plain.setPosition(2);
    // The run must set no size or family of its own: one that merely equalled the box font would
    // pass a comparison of sizes, yet stop following the box.
    EXPECT_FALSE(at_plain.charFormat().hasProperty(QTextFormat::FontPointSize));
    EXPECT_FALSE(at_plain.charFormat().hasProperty(QTextFormat::FontFamilies));
    QTextCursor at_big(box.document());
    // charFormat() describes the character before the cursor. "grand" starts at 12, where the
    // cursor would still read the space before it; 14 is inside the word.
    at_big.setPosition(box.toPlainText().indexOf("grand") + 2);
    // RTF's \fs counts half-points: 40 / 2 = 20.
    EXPECT_EQ(at_big.charFormat().fontPointSize(), 20.0);
}

// The pictures held in the program keep their size in points on a screen of
// two device pixels per point, drawn from pixels twice as many each way.
TEST(EmbeddedPicture, TwoDevicePixelsPerPointGiveTheSameSizeFromTwiceThePixels)
{
    const struct {
        const char *name;
        QSize size;
    } pictures[] = {{"title.jpg", {337, 450}}, {"site.jpg", {138, 29}}};
    for (const auto &p : pictures) {
        SCOPED_TRACE(p.name);
        for (const qreal ratio : {1.0, 2.0}) {
            const auto picture = embedded_picture(QString::fromLatin1(p.name), ratio);
            ASSERT_TRUE(picture);
            EXPECT_EQ(picture->size(), p.size);
            const QImage image = picture->decode().image;
            // At ratio 2 the title has 674 by 900 pixels, which the image's own ratio brings back
            // to 337 by 450 points.
            EXPECT_EQ(image.size(), p.size * ratio);
            EXPECT_EQ(image.devicePixelRatio(), ratio);
        }
    }
}
