// A recording played by the program's player through a real sound server, as a
// desktop runs one, recorded at the server's output.
#include "media/player.h"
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

TEST(SoundServer, ARecordingArrivesWholeThroughPulseAudio)
{
    // A desktop whose PulseAudio service is PipeWire's gets tested on that.
    auto server = std::make_unique<PrivateSoundServer>(SoundServerKind::PulseAudio);
    if (!server->running())
        server = std::make_unique<PrivateSoundServer>(SoundServerKind::PipeWire);
    if (!server->running())
        GTEST_SKIP() << "no sound server could start here: " << server->why_not().toStdString();
    server->use_in_this_process();
    MonitorRecording monitor(*server);
    ASSERT_TRUE(monitor.recording());

    const QString key = TONAVELLE_MEDIA_DIR "/a4.wav";
    const std::vector<std::int16_t> played = file_samples(key);
    ASSERT_FALSE(played.empty());
    MediaPlayer player;
    player.FileName = key;
    player.Open();
    bool ended = false;
    QObject::connect(&player, &MediaPlayer::notified, [&] { ended = !player.is_playing(); });
    const std::size_t from = monitor.size();
    player.Play();
    ASSERT_TRUE(wait_until([&] { return ended; }, 8000)) << "the play's notice never came";
    process_events_for(300); // what the server still holds

    const Delivery d = delivery(monitor.samples(), from, played);
    EXPECT_TRUE(d.found) << "nothing reached " << server->name().toStdString();
    EXPECT_EQ(d.gaps, 0u) << d.inserted << " samples of silence inserted";
    EXPECT_TRUE(d.whole) << "samples dropped or changed on the way";
}
