#pragma once

#include "exercise/clock.h"
#include "program.h"
#include "support.h"

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QTime>
#include <QUrl>

#include <memory>

// Takes the pages the logos ask the desktop to show, in place of the browser.
class UrlCatcher : public QObject {
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    void open(const QUrl &url) { opened.append(url); }
};

// Both windows as the program makes them, over a copy of the program's media
// and a clock that tells what the test says.
class Windows : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const QString &name : QDir(TONAVELLE_MEDIA_DIR).entryList(QDir::Files))
            if (name != "tonavelle")
                QFile::copy(QString(TONAVELLE_MEDIA_DIR "/") + name, media.path(name));
        previous_clock = set_time_source([this] { return now; });
        for (const char *scheme : {"file", "https"})
            QDesktopServices::setUrlHandler(scheme, &urls, "open");
        make_windows();
    }

    void TearDown() override
    {
        close_windows();
        for (const char *scheme : {"file", "https"})
            QDesktopServices::unsetUrlHandler(scheme);
        set_time_source(previous_clock);
    }

    // Both windows anew, as the program makes them at its start, over the copy
    // of the media (the menu's creation points app_folder at the program's own).
    void make_windows()
    {
        close_windows();
        windows = std::make_unique<ProgramWindows>();
        menu = &windows->menu;
        exercise = &windows->exercise;
        app_folder = media.folder(); // as if the program lived there
    }

    // The values of the exercise chosen, which both windows share.
    ExerciseSession &session() { return windows->session; }

    void close_windows()
    {
        menu = nullptr;
        exercise = nullptr;
        windows.reset();
    }

    // Runs the action while the exercise window is shown modally, then closes it
    // with "&Menu"; returns whether the window was shown.
    bool while_modal(const std::function<void()> &show, const std::function<void()> &inside)
    {
        bool shown = false;
        QTimer::singleShot(30, [&] {
            shown = F_jouer1->isVisible();
            if (shown) {
                inside();
                F_jouer1->done(TF_jouer1::mrAll);
            }
        });
        show();
        process_events_for(60);
        return shown;
    }

    MediaFolder media;
    FailureRecorder failures;
    UrlCatcher urls;
    QTime now{10, 15, 20};
    TimeSource previous_clock;
    std::unique_ptr<ProgramWindows> windows;
    TF_une *menu = nullptr;
    TF_jouer1 *exercise = nullptr;
};
