#include "sound/player.h"
#include "pcm_wav.h"
#include "support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>

namespace {

std::vector<qint16> tone(int frames, double hz = 440.0, int rate = 44100)
{
    std::vector<qint16> samples(std::size_t(frames), 0);
    for (int i = 0; i < frames; ++i)
        samples[std::size_t(i)] = qint16(12000 * std::sin(2 * M_PI * hz * i / rate));
    return samples;
}

// Counts the player's notices and checks that each arrives on the UI thread.
struct NoticeCounter {
    explicit NoticeCounter(MediaPlayer &player)
    {
        QObject::connect(&player, &MediaPlayer::notified, &player, [this, &player] {
            values.push_back(player.notify_value());
            on_ui_thread = on_ui_thread && QThread::currentThread() == player.thread();
        });
    }
    std::vector<NotifyValue> values;
    bool on_ui_thread = true;
};

QString text(DeviceError code)
{
    return with_full_stop(device_error_text(code));
}

} // namespace

TEST(Player, DeviceTextsAndTheUnknownCode)
{
    EXPECT_EQ(device_error_text(DeviceError(12345)), "Code d'erreur inconnu");
    for (DeviceError code : {DeviceError::FileNotFound, DeviceError::FileUnreadable, DeviceError::FormatNotPlayable,
                             DeviceError::NotAvailable})
        EXPECT_NE(device_error_text(code), "Code d'erreur inconnu");
}

TEST(Player, AFailedOpenReportsTheDeviceTextAndLeavesNothingOpen)
{
    MediaFolder folder;
    const QByteArray good = pcm16_wav(tone(441));
    QDir().mkpath(folder.path("folder.wav"));
    const struct {
        const char *name;
        std::optional<QByteArray> bytes;
        DeviceError code;
    } cases[] = {
        {"missing.wav", std::nullopt, DeviceError::FileNotFound},
        {"folder.wav", std::nullopt, DeviceError::FileUnreadable},
        {"empty.wav", QByteArray(), DeviceError::FormatNotPlayable},
        {"garbage.wav", QByteArray(500, '\x33'), DeviceError::FormatNotPlayable},
        {"cut.wav", good.left(30), DeviceError::FormatNotPlayable},
        {"image.wav", QByteArray("\xff\xd8\xff\xe0 JFIF"), DeviceError::FormatNotPlayable},
    };
    folder.write("good.wav", good);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.bytes)
            folder.write(c.name, *c.bytes);
        MediaPlayer player;
        player.FileName = folder.path("good.wav");
        player.Open();
        ASSERT_TRUE(player.is_open());
        FailureRecorder failures;
        player.FileName = folder.path(c.name);
        run_guarded([&] { player.Open(); });
        EXPECT_EQ(failures.messages, QStringList{text(c.code)});
        EXPECT_FALSE(player.is_open());
        player.Play(); // nothing open: nothing plays, nothing is reported
        EXPECT_FALSE(player.is_playing());
        EXPECT_EQ(failures.messages.size(), 1);
    }
}

TEST(Player, WithoutASoundDeviceOpeningFailsAndTheNextOpenTriesAgain)
{
    MediaFolder folder;
    MediaPlayer player;
    player.FileName = folder.write("a4.wav", pcm16_wav(tone(441)));
    FailureRecorder failures;
    qputenv("SDL_AUDIODRIVER", "no-such-driver");
    run_guarded([&] { player.Open(); });
    EXPECT_EQ(failures.messages, QStringList{text(DeviceError::NotAvailable)});
    EXPECT_FALSE(player.is_open());

    qputenv("SDL_AUDIODRIVER", "dummy");
    run_guarded([&] { player.Open(); });
    EXPECT_EQ(failures.messages.size(), 1);
    EXPECT_TRUE(player.is_open());
}

TEST(Player, TheNotifyMarkIsUsedByTheNextCommandOnly)
{
    MediaFolder folder;
    MediaPlayer player;
    NoticeCounter notices(player);
    player.FileName = folder.write("a1.wav", pcm16_wav(tone(441)));

    player.Notify = true;
    player.Open(); // nothing was open: the open itself uses the mark
    EXPECT_FALSE(player.Notify);
    EXPECT_TRUE(notices.values.empty()); // notices come later, as events
    process_events_for(30);
    EXPECT_EQ(notices.values, std::vector{NotifyValue::Successful});

    player.Open(); // no mark: no notice
    process_events_for(30);
    EXPECT_EQ(notices.values.size(), 1u);

    player.Notify = true;
    player.Open(); // the closing of a1 uses the mark, not the new open
    process_events_for(30);
    EXPECT_EQ(notices.values.size(), 2u);
    EXPECT_TRUE(notices.on_ui_thread);
}

TEST(Player, APlayEndsWithOneNoticeAndACutShortOneToo)
{
    MediaFolder folder;
    MediaPlayer player;
    NoticeCounter notices(player);
    player.FileName = folder.write("short.wav", pcm16_wav(tone(2205))); // 50 ms
    player.Open();
    player.Play();
    EXPECT_TRUE(player.is_playing());
    ASSERT_TRUE(wait_until([&] { return !notices.values.empty(); }, 2000));
    process_events_for(100);
    EXPECT_EQ(notices.values, std::vector{NotifyValue::Successful});
    EXPECT_FALSE(player.is_playing());

    // A long sound cut short by the next open: its notice says so.
    notices.values.clear();
    player.FileName = folder.write("long.wav", pcm16_wav(tone(441000))); // 10 s
    player.Open();
    player.Play();
    player.Play(); // played again at once: the first play is superseded
    player.Open(); // and the second is aborted by the close
    process_events_for(50);
    EXPECT_EQ(notices.values, (std::vector{NotifyValue::Superseded, NotifyValue::Aborted}));
    EXPECT_FALSE(player.is_playing());
    EXPECT_TRUE(notices.on_ui_thread);
}

TEST(Player, AutoRewindPlaysARecordingAtItsEndFromTheStart)
{
    MediaFolder folder;
    const std::size_t bytes = 4410 * 2; // 100 ms of 16-bit mono
    for (bool rewind : {false, true}) {
        SCOPED_TRACE(rewind);
        MediaPlayer player;
        NoticeCounter notices(player);
        player.AutoRewind = rewind;
        player.FileName = folder.write("short.wav", pcm16_wav(tone(4410)));
        player.Open();
        player.Play();
        ASSERT_TRUE(wait_until([&] { return !notices.values.empty(); }, 2000));
        EXPECT_EQ(player.position(), bytes);
        player.Play(); // at the end: from the start again, or nothing left to play
        EXPECT_EQ(player.position() < bytes, rewind);
        ASSERT_TRUE(wait_until([&] { return notices.values.size() == 2; }, 2000));
        EXPECT_EQ(player.position(), bytes);
    }
}

// What reached the sound device, through SDL's disk driver.
class DiskPlayer : public ::testing::Test {
protected:
    // Plays the file to its end and returns the samples the device was given.
    std::vector<qint16> play_to_device(const QByteArray &wav, int *notice_count)
    {
        {
            MediaPlayer player;
            NoticeCounter notices(player);
            player.FileName = folder_.write("note.wav", wav);
            player.Open();
            player.Play();
            EXPECT_TRUE(wait_until([&] { return !notices.values.empty(); }, 5000));
            process_events_for(100); // a second notice would have come by now
            *notice_count = int(notices.values.size());
        } // the device is closed with the player
        return tap_.samples();
    }

    MediaFolder folder_;
    DeviceTap tap_;
};

TEST_F(DiskPlayer, TheDeviceReceivesExactlyTheRecordingAndOneNotice)
{
    std::vector<qint16> recording = tone(8820, 523.25); // 200 ms
    recording.front() = 1000;                           // edges that silence cannot hide
    recording.back() = -1000;
    int notices = 0;
    const auto played = between_sounds(play_to_device(pcm16_wav(recording), &notices));
    EXPECT_EQ(played, recording);
    EXPECT_EQ(notices, 1);
}

TEST_F(DiskPlayer, ARecordingInAnotherFormatIsConvertedWithoutLosingItsEnd)
{
    // 22.05 kHz stereo: the device gets it at 44.1 kHz mono, tail included.
    std::vector<qint16> stereo;
    for (qint16 s : tone(4410, 300.0, 22050)) {
        stereo.push_back(s);
        stereo.push_back(s);
    }
    int notices = 0;
    const auto played = between_sounds(play_to_device(pcm16_wav(stereo, 22050, 2), &notices));
    EXPECT_NEAR(double(played.size()), 8820.0, 8.0);
    EXPECT_EQ(notices, 1);
}

namespace {

timespec modified_time(const QString &path)
{
    struct stat info{};
    EXPECT_EQ(stat(QFile::encodeName(path).constData(), &info), 0);
    return info.st_mtim;
}

void set_modified_time(const QString &path, timespec when)
{
    const timespec times[2] = {when, when};
    EXPECT_EQ(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

} // namespace

// A press opens its recording again each time; what plays is what the file
// holds then, however it was changed, even to the same size and time.
TEST_F(DiskPlayer, ARecordingOpenedAgainIsWhatItsFileHoldsNow)
{
    std::vector<qint16> before = tone(4410, 440.0), after = tone(4410, 660.0);
    for (auto *note : {&before, &after}) {
        note->front() = 1000;
        note->back() = -1000;
    }
    const QByteArray broken = QByteArray(pcm16_wav(after).size(), '\x33');
    const struct {
        const char *what;
        void (*change)(const MediaFolder &folder, const QByteArray &bytes);
    } changes[] = {
        {"rewritten in place a second later",
         [](const MediaFolder &folder, const QByteArray &bytes) {
             timespec later = modified_time(folder.path("note.wav"));
             ++later.tv_sec;
             set_modified_time(folder.write("note.wav", bytes), later);
         }},
        {"replaced by a copy that keeps the old one's time",
         [](const MediaFolder &folder, const QByteArray &bytes) {
             const QString copy = folder.write("note.wav.part", bytes);
             set_modified_time(copy, modified_time(folder.path("note.wav")));
             ASSERT_EQ(std::rename(QFile::encodeName(copy).constData(),
                                   QFile::encodeName(folder.path("note.wav")).constData()),
                       0);
         }},
    };
    for (const auto &c : changes) {
        SCOPED_TRACE(c.what);
        MediaPlayer player;
        NoticeCounter notices(player);
        player.FileName = folder_.write("note.wav", pcm16_wav(before));
        auto play = [&] {
            const std::size_t from = tap_.samples().size();
            notices.values.clear();
            player.Open();
            player.Play();
            EXPECT_TRUE(wait_until([&] { return !notices.values.empty(); }, 5000));
            process_events_for(100); // the note's last period reaches the device after the notice
            return between_sounds(tap_.samples(), from);
        };
        EXPECT_EQ(play(), before);
        EXPECT_EQ(play(), before) << "opened again unchanged";
        c.change(folder_, pcm16_wav(after));
        EXPECT_EQ(play(), after);
        // A file broken since is reported, not played from memory.
        c.change(folder_, broken);
        FailureRecorder failures;
        run_guarded([&] { player.Open(); });
        EXPECT_EQ(failures.messages, QStringList{text(DeviceError::FormatNotPlayable)});
    }
}
