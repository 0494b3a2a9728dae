// Builds the program's media from the sources in media/: run by the build.
//   make_media <source folder> <embedded output folder> <program folder> <soundfont> <report>
//              <folder for the recordings as rendered>
#include "pictures.h"
#include "recordings.h"

#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QGuiApplication>

#include <cstdio>
#include <stdexcept>

int main(int argc, char **argv)
{
    if (argc != 7) {
        std::fprintf(stderr, "usage: make_media <source folder> <embedded output folder> <program folder> <soundfont> "
                             "<report> <folder for the recordings as rendered>\n");
        return 2;
    }
    // Rasterising needs no screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QDir sources(QString::fromLocal8Bit(argv[1]));
    const QDir embedded(QString::fromLocal8Bit(argv[2]));
    const QDir program(QString::fromLocal8Bit(argv[3]));
    const QString soundfont = QString::fromLocal8Bit(argv[4]);
    const QString report = QString::fromLocal8Bit(argv[5]);
    const QDir as_rendered(QString::fromLocal8Bit(argv[6]));
    QDir().mkpath(embedded.path());
    QDir().mkpath(program.path());
    QDir().mkpath(as_rendered.path());
    try {
        QElapsedTimer timer;
        timer.start();
        write_icon(sources.filePath("atom.svg"), embedded.filePath("atom.png"));
        write_icon(sources.filePath("atom.svg"), embedded.filePath("atom@2x.png"), 64);
        // The same drawing at every size a desktop asks for: the window's icon
        // and the icons installed for menus and docks.
        for (int size : icon_sizes)
            write_picture(sources.filePath("atom.svg"), {size, size},
                          embedded.filePath(QStringLiteral("icon-%1.png").arg(size)), "PNG");
        // The pictures: those held in the program, and those beside it.
        const struct {
            const char *source;
            QSize size;
            const char *out;
            const char *format;
            const QDir &folder;
        } pictures[] = {
            {"title.svg", {337, 450}, "title.jpg", "JPG", embedded},
            {"site.svg", {138, 29}, "site.jpg", "JPG", embedded},
            {"close.svg", {18, 18}, "close.png", "PNG", embedded},
            {"all.svg", {18, 19}, "all.png", "PNG", embedded},
            {"intro.svg", {336, 357}, "intro.bmp", "BMP", program},
            {"lare.svg", {336, 357}, "lare.bmp", "BMP", program},
            {"laresol.svg", {336, 357}, "laresol.bmp", "BMP", program},
            {"v.svg", {50, 50}, "v.bmp", "BMP", program},
            {"r.svg", {50, 50}, "r.bmp", "BMP", program},
            {"ac.svg", {300, 120}, "ac.jpg", "JPG", program},
            {"dc.svg", {300, 120}, "dc.jpg", "JPG", program},
            {"gc.svg", {300, 120}, "gc.jpg", "JPG", program},
        };
        for (const auto &p : pictures) {
            write_picture(sources.filePath(p.source), p.size, p.folder.filePath(p.out), p.format);
            // Those held in the program also at twice the size, for a screen of
            // two device pixels per point; those beside it keep their one size.
            if (&p.folder == &embedded) {
                const QString out = QString::fromLatin1(p.out);
                const qsizetype dot = out.lastIndexOf(QChar('.'));
                write_picture(sources.filePath(p.source), p.size * 2,
                              embedded.filePath(out.left(dot) + "@2x" + out.mid(dot)), p.format);
            }
        }
        for (const char *text : {"intro.rtf", "lare.rtf", "laresol.rtf"}) {
            QFile::remove(program.filePath(text));
            if (!QFile::copy(sources.filePath(text), program.filePath(text)))
                throw std::runtime_error(std::string("cannot copy ") + text);
        }

        // The measured figures of every recording, for whoever checks the tuning.
        const QByteArray table = report_table(write_recordings(soundfont, program.path(), as_rendered.path())).toUtf8();
        QFile out(report);
        if (!out.open(QIODevice::WriteOnly) || out.write(table) != table.size())
            throw std::runtime_error("cannot write " + report.toStdString());
        std::fputs(table.constData(), stdout);
        std::printf("media made in %.1f s\n", double(timer.elapsed()) / 1000.0);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "make_media: %s\n", e.what());
        return 1;
    }
    return 0;
}
