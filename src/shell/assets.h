#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

class Picture;
class PictureControl;
class QTextEdit;

// The program's folder from the path of its running file, trailing "/" kept.
QString folder_of(const QString &program_file);

// Every media file lies directly in the program's folder.
inline QString asset_path(const QString &folder, const QString &file_name)
{
    return folder + file_name;
}

// The largest file of each kind the program reads: far above any media file it
// comes with, far below what would exhaust a desktop's memory.
inline constexpr qint64 picture_file_cap = 32 << 20;
// A text is laid out whole when shown, and Qt breaks a long unspaced run of
// characters in time that grows with its square: 256 KB shows in a second.
inline constexpr qint64 text_file_cap = 256 << 10;
inline constexpr qint64 recording_file_cap = 32 << 20;

// The whole file, or MediaError "Impossible d'ouvrir le fichier <path>" when it
// is missing, unreadable, not a regular file (a folder, a pipe, a device) or
// larger than the cap.
QByteArray read_media_file(const QString &path, qint64 cap);

// What tells a file's contents changed without reading them: which file the
// path leads to, its size, and when it or its permissions last changed.
struct FileStamp {
    quint64 device = 0, inode = 0;
    qint64 size = 0, modified_ns = 0, changed_ns = 0;
    bool operator==(const FileStamp &) const = default;
};
// The stamp of the file the path leads to; nullopt when it has none (no such
// file, a resource of the program).
std::optional<FileStamp> file_stamp(const QString &path);

// The picture in the file (or in a resource of the program), decoded by the
// extension of its name; nullptr for an empty bitmap file.
std::shared_ptr<const Picture> read_picture(const QString &path);

// A picture compiled into the program, drawn for a screen of the given device
// pixel ratio: above 1 its "@2x" rendering when there is one, for a sharp
// picture at the same size in points.
std::shared_ptr<const Picture> embedded_picture(const QString &name, qreal device_pixel_ratio);
// The same, for the screen of the highest ratio the program has.
std::shared_ptr<const Picture> embedded_picture(const QString &name);

// Replaces the control's picture with the file's, decoded by its extension.
// On failure the control keeps the picture it had.
void load_picture(PictureControl &control, const QString &path);
void clear_picture(PictureControl &control);

// Replaces the text box's content with the file's text: RTF, or plain text when
// it is not RTF. On failure the box keeps its text.
void load_explanation_text(QTextEdit &box, const QString &path);
