// A recording played by the program's player through a real sound server, as a
// desktop runs one, recorded at the server's output.
#include "shell/player.h"
#include "sound_server.h"
#include "support.h"

#include <gtest/gtest.h>

#include <QFile>

namespace {

std::vector<std::int16_t> file_samples(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return parse_wav(file.readAll()).samples;
}

} // namespace

// As the exercise plays: one open, then presses after the device sat paused a
// moment and after it was closed for being idle, each on its own stream.
TEST(SoundServer, EveryPressArrivesWholeThroughTheServer)
{
    // A desktop whose PulseAudio service is PipeWire's gets tested on that.
    auto server = std::make_unique<PrivateSoundServer>(SoundServerKind::PulseAudio);
    if (!server->running())
        server = std::make_unique<PrivateSoundServer>(SoundServerKind::PipeWire);
    if (!server->running())
        GTEST_SKIP() << "no sound server could start here: " << server->why_not().toStdString();
    server->use_in_this_process();
    MonitorRecording monitor(*server, MonitorRecording::desktop_block); // no timing is read here
    ASSERT_TRUE(monitor.recording());

    const QString key = TONAVELLE_MEDIA_DIR "/a4.wav";
    const std::vector<std::int16_t> played = file_samples(key);
    ASSERT_FALSE(played.empty());
    MediaPlayer player;
    player.FileName = key;
    player.AutoRewind = true;
    player.idle_close_ms = 1000; // the closed case, reached sooner
    player.Open();
    bool ended = false;
    QObject::connect(&player, &MediaPlayer::notified, [&] { ended = !player.is_playing(); });

    const struct {
        const char *when;
        int quiet_ms; // before the press
    } presses[] = {
        {"right after the open", 0},
        {"after the device sat paused", 300},
        {"after the idle device closed", player.idle_close_ms + 500},
    };
    for (const auto &press : presses) {
        SCOPED_TRACE(press.when);
        process_events_for(press.quiet_ms);
        const std::size_t from = monitor.size();
        ended = false;
        player.Play();
        ASSERT_TRUE(wait_until([&] { return ended; }, 8000)) << "the play's notice never came";
        process_events_for(300); // what the server still holds

        const Delivery d = delivery(monitor.samples(), from, played);
        EXPECT_TRUE(d.found) << "nothing reached " << server->name().toStdString();
        EXPECT_EQ(d.gaps, 0u) << d.inserted << " samples of silence inserted";
        EXPECT_TRUE(d.whole) << "samples dropped or changed on the way: " << d.heard << " samples heard of " << d.sent
                             << ", the first difference at " << d.first_difference;
    }
}

// The sound server stops between two notes and comes back: the note in between
// says there is no sound device, the program goes on, and the next press plays.
TEST(SoundServer, AServerGoneBetweenNotesAndBack)
{
    auto first = std::make_unique<PrivateSoundServer>(SoundServerKind::PulseAudio);
    if (!first->running())
        GTEST_SKIP() << "no private PulseAudio here: " << first->why_not().toStdString();
    first->use_in_this_process();
    FailureRecorder failures;
    MediaPlayer player;
    player.FileName = TONAVELLE_MEDIA_DIR "/a4.wav";
    auto press = [&] {
        run_guarded([&] {
            player.Open();
            player.Play();
        });
    };
    press();
    ASSERT_TRUE(failures.messages.isEmpty()) << failures.messages.join(" | ").toStdString();
    process_events_for(200);
    first.reset(); // the server ends, its socket with it
    process_events_for(200);
    press();
    EXPECT_EQ(failures.messages, QStringList{with_full_stop(device_error_text(DeviceError::NotAvailable))});

    PrivateSoundServer second(SoundServerKind::PulseAudio);
    ASSERT_TRUE(second.running()) << second.why_not().toStdString();
    second.use_in_this_process();
    MonitorRecording monitor(second);
    const std::size_t from = monitor.size();
    press();
    EXPECT_EQ(failures.messages.size(), 1);
    EXPECT_NE(monitor.wait_for_sound(from, 3000), MonitorRecording::npos) << "the note did not sound";
    player.Stop();
}
