/*
 * Turns the paths of media files, on disk or compiled into the program, into the pictures and
 * texts the window's controls show. Their bytes come through read_media_file, which bounds the
 * size of files on disk; a picture's extension then picks its decoder, while a text is tried as
 * RTF first. Failures travel as MediaError exceptions, and the load functions finish reading
 * before they touch a control.
 */
#include "shell/assets.h"

#include "media/bmp.h"
#include "media/jpeg.h"
#include "media/rtf.h"
#include "placement/placement.h"
#include "shell/failure.h"
#include "shell/picture_control.h"
#include "shell/widgets.h"

#include <QFile>
#include <QGuiApplication>
#include <QTextDocument>
#include <QTextEdit>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

QString folder_of(const QString &program_file)
{
    // A path without "/" gives an empty folder, since -1 + 1 keeps no characters; "/opt/t/prog"
    // gives "/opt/t/".
    return program_file.left(program_file.lastIndexOf(QChar('/')) + 1);
}

std::optional<FileStamp> file_stamp(const QString &path)
{
    struct stat info{};
    if (path.startsWith(QStringLiteral(":/")) || ::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    // Seconds and nanoseconds joined in one number, so two changes within the same second still
    // differ.
    auto ns = [](const timespec &t) { return qint64(t.tv_sec) * 1000000000 + t.tv_nsec; };
    return FileStamp{quint64(info.st_dev), quint64(info.st_ino), qint64(info.st_size), ns(info.st_mtim),
                     ns(info.st_ctim)};
}

QByteArray read_media_file(const QString &path, qint64 cap)
{
    const MediaError cannot_open(QStringLiteral("Impossible d'ouvrir le fichier %1").arg(path));
    if (path.startsWith(QStringLiteral(":/"))) { // compiled into the program
        QFile resource(path);
        if (!resource.open(QIODevice::ReadOnly))
            throw cannot_open;
        return resource.readAll();
    }
    // Opened without blocking, then checked: a named pipe must not hang the
    // program, and a link to an endless device must not fill its memory.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw cannot_open;
    // Closes the descriptor on every way out, the throws below included.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info{};
    // Asked of the open descriptor, not the path, so the checks hold for the very file that is
    // read even if the path is replaced meanwhile.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > cap)
        throw cannot_open;
    QByteArray bytes;
    bytes.resize(qsizetype(info.st_size));
    qsizetype got = 0;
    // The buffer has room before each read, so 0 bytes can only mean the end of the file. A file
    // of 100 bytes fills its buffer, which grows to 65636; the next read gives 0, and the buffer
    // is cut back to 100.
    for (;;) {
        if (got == bytes.size()) { // the file may have grown since
            if (got > cap)
                throw cannot_open;
            // One byte past the cap is room enough to show that the file is too large.
            bytes.resize(std::min<qsizetype>(cap + 1, got + 65536));
        }
        const ssize_t n = ::read(fd, bytes.data() + got, std::size_t(bytes.size() - got));
        // A signal interrupted the read before it brought any bytes: try again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw cannot_open;
        if (n == 0)
            break;
        got += n;
    }
    if (got > cap)
        throw cannot_open;
    bytes.resize(got);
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
    // The folders are cut off first: in "/a.b/photo" the dot is not the name's, and the extension
    // is empty.
    const QString name = path.mid(path.lastIndexOf(QChar('/')) + 1);
    const qsizetype dot = name.lastIndexOf(QChar('.'));
    const QString extension = dot < 0 ? QString() : name.mid(dot + 1);
    for (const auto &entry : picture_decoders) {
        // The file is opened only once its extension is known, so an unknown one is reported even
        // for a missing file.
        if (extension.compare(QLatin1String(entry.extension), Qt::CaseInsensitive) == 0)
            return entry.decode(read_media_file(path, picture_file_cap));
    }
    throw MediaError(QStringLiteral("Extension de fichier graphique inconnue (.%1)").arg(extension));
}

std::shared_ptr<const Picture> embedded_picture(const QString &name, qreal device_pixel_ratio)
{
    const qsizetype dot = name.lastIndexOf(QChar('.'));
    const QString twice = QStringLiteral(":/") + name.left(dot) + QStringLiteral("@2x") + name.mid(dot);
    if (device_pixel_ratio > 1 && QFile::exists(twice))
        return std::make_shared<PictureAtRatio>(read_picture(twice), 2.0);
    return read_picture(QStringLiteral(":/") + name);
}

std::shared_ptr<const Picture> embedded_picture(const QString &name)
{
    return embedded_picture(name, qGuiApp->devicePixelRatio());
}

void load_picture(PictureControl &control, const QString &path)
{
    control.set_picture(read_picture(path));
}

void clear_picture(PictureControl &control)
{
    control.clear_picture();
}

void load_explanation_text(QTextEdit &box, const QString &path)
{
    const QByteArray bytes = read_media_file(path, text_file_cap);
    // Filled apart from the box and freed by its pointer if a step below throws.
    auto document = std::make_unique<QTextDocument>();
    // Text without a format of its own takes the box's font.
    document->setDefaultFont(box.font());
    if (!read_rtf(bytes, *document)) {
        const auto text = read_plain_text(bytes);
        if (!text)
            throw MediaError(QStringLiteral("Erreur au chargement de flux"));
        document->setPlainText(*text);
    }
    // In a layout drawn smaller, the text is too.
    if (const double factor = layout_scale(box); factor != 1)
        scale_text(*document, factor);
    // The box deletes only the document it made itself: the one it replaces
    // here is ours to delete.
    QTextDocument *previous = box.document();
    // Asked before the swap: setDocument may delete the previous document, and its parent could no
    // longer be read.
    const bool ours = previous && previous->parent() == &box;
    // From here the box owns the new document, which is how the next load will recognise it as
    // ours.
    document->setParent(&box);
    box.setDocument(document.release());
    if (ours)
        delete previous;
}
