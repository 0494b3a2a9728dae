// Start-up to the first paint of the menu, and the memory it takes, beside a
// bare Qt window of the same size, each measured over fresh processes.
//   startup            runs both, alternately, and prints the figures
//   startup menu|bare|text  one start (used by the above)
#include "program.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QTimer>
#include <QWidget>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Reports once the window has painted for the first time, then ends the process.
class FirstPaint : public QObject {
public:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            QTimer::singleShot(0, [] {
                rusage usage{};
                getrusage(RUSAGE_SELF, &usage);
                std::printf("painted %ld\n", usage.ru_maxrss);
                std::fflush(stdout);
                std::_Exit(0);
            });
        }
        return false;
    }

private:
    bool seen_ = false;
};

int one_start(const QString &mode, int argc, char **argv)
{
    QApplication app(argc, argv);
    FirstPaint watch;
    app.installEventFilter(&watch); // the first paint of any of the window's widgets
    if (mode == "menu") {
        set_up_application();
        static ProgramWindows windows; // as the program does, until its exit
        windows.menu.show();
    } else {
        static QWidget window;
        window.resize(865, 542);
        // The text floor: the same window with one line of text, so the fonts load.
        static QLabel text(QStringLiteral("Tonavelle absolue"), &window);
        text.setVisible(mode == "text");
        window.show();
    }
    return QApplication::exec();
}

struct Figures {
    double median_ms;
    double fastest_ms; // the least disturbed start
    double median_rss_mb;
};

Figures measure(const QString &self, const QString &mode, int runs)
{
    std::vector<double> ms, mb;
    for (int i = 0; i < runs; ++i) {
        QProcess child;
        QElapsedTimer timer;
        timer.start();
        child.start(self, {mode});
        child.waitForFinished(10000);
        const double elapsed = double(timer.nsecsElapsed()) / 1e6;
        const QByteArray out = child.readAllStandardOutput();
        if (!out.startsWith("painted "))
            continue;
        ms.push_back(elapsed);
        mb.push_back(out.mid(8).trimmed().toDouble() / 1024.0);
    }
    auto median = [](std::vector<double> v) {
        if (v.empty())
            return 0.0;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    return {median(ms), ms.empty() ? 0.0 : *std::min_element(ms.begin(), ms.end()), median(mb)};
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    qputenv("SDL_AUDIODRIVER", "dummy");
    if (argc == 2)
        return one_start(QString::fromLocal8Bit(argv[1]), argc, argv);

    const QString self = QString::fromLocal8Bit(argv[0]);
    constexpr int runs = 31;
    for (const char *mode : {"bare", "text", "menu"})
        measure(self, mode, 2); // warm the caches for each
    const Figures bare = measure(self, "bare", runs);
    const Figures text = measure(self, "text", runs);
    const Figures menu = measure(self, "menu", runs);
    auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    std::printf("start-up to first paint, median of %d (fastest): menu %.1f ms (%.1f), bare Qt window %.1f ms (%.1f), "
                "ratio %.2f (%.2f), goal <= 1.25\n",
                runs, menu.median_ms, menu.fastest_ms, bare.median_ms, bare.fastest_ms,
                ratio(menu.median_ms, bare.median_ms), ratio(menu.fastest_ms, bare.fastest_ms));
    std::printf("  the bare window with one line of text, the cost of loading fonts at all: %.1f ms (%.1f), "
                "ratio %.2f (%.2f)\n",
                text.median_ms, text.fastest_ms, ratio(text.median_ms, bare.median_ms),
                ratio(text.fastest_ms, bare.fastest_ms));
    std::printf("peak memory at first paint: menu %.1f MB, bare Qt window %.1f MB, difference %+.1f MB (goal <= +15)\n",
                menu.median_rss_mb, bare.median_rss_mb, menu.median_rss_mb - bare.median_rss_mb);
    return 0;
}
