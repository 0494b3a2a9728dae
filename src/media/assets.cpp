/*
 * Reads media files and puts them into controls. Pictures go to the decoder their file extension
 * selects, explanations are tried as RTF and then as plain text, and both get their bytes from
 * read_media_file. Failures met here reach the caller as a MediaError with a French message for
 * the user.
 */
#include "media/assets.h"

#include "media/bmp.h"
#include "media/jpeg.h"
#include "media/rtf.h"
#include "shell/failure.h"
#include "shell/picture_control.h"

#include <QFile>
#include <QFileInfo>
#include <QTextDocument>
#include <QTextEdit>

QString folder_of(const QString &program_file)
{
    // Without a slash lastIndexOf gives -1, so the result is empty.
    return program_file.left(program_file.lastIndexOf(QChar('/')) + 1);
}

QByteArray read_media_file(const QString &path)
{
    const MediaError cannot_open(QStringLiteral("Impossible d'ouvrir le fichier %1").arg(path));
    QFile file(path);
    if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly))
        throw cannot_open;
    QByteArray bytes = file.readAll();
    // readAll returns whatever it got, so a read that failed midway shows only in error().
    if (file.error() != QFileDevice::NoError)
        throw cannot_open;
    return bytes;
}

namespace {

using PictureDecoder = std::shared_ptr<const Picture> (*)(QByteArray);

struct DecoderEntry {
    const char *extension;
    PictureDecoder decode;
};

constexpr DecoderEntry picture_decoders[] = {
    {"bmp", read_bmp},
    {"jpg", read_jpeg},
    {"jpeg", read_jpeg},
};

} // namespace

std::shared_ptr<const Picture> read_picture(const QString &path)
{
    const QString name = path.mid(path.lastIndexOf(QChar('/')) + 1);
    const qsizetype dot = name.lastIndexOf(QChar('.'));
    const QString extension = dot < 0 ? QString() : name.mid(dot + 1);
    for (const auto &entry : picture_decoders) {
        if (extension.compare(QLatin1String(entry.extension), Qt::CaseInsensitive) == 0)
            return entry.decode(read_media_file(path));
    }
    // Reached without opening the file; a name without a dot is reported as "(.)".
    throw MediaError(QStringLiteral("Extension de fichier graphique inconnue (.%1)").arg(extension));
}

void load_picture(PictureControl &control, const QString &path)
{
    // When read_picture throws, the control is not yet touched and keeps its old picture.
    control.set_picture(read_picture(path));
}

void clear_picture(PictureControl &control)
{
    control.clear_picture();
}

void load_explanation_text(QTextEdit &box, const QString &path)
{
    const QByteArray bytes = read_media_file(path);
    auto document = std::make_unique<QTextDocument>();
    // Text without a format of its own takes the box's font.
    document->setDefaultFont(box.font());
    if (!read_rtf(bytes, *document)) {
        const auto text = read_plain_text(bytes);
        if (!text)
            throw MediaError(QStringLiteral("Erreur au chargement de flux"));
        document->setPlainText(*text);
    }
    // The box deletes only the document it made itself: the one it replaces
    // here is ours to delete.
    QTextDocument *previous = box.document();
    // A document from an earlier call has the box as its parent, set just below. The test comes
    // before setDocument, while the box still holds it.
    const bool ours = previous && previous->parent() == &box;
    document->setParent(&box);
    box.setDocument(document.release());
    if (ours)
        delete previous;
}
