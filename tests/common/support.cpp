#include "support.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

// The sink holds this object's address, so the recorder can be neither copied nor outlived by its
// sink. `messages` is declared before `previous_` and thus exists before the sink is set.
FailureRecorder::FailureRecorder() : previous_(set_failure_sink([this](const QString &m) { messages.append(m); })) {}

FailureRecorder::~FailureRecorder()
{
    set_failure_sink(std::move(previous_));
}

MediaFolder::MediaFolder()
{
    if (!dir_.isValid())
        throw std::runtime_error("no temporary folder");
}

QString MediaFolder::path(const QString &name) const
{
    return dir_.filePath(name);
}

QString MediaFolder::folder() const
{
    return dir_.path() + QChar('/');
}

QString MediaFolder::write(const QString &name, const QByteArray &bytes) const
{
    QFile file(path(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + name.toStdString());
    return file.fileName();
}

void process_events_for(int ms)
{
    QDeadlineTimer deadline(ms);
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    } while (!deadline.hasExpired());
}

// The condition is tried before the deadline, so one that already holds succeeds even with ms at
// 0.
bool wait_until(const std::function<bool()> &condition, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

WavContents parse_wav(const QByteArray &b)
{
    auto u16 = [&](qsizetype at) { return quint16(quint8(b[at]) | quint8(b[at + 1]) << 8); };
    auto u32 = [&](qsizetype at) { return quint32(u16(at)) | quint32(u16(at + 2)) << 16; };
    WavContents w;
    if (!b.startsWith("RIFF") || b.mid(8, 4) != "WAVE")
        return w;
    for (qsizetype at = 12; at + 8 <= b.size();) {
        const QByteArray id = b.mid(at, 4);
        const qsizetype size = u32(at + 4);
        if (id == "fmt " && at + 24 <= b.size()) {
            w.format = u16(at + 8);
            w.channels = u16(at + 10);
            w.rate = int(u32(at + 12));
            w.bits = u16(at + 22);
        } else if (id == "data" && w.bits == 16) {
            for (qsizetype i = at + 8; i + 1 < at + 8 + size && i + 1 < b.size(); i += 2)
                w.samples.push_back(std::int16_t(u16(i)));
        }
        // Chunks are padded to an even length that their size field leaves out: a 5-byte chunk
        // advances by 8 + 5 + 1 = 14. Without the padding byte, every later chunk would be
        // misread.
        at += 8 + size + (size & 1);
    }
    return w;
}

RuntimeFolder::RuntimeFolder()
{
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && dir_.emplace().isValid()) {
        QFile::setPermissions(dir_->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", dir_->path().toLocal8Bit());
    }
}

DeviceTap::DeviceTap()
{
    const QByteArray path = QFile::encodeName(dir_.filePath("device.raw"));
    if (mkfifo(path.constData(), 0600) == 0)
        fd_ = open(path.constData(), O_RDWR | O_NONBLOCK); // read-write: no end of file between devices
    qputenv("SDL_AUDIODRIVER", "disk");
    qputenv("SDL_DISKAUDIOFILE", path);
    thread_ = std::thread([this] {
        while (!stop_ && fd_ >= 0) {
            // The timeout lets the loop see stop_ within about 20 ms when no sound arrives.
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 20) > 0)
                drain();
        }
    });
}

DeviceTap::~DeviceTap()
{
    // The thread must have ended before the descriptor it polls and reads is closed.
    stop_ = true;
    thread_.join();
    if (fd_ >= 0)
        close(fd_);
    qputenv("SDL_AUDIODRIVER", "dummy");
    qunsetenv("SDL_DISKAUDIOFILE");
}

void DeviceTap::drain() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    char block[65536];
    ssize_t n = 0;
    // The descriptor does not block, so read gives -1 once the FIFO is empty and the loop ends,
    // instead of waiting with the mutex held.
    while (fd_ >= 0 && (n = read(fd_, block, sizeof block)) > 0)
        bytes_.append(block, qsizetype(n));
}

std::vector<qint16> DeviceTap::samples() const
{
    // Fetches what the thread has not read yet. It comes before the lock because drain() takes the
    // same mutex, which is not recursive.
    drain();
    std::lock_guard<std::mutex> lock(mutex_);
    return pcm16_samples(bytes_);
}

std::vector<qint16> pcm16_samples(const QByteArray &bytes)
{
    std::vector<qint16> s(std::size_t(bytes.size() / 2));
    if (!s.empty()) // an empty vector's data() may be null, which memcpy never takes
        std::memcpy(s.data(), bytes.constData(), s.size() * 2);
    return s;
}

// Zeros between sounds stay: 0 0 5 0 7 0 gives 5 0 7, and from 3 only 7. A start past the end is
// clamped and gives nothing.
std::vector<qint16> between_sounds(const std::vector<qint16> &samples, std::size_t from)
{
    std::size_t first = std::min(from, samples.size()), last = samples.size();
    while (first < last && samples[first] == 0)
        ++first;
    while (last > first && samples[last - 1] == 0)
        --last;
    return {samples.begin() + std::ptrdiff_t(first), samples.begin() + std::ptrdiff_t(last)};
}

double contrast_ratio(QColor a, QColor b)
{
    // Each channel is made linear before weighting. Black and white give 1.05 / 0.05 = 21, equal
    // colours 1, in either order.
    const auto luminance = [](QColor c) {
        const auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}
