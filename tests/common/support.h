#pragma once

#include "shell/failure.h"

#include <QByteArray>
#include <QColor>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <atomic>
#include <ostream>
#include <mutex>
#include <optional>
#include <thread>

// Records reported failures in place of the error box, for one test.
class FailureRecorder {
public:
    FailureRecorder();
    ~FailureRecorder();
    FailureRecorder(const FailureRecorder &) = delete;
    FailureRecorder &operator=(const FailureRecorder &) = delete;

    QStringList messages;

private:
    FailureSink previous_;
};

// A private XDG_RUNTIME_DIR (mode 0700, as a desktop session gives) for a test
// process started without one, removed with it.
class RuntimeFolder {
public:
    RuntimeFolder();

private:
    std::optional<QTemporaryDir> dir_;
};

// A scratch folder standing in for the program's folder.
class MediaFolder {
public:
    MediaFolder();
    QString path(const QString &name) const; // full path of a file in it
    QString folder() const;                  // with its trailing "/"
    QString write(const QString &name, const QByteArray &bytes) const;

private:
    QTemporaryDir dir_;
};

// What reached the sound device, through SDL's disk driver, from every device
// opened while it lives. The driver rewrites its file from the start at each
// open, so the file is a FIFO that a thread of ours drains.
// Sets the disk driver up for players made afterwards, and the dummy one back.
class DeviceTap {
public:
    DeviceTap();
    ~DeviceTap();
    DeviceTap(const DeviceTap &) = delete;
    DeviceTap &operator=(const DeviceTap &) = delete;

    std::vector<qint16> samples() const; // all written so far, in order

private:
    void drain() const;

    QTemporaryDir dir_;
    int fd_ = -1;
    mutable std::mutex mutex_;
    mutable QByteArray bytes_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// How GoogleTest shows a QString in a failure: its text, not its bytes.
void PrintTo(const QString &text, std::ostream *out);

// WCAG 2's contrast ratio of two colours, 1 to 21.
double contrast_ratio(QColor a, QColor b);

// Lets queued events (posted notices and failures) run, for about ms milliseconds.
void process_events_for(int ms);

// Waits until the condition holds or ms milliseconds pass; returns the condition.
bool wait_until(const std::function<bool()> &condition, int ms);

// What a WAV file holds, read by the tests' own parser: its format fields and,
// for 16-bit PCM, its samples.
struct WavContents {
    int format = 0, channels = 0, rate = 0, bits = 0;
    std::vector<std::int16_t> samples;
};
WavContents parse_wav(const QByteArray &bytes);

// The samples from the first to the last that is not silent, looking from
// `from` on; nothing when all are silent.
std::vector<qint16> between_sounds(const std::vector<qint16> &samples, std::size_t from = 0);

// Native 16-bit samples from raw bytes; an odd last byte is left out.
std::vector<qint16> pcm16_samples(const QByteArray &bytes);
