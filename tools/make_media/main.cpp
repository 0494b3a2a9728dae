// Builds the program's media from the sources in media/: run by the build.
//   make_media <source folder> <embedded output folder>
#include "pictures.h"

#include <QGuiApplication>
#include <QDir>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_media <source folder> <embedded output folder>\n");
        return 2;
    }
    // Rasterising needs no screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QDir sources(QString::fromLocal8Bit(argv[1]));
    const QDir embedded(QString::fromLocal8Bit(argv[2]));
    QDir().mkpath(embedded.path());
    try {
        write_icon(sources.filePath("atom.svg"), embedded.filePath("atom.png"));
        // Pictures held in the program.
        const struct {
            const char *source;
            QSize size;
            const char *out;
            const char *format;
        } embedded_pictures[] = {
            {"title.svg", {337, 450}, "title.jpg", "JPG"},
            {"site.svg", {138, 29}, "site.jpg", "JPG"},
            {"close.svg", {18, 18}, "close.png", "PNG"},
            {"all.svg", {18, 19}, "all.png", "PNG"},
        };
        for (const auto &p : embedded_pictures)
            write_picture(sources.filePath(p.source), p.size, embedded.filePath(p.out), p.format);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "make_media: %s\n", e.what());
        return 1;
    }
    return 0;
}
