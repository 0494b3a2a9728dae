// A machine without a sound server: the player finds the card through SDL's
// ALSA driver. The card is ALSA's own file plugin, paced as a card would be by
// the reader here, so what the card was given can be compared to the bit.
#include "sound/player.h"
#include "support.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

// Takes what ALSA writes into a FIFO no faster than 44.1 kHz mono 16-bit
// plays: the null device behind the file plugin would otherwise take samples
// as fast as SDL can write them.
class PacedCard {
public:
    explicit PacedCard(const QString &fifo)
    {
        const QByteArray path = QFile::encodeName(fifo);
        if (mkfifo(path.constData(), 0600) == 0)
            fd_ = open(path.constData(), O_RDWR | O_NONBLOCK); // read-write: open even while ALSA is not
        thread_ = std::thread([this] {
            const auto start = std::chrono::steady_clock::now();
            std::size_t taken = 0;
            char block[4096];
            while (!stop_ && fd_ >= 0) {
                const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                const auto allowed = std::size_t(seconds * 44100 * 2);
                pollfd p{fd_, POLLIN, 0};
                if (taken >= allowed || poll(&p, 1, 5) <= 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    continue;
                }
                const ssize_t n = read(fd_, block, std::min(sizeof block, allowed - taken));
                if (n > 0) {
                    std::lock_guard lock(mutex_);
                    bytes_.append(block, qsizetype(n));
                    taken += std::size_t(n);
                }
            }
        });
    }
    ~PacedCard()
    {
        stop_ = true;
        thread_.join();
        if (fd_ >= 0)
            close(fd_);
    }
    PacedCard(const PacedCard &) = delete;
    PacedCard &operator=(const PacedCard &) = delete;

    bool ready() const { return fd_ >= 0; }
    std::vector<qint16> samples() const
    {
        std::lock_guard lock(mutex_);
        return pcm16_samples(bytes_);
    }

private:
    int fd_ = -1;
    mutable std::mutex mutex_;
    QByteArray bytes_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace

TEST(BareCard, WithoutASoundServerTheNotePlaysOnTheCard)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fifo = dir.filePath("card.raw");
    QFile config(dir.filePath("asound.conf"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(QStringLiteral("pcm.!default { type file slave.pcm { type null } file \"%1\" format \"raw\" }\n")
                     .arg(fifo)
                     .toUtf8());
    config.close();
    PacedCard card(fifo);
    ASSERT_TRUE(card.ready());

    // No server answers, and nothing of this machine's own sound is used.
    const QByteArray saved_driver = qgetenv("SDL_AUDIODRIVER");
    qunsetenv("SDL_AUDIODRIVER");
    qunsetenv("AUDIODEV");
    qputenv("ALSA_CONFIG_PATH", QFile::encodeName(config.fileName()));
    qputenv("PULSE_SERVER", QFile::encodeName("unix:" + dir.filePath("no-server")));
    qputenv("PIPEWIRE_REMOTE", "no-such-pipewire");
    {
        FailureRecorder failures;
        MediaPlayer player;
        bool ended = false;
        QObject::connect(&player, &MediaPlayer::notified, [&] { ended = !player.is_playing(); });
        player.FileName = TONAVELLE_MEDIA_DIR "/a4.wav";
        run_guarded([&] {
            player.Open();
            player.Play();
        });
        EXPECT_TRUE(failures.messages.isEmpty()) << failures.messages.join(" | ").toStdString();
        EXPECT_FALSE(player.on_sound_server());
        EXPECT_TRUE(wait_until([&] { return ended; }, 8000)) << "the play's notice never came";

        QFile file(player.FileName);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const std::vector<std::int16_t> note = parse_wav(file.readAll()).samples;
        const std::vector<qint16> sent = between_sounds({note.begin(), note.end()});
        // The card plays what SDL had already handed on when it told the end.
        wait_until([&] { return between_sounds(card.samples()).size() >= sent.size(); }, 3000);
        const std::vector<qint16> heard = between_sounds(card.samples());
        EXPECT_EQ(heard.size(), sent.size());
        EXPECT_TRUE(heard == sent) << "the card was not given the note as it is";
    }
    qunsetenv("ALSA_CONFIG_PATH");
    qunsetenv("PULSE_SERVER");
    qunsetenv("PIPEWIRE_REMOTE");
    qputenv("SDL_AUDIODRIVER", saved_driver);
}
