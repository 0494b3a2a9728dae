// Recordings played by the program's player through a real sound server, as a
// desktop runs one, recorded at the server's output: PulseAudio, and PipeWire
// (its PulseAudio service) at its stock 48 kHz configuration.
#include "sound/player.h"
#include "sound_server.h"
#include "support.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

namespace {

std::vector<std::int16_t> file_samples(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return parse_wav(file.readAll()).samples;
}

// Ends the test run when what it watches does not come back: a press that
// waits on a sound server hangs the window, and would hang the test.
class Watchdog {
public:
    explicit Watchdog(const char *what)
        : thread_([this, what] {
              std::unique_lock lock(mutex_);
              if (!done_changed_.wait_for(lock, std::chrono::seconds(5), [this] { return done_; })) {
                  std::fprintf(stderr, "%s did not return: the window would hang\n", what);
                  std::abort();
              }
          })
    {}
    ~Watchdog()
    {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        done_changed_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable done_changed_;
    bool done_ = false;
    std::thread thread_;
};

// Steady-clock moments, in ms, for a report.
std::string moments(const std::vector<std::int64_t> &ns)
{
    std::string out;
    for (std::int64_t at : ns)
        out += (out.empty() ? "" : ", ") + std::to_string(at / 1000000) + " ms";
    return out.empty() ? "none" : out;
}

// The window's event loop still runs: a timer posted now fires.
bool window_answers()
{
    bool fired = false;
    QTimer::singleShot(0, [&] { fired = true; });
    return wait_until([&] { return fired; }, 2000);
}

const char *const other_sink = "tonavelle_other";
// The player's application name, by which the server's log names its stream.
const QString player_client = "Tonavelle absolue";

class SoundServer : public ::testing::TestWithParam<SoundServerKind> {
protected:
    void SetUp() override
    {
        start_server();
        if (!server_->running() && server_->not_installed())
            GTEST_SKIP() << server_->name().toStdString() << " cannot run here: " << server_->why_not().toStdString();
        ASSERT_TRUE(server_->running()) << server_->name().toStdString()
                                        << " did not start, twice: " << server_->why_not().toStdString();
        // Where the server is gone the player turns to SDL's own drivers: a
        // sound card of this machine's must not answer in its place.
        qputenv("AUDIODEV", "no-such-device");
        played_ = file_samples(key_);
        ASSERT_FALSE(played_.empty());
        // Made once the server runs, as the program's is at its start, and
        // given the moment a user takes to pick an exercise.
        player_ = std::make_unique<MediaPlayer>();
        player_->FileName = key_;
        QObject::connect(player_.get(), &MediaPlayer::notified, [this] { ended_ = !player_->is_playing(); });
        process_events_for(300);
    }

    // A private server of the case's kind, made the process's own; tried
    // once more when it failed for any reason but a program not installed.
    void start_server()
    {
        for (int attempt = 0; attempt < 2; ++attempt) {
            server_.reset();
            server_ = std::make_unique<PrivateSoundServer>(GetParam());
            if (server_->running() || server_->not_installed() || attempt == 1)
                break;
            std::printf("%s did not start (%s): once more\n", qPrintable(server_->name()),
                        qPrintable(server_->why_not()));
        }
        if (server_->running())
            server_->use_in_this_process();
    }

    // On PipeWire a bare client plays each note beside the player's, pressed
    // with it, on the same sink, in its right channel only: what the server
    // does to both in its cycles is the server's. From now to the next listen.
    void listen_beside(const MonitorRecording &monitor, const char *sink)
    {
        reference_.reset();
        reference_monitor_ = nullptr;
        if (!server_->resampled())
            return;
        reference_ = std::make_unique<BareClient>(*server_, played_, sink);
        ASSERT_TRUE(reference_->ready());
        reference_monitor_ = &monitor;
    }

    // A press of the play button, as the window runs it: open, then play.
    // The bare client's press follows once the player's note runs (its drain
    // asked): PipeWire's service runs its streams one after the other, in the
    // order they joined the graph, and a late wake-up of its thread costs the
    // cycle of those it had not run yet. Joined after the player's stream,
    // the bare client's is no less exposed to that than the player's.
    void press()
    {
        const std::size_t drains = reference_ ? server_->drains_asked(player_client) : 0;
        {
            Watchdog watchdog("a press");
            ended_ = false;
            run_guarded([&] {
                player_->Open();
                player_->Play();
            });
        }
        if (!reference_)
            return;
        wait_until([&] { return server_->drains_asked(player_client) > drains; }, 2000);
        reference_pressed_ns_ = now_ns();
        reference_->press();
    }

    bool both_ended(int ms)
    {
        return wait_until([&] { return ended_ && (!reference_ || reference_->ended()); }, ms);
    }

    void expect_whole(const MonitorRecording &monitor, std::size_t from)
    {
        ASSERT_TRUE(both_ended(8000)) << "the play's notice never came";
        process_events_for(300); // what the server still holds
        check(delivery(monitor.samples(), from, played_, server_->resampled()), monitor);
    }

    // Whole, to the bit, on PulseAudio. On PipeWire, whole but for the cycles
    // the server skipped (see judge()), which are printed, not failed.
    void check(const Delivery &d, const MonitorRecording &monitor, std::size_t offset = 0,
               std::optional<Delivery> reference = {})
    {
        EXPECT_TRUE(d.found) << "nothing reached " << server_->name().toStdString();
        if (!server_->resampled()) {
            EXPECT_EQ(d.gaps, 0u) << d.inserted << " samples of silence inserted";
            EXPECT_TRUE(d.whole) << "samples dropped or changed on the way: " << d.heard << " samples heard of "
                                 << d.sent << ", the first difference at " << d.first_difference;
            return;
        }
        ASSERT_TRUE(reference_monitor_);
        if (!reference)
            reference = delivery(reference_monitor_->right_only(), 0, played_, true);
        const HeardNote note = heard_note(d, monitor, offset), bare = heard_note(*reference, *reference_monitor_);
        const std::vector<SkippedCycle> skipped = server_->skipped_cycles(player_client),
                                        beside = server_->skipped_cycles(BareClient::name);
        const Verdict verdict = judge(note, bare, skipped, beside);
        if (verdict == Verdict::ServersFault)
            std::printf("skipped by the server: %zu faults in the note (%zu silences, %zu samples; %zu samples "
                        "lost), at the moments of %zu cycles PipeWire logged skipping the player's stream, of "
                        "%zu faults of the bare client's note (%zu samples lost) and of %zu cycles logged "
                        "skipping the bare client's stream\n",
                        d.faults.size(), d.gaps, d.inserted, d.lost(), cycles_near(note, skipped).size(),
                        reference->faults.size(), reference->lost(), cycles_near(note, beside).size());
        auto moments_of = [](const std::vector<SkippedCycle> &cycles) {
            std::vector<std::int64_t> ns;
            for (const SkippedCycle &c : cycles)
                ns.push_back(c.at_ns);
            return moments(ns);
        };
        EXPECT_NE(verdict, Verdict::PlayersFault)
            << d.faults.size()
            << " faults in the note that neither the server's log nor the bare client met: " << d.gaps << " silences ("
            << d.inserted << " samples), " << d.lost() << " samples lost, "
            << (d.rejoined ? "the rest whole" : "the rest not the note") << "; the bare client's note had "
            << reference->faults.size() << " faults, " << reference->lost() << " samples lost; the note's at "
            << moments(note.faults_ns) << ", the bare client's at " << moments(bare.faults_ns)
            << ", the player's stream's skipped cycles at " << moments_of(skipped) << ", the bare client's stream's at "
            << moments_of(beside);
    }

    const QString key_ = TONAVELLE_MEDIA_DIR "/a4.wav";
    std::unique_ptr<PrivateSoundServer> server_;
    std::vector<std::int16_t> played_;
    std::unique_ptr<MediaPlayer> player_;
    const MonitorRecording *reference_monitor_ = nullptr; // the player's, its right channel
    std::unique_ptr<BareClient> reference_;
    std::int64_t reference_pressed_ns_ = 0;
    FailureRecorder failures_;
    bool ended_ = false;
};

} // namespace

// How a capture is judged, on a note of known faults: a low string's slow
// crossing of zero (60 samples within 2 of it), which a resampler rounds to a
// run of zeros, is the note's own; a cycle the server lost or inserted is not.
TEST(Delivery, AResampledNotesOwnQuietIsNoGapButALostCycleIs)
{
    std::vector<std::int16_t> note(44100);
    for (std::size_t i = 0; i < note.size(); ++i)
        note[i] = std::int16_t(3000 * std::sin(2 * M_PI * 110 * double(i) / 44100));
    for (std::size_t i = 20000; i < 20060; ++i)
        note[i] = std::int16_t(i % 2 ? 2 : -2);
    std::vector<std::int16_t> heard(500, 0);
    heard.insert(heard.end(), note.begin(), note.end());
    heard.resize(heard.size() + 500, 0);
    std::fill(heard.begin() + 500 + 20000, heard.begin() + 500 + 20060, 0);

    const Delivery own = delivery(heard, 0, note, true);
    EXPECT_EQ(own.gaps, 0u);
    EXPECT_TRUE(own.whole);

    // A fault is found where it happened, and the note goes on after it.
    auto near_30000 = [](const Delivery &d) {
        return !d.faults.empty() && std::all_of(d.faults.begin(), d.faults.end(), [](std::size_t at) {
            return at + 1024 >= 30000 && at <= 30000 + 1024;
        });
    };
    std::vector<std::int16_t> lost = heard;
    std::fill(lost.begin() + 30000, lost.begin() + 30235, 0);
    const Delivery dropped = delivery(lost, 0, note, true);
    EXPECT_EQ(dropped.gaps, 1u);
    EXPECT_EQ(dropped.inserted, 235u);
    EXPECT_EQ(dropped.longest_silence, 235u);
    EXPECT_EQ(dropped.lost(), 235u);
    EXPECT_FALSE(dropped.whole);
    EXPECT_TRUE(dropped.rejoined);
    EXPECT_TRUE(near_30000(dropped));

    std::vector<std::int16_t> cut = heard;
    cut.erase(cut.begin() + 30000, cut.begin() + 30235);
    const Delivery skipped = delivery(cut, 0, note, true);
    EXPECT_EQ(skipped.gaps, 0u);
    EXPECT_EQ(skipped.lost(), 235u);
    EXPECT_FALSE(skipped.whole);
    EXPECT_TRUE(skipped.rejoined);
    EXPECT_TRUE(near_30000(skipped));

    // Another sound altogether is no fault of a cycle.
    std::vector<std::int16_t> other = heard;
    for (std::size_t i = 30000; i < other.size() - 500; ++i)
        other[i] = std::int16_t(3000 * std::sin(2 * M_PI * 163 * double(i) / 44100));
    const Delivery wrong = delivery(other, 0, note, true);
    EXPECT_FALSE(wrong.whole);
    EXPECT_FALSE(wrong.rejoined);

    std::vector<std::int16_t> late = heard;
    late.insert(late.begin() + 30000, 235, 0);
    const Delivery inserted = delivery(late, 0, note, true);
    EXPECT_EQ(inserted.gaps, 1u);
    EXPECT_TRUE(inserted.whole); // silences aside, every sample arrived

    // Taken as it is (no resampler), the rounded samples are a difference.
    EXPECT_FALSE(delivery(heard, 0, note, false).whole);
    EXPECT_TRUE(delivery(heard, 0, heard, false).whole);
}

// A stream that joins a running graph comes out a fraction of a sample away
// from one that starts it: a note whose first audible samples are up to two
// samples early is whole, where a real string's note fits worse shifted.
TEST(Delivery, ANoteTwoSamplesEarlyIsWhole)
{
    const std::vector<std::int16_t> note = file_samples(TONAVELLE_MEDIA_DIR "/a4.wav");
    ASSERT_FALSE(note.empty());
    std::size_t audible = 0;
    while (std::abs(int(note[audible])) <= 16)
        ++audible;
    ASSERT_GE(audible, 2u);
    std::vector<std::int16_t> heard(500, 0);
    heard.insert(heard.end(), note.begin() + std::ptrdiff_t(audible), note.end());
    heard.resize(heard.size() + 500, 0);
    for (std::size_t early = 1; early <= 2; ++early) {
        std::vector<std::int16_t> capture = heard;
        capture.insert(capture.begin() + 500, early, std::int16_t(-17));
        const Delivery d = delivery(capture, 0, note, true);
        EXPECT_TRUE(d.whole) << early << " samples early";
        EXPECT_TRUE(d.faults.empty()) << early << " samples early";
    }
}

// Whose a fault is: the server's where PipeWire logged a cycle of the
// player's stream skipped, or the bare client beside the player met one, in
// the same burst of the server's trouble, and no more was lost; else the player's.
TEST(Delivery, AFaultIsTheServersOnlyWhereItsLogOrTheBareClientTellsIt)
{
    constexpr std::int64_t second = 1'000'000'000, ms = 1'000'000;
    auto note = [](std::vector<std::int64_t> at, std::size_t silence, std::size_t lost, bool rejoined = true) {
        HeardNote n;
        n.delivery.found = true;
        n.delivery.sent = 100000;
        n.delivery.heard = n.delivery.sent - lost;
        n.delivery.gaps = silence > 0;
        n.delivery.inserted = n.delivery.longest_silence = silence;
        n.delivery.rejoined = rejoined;
        n.delivery.whole = rejoined && at.empty() && lost == 0;
        n.delivery.faults.resize(at.size());
        n.faults_ns = std::move(at);
        return n;
    };
    const HeardNote whole = note({}, 0, 0);
    HeardNote nothing = whole;
    nothing.delivery.found = nothing.delivery.whole = false;
    // clang-format off
    const struct {
        const char *what;
        HeardNote player, bare;
        Verdict verdict;
    } cases[] = {
        {"both whole",                             whole,                            whole,                            Verdict::Whole},
        {"a cycle's silence in both at once",      note({second}, 200, 200),         note({second + 10 * ms}, 210, 230), Verdict::ServersFault},
        {"a cycle lost in both at once",           note({second}, 0, 230),           note({second - 20 * ms}, 0, 180), Verdict::ServersFault},
        {"a silence the bare client met later",    note({second}, 200, 200),         note({3 * second}, 200, 200),     Verdict::PlayersFault},
        {"a silence the bare client never met",    note({second}, 200, 200),         whole,                            Verdict::PlayersFault},
        {"one of two faults met",                  note({second, 4 * second}, 200, 400), note({second}, 200, 200),     Verdict::PlayersFault},
        {"a burst: the bare client's fault nearby", note({second, second + 600 * ms}, 400, 400), note({second}, 200, 200), Verdict::ServersFault},
        {"a silence far longer than the server's", note({second}, 3000, 3000),       note({second}, 200, 200),         Verdict::PlayersFault},
        {"samples lost where the bare lost none",  note({second}, 0, 230),           note({second}, 200, 0),           Verdict::PlayersFault},
        {"far more lost than the server's cycle",  note({second}, 0, 5000),          note({second}, 0, 200),           Verdict::PlayersFault},
        {"lost without a moment, both",            note({}, 0, 200),                 note({}, 0, 220),                 Verdict::ServersFault},
        {"lost without a moment, the player only", note({}, 0, 200),                 whole,                            Verdict::PlayersFault},
        {"not the note after the fault",           note({second}, 200, 200, false),  note({second}, 200, 200),         Verdict::PlayersFault},
        {"nothing arrived",                        nothing,                          whole,                            Verdict::PlayersFault},
    };
    // clang-format on
    for (const auto &c : cases)
        EXPECT_EQ(judge(c.player, c.bare), c.verdict) << c.what;
    // Where PipeWire logged a cycle of the player's stream skipped (one
    // quantum of 256 frames at 48 kHz: 235 samples), the bare client whole.
    const struct {
        const char *what;
        HeardNote player;
        std::vector<SkippedCycle> skipped;
        Verdict verdict;
    } logged[] = {
        {"a cycle logged at the silence", note({second}, 200, 200), {{second + 5 * ms, 235}}, Verdict::ServersFault},
        {"two cycles logged, two losses",
         note({second, 2 * second}, 0, 470),
         {{second, 235}, {2 * second - 3 * ms, 235}},
         Verdict::ServersFault},
        {"a cycle logged at another moment", note({second}, 200, 200), {{3 * second, 235}}, Verdict::PlayersFault},
        {"one of two faults logged", note({second, 4 * second}, 200, 400), {{second, 235}}, Verdict::PlayersFault},
        {"more lost than the cycle logged", note({second}, 0, 600), {{second, 235}}, Verdict::PlayersFault},
        {"a silence far longer than a cycle", note({second}, 3000, 3000), {{second, 235}}, Verdict::PlayersFault},
        {"logged, but not the note after it", note({second}, 200, 200, false), {{second, 235}}, Verdict::PlayersFault},
    };
    for (const auto &c : logged)
        EXPECT_EQ(judge(c.player, whole, c.skipped), c.verdict) << c.what;
    // Where PipeWire logged a cycle of the bare client's stream skipped, its
    // note whole and nothing logged of the player's.
    const struct {
        const char *what;
        HeardNote player;
        std::vector<SkippedCycle> beside;
        Verdict verdict;
    } beside[] = {
        {"the bare client's cycle logged at the silence",
         note({second}, 200, 200),
         {{second + 20 * ms, 235}},
         Verdict::ServersFault},
        {"the bare client's cycle logged at another moment",
         note({second}, 200, 200),
         {{3 * second, 235}},
         Verdict::PlayersFault},
        {"a cycle lost as the bare client's was logged",
         note({second}, 0, 230),
         {{second, 235}},
         Verdict::ServersFault},
        {"far more lost than the bare client's cycle", note({second}, 0, 3000), {{second, 235}}, Verdict::PlayersFault},
    };
    for (const auto &c : beside)
        EXPECT_EQ(judge(c.player, whole, {}, c.beside), c.verdict) << c.what;
    // A cycle of silence inserted, nothing lost: its edges heard as a few
    // samples more than were sent; far more is not the note.
    HeardNote smeared = note({second}, 199, 0), doubled = smeared;
    smeared.delivery.heard += 36;
    doubled.delivery.heard += 1024;
    EXPECT_EQ(judge(smeared, whole, {{second, 235}}), Verdict::ServersFault);
    // Through a burst the log told one cycle of four silences: a cycle each
    // for the others, and no more.
    HeardNote burst = note({second, second + 600 * ms, second + 850 * ms}, 793, 792), worse = burst;
    burst.delivery.gaps = worse.delivery.gaps = 4;
    worse.delivery.heard -= 3000;
    EXPECT_EQ(judge(burst, whole, {{second, 235}}), Verdict::ServersFault);
    EXPECT_EQ(judge(worse, whole, {{second, 235}}), Verdict::PlayersFault);
    EXPECT_EQ(judge(doubled, whole, {{second, 235}}), Verdict::PlayersFault);
}

// The server's log, as PipeWire 0.3.65 and 1.x write it (lines taken from
// their logs): the player's skipped cycles, on the steady clock, and its
// drains, and nothing of the other clients.
TEST(Delivery, TheServersLogTellsThePlayersSkippedCyclesAndDrains)
{
    constexpr std::int64_t second = 1'000'000'000, ms = 1'000'000;
    LogClocks now;
    now.steady_ns = 5000 * second;
    now.raw_ns = 2951 * second;                              // 0.3: the raw clock, 314 ms after the first line
    now.time_of_day_ns = (17 * 3600 + 7 * 60 + 30) * second; // 1.x: 17:07:30
    const QString log =
        "[I][02950.686043] pw.node      | [     impl-node.c: 1058 dump_states()] (Tonavelle absolue-57) client too "
        "slow! rate:256/48000 pos:242688 status:triggered\n"
        "[I][02950.686102] pw.node      | [     impl-node.c: 1058 dump_states()] (tonavelle-check-43) client too "
        "slow! rate:256/48000 pos:242688 status:triggered\n"
        "[D][17:07:26.500000] pw.node      | [     impl-node.c: 1300 check_states()] (Tonavelle absolue-61) client "
        "too slow! rate:1024/48000 pos:512 status:triggered (3 suppressed)\n"
        // The PulseAudio service's thread for the player's stream, two cycles late.
        "[I][17:07:26.600000] pw.node      | [     impl-node.c: 1203 node_on_fd_events()] (Tonavelle absolue-0) "
        "client missed 2 wakeups\n"
        "[I][17:07:26.700000] pw.node      | [     impl-node.c: 1203 node_on_fd_events()] (tonavelle_null-36) "
        "client missed 1 wakeups\n"
        // 1.4.2: the graph's late streams, the driver among them, then the
        // player's again as a stream; one cycle, of a length not told.
        "[I][17:07:27.429526] pw.node      | [     impl-node.c: 1384 debug_xrun_graph()] (tonavelle_null-43) graph "
        "xrun not-triggered (2 suppressed)\n"
        "[I][17:07:27.429577] pw.node      | [     impl-node.c: 1394 debug_xrun_graph()] (tonavelle_null-43) xrun "
        "state:0x7f66f597b008 pending:1/4 s:14469139634902 a:14469139980726 f:14469140067372 waiting:345824 "
        "process:86646 status:triggered\n"
        "[I][17:07:27.429590] pw.node      | [     impl-node.c: 1394 debug_xrun_graph()] (Tonavelle absolue-64) xrun "
        "state:0x7f66f54be008 pending:0/1 s:14469147635056 a:14469148046458 f:14469139929265 waiting:411402 "
        "process:18446744073701434423 status:awake\n"
        "[D][17:07:27.429655] pw.node      | [     impl-node.c: 1363 debug_xrun_target()] (Tonavelle absolue-64) "
        "xrun state:0x7f66f54be008 pending:1/1 s:14469147635056 a:14469148046458 f:14469139929265 waiting:411402 "
        "process:18446744073701434423 status:awake (-1 suppressed)\n";
    const std::vector<SkippedCycle> cycles = skipped_cycles_in(log, "Tonavelle absolue", now);
    ASSERT_EQ(cycles.size(), 4u);
    EXPECT_NEAR(double(cycles[0].at_ns), double(now.steady_ns - 313'957'000), 1000.0);
    EXPECT_EQ(cycles[0].samples, 235u);
    EXPECT_NEAR(double(cycles[1].at_ns), double(now.steady_ns - 3500 * ms), 1000.0);
    EXPECT_EQ(cycles[1].samples, 940u);
    // Where the length is not told, PipeWire's longest default cycle (1024
    // at 48 kHz), at the sink's 44.1 kHz, for each.
    EXPECT_NEAR(double(cycles[2].at_ns), double(now.steady_ns - 3400 * ms), 1000.0);
    EXPECT_EQ(cycles[2].samples, 2 * 940u);
    EXPECT_NEAR(double(cycles[3].at_ns), double(now.steady_ns - 2'570'410'000), 1000.0);
    EXPECT_EQ(cycles[3].samples, 940u);
    // Written just before midnight, read just after.
    now.time_of_day_ns = 2 * second;
    const std::vector<SkippedCycle> late = skipped_cycles_in(
        "[D][23:59:59.000000] x (Tonavelle absolue-1) client too slow! rate:256/48000\n", "Tonavelle absolue", now);
    ASSERT_EQ(late.size(), 1u);
    EXPECT_NEAR(double(late[0].at_ns), double(now.steady_ns - 3 * second), 1000.0);

    // The PulseAudio service's: the drains the player asked for (0.3.65, then
    // 1.4.2), not the bare client's, nor the replies.
    const QString commands =
        "[I][35055.027928] mod.protocol-pulse | [  pulse-server.c: 3457 do_drain_stream()] [Tonavelle absolue] DRAIN "
        "tag:11 channel:0\n"
        "[I][35055.029150] mod.protocol-pulse | [  pulse-server.c: 3457 do_drain_stream()] [tonavelle-reference] DRAIN "
        "tag:8 channel:0\n"
        "[I][35057.538289] mod.protocol-pulse | [  pulse-server.c: 1536 stream_drained()] [Tonavelle absolue] drained "
        "channel:0 tag:11\n"
        "[I][01:44:51.168185] mod.protocol-pulse | [  pulse-server.c: 3348 do_drain_stream()] "
        "[Tonavelle absolue] DRAIN tag:3 channel:0\n";
    EXPECT_EQ(drains_in(commands, "Tonavelle absolue"), 2u);
    const QString corks =
        "[I][01173.615249] mod.protocol-pulse | [  pulse-server.c: 2695 do_cork_stream()] [Tonavelle absolue] "
        "CORK_PLAYBACK_STREAM tag:5 channel:0 cork:no\n"
        "[I][01176.747584] mod.protocol-pulse | [  pulse-server.c: 2695 do_cork_stream()] [Tonavelle absolue] "
        "CORK_PLAYBACK_STREAM tag:10 channel:0 cork:yes\n"
        "[I][01176.747590] mod.protocol-pulse | [  pulse-server.c: 2695 do_cork_stream()] [tonavelle-reference] "
        "CORK_PLAYBACK_STREAM tag:7 channel:0 cork:yes\n";
    EXPECT_EQ(corks_in(corks, "Tonavelle absolue"), 1u);
}

// Each press returns at once, the window goes on, and the note reaches the
// sink whole, wherever the server's state had gone between notes.
TEST_P(SoundServer, EveryPressArrivesWhole)
{
    const struct {
        const char *when;
        std::function<bool(PrivateSoundServer &)> before; // false when the server refused
        const char *sink;                                 // where the note must arrive
    } cases[] = {
        {"the first press", [](PrivateSoundServer &) { return true; }, PrivateSoundServer::sink},
        {"after the stream sat corked",
         [](PrivateSoundServer &) {
             process_events_for(1500);
             return true;
         },
         PrivateSoundServer::sink},
        {"after the sink was suspended and resumed",
         [](PrivateSoundServer &s) {
             const bool ok = s.command({"suspend-sink", PrivateSoundServer::sink, "1"});
             process_events_for(300);
             return ok && s.command({"suspend-sink", PrivateSoundServer::sink, "0"});
         },
         PrivateSoundServer::sink},
        {"after the default sink changed",
         [](PrivateSoundServer &s) { return s.add_sink(other_sink) && s.command({"set-default-sink", other_sink}); },
         other_sink},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.when);
        ASSERT_TRUE(c.before(*server_));
        process_events_for(200);
        MonitorRecording monitor(*server_, c.sink);
        ASSERT_TRUE(monitor.recording());
        listen_beside(monitor, c.sink);
        const std::size_t from = monitor.size();
        press();
        EXPECT_TRUE(window_answers());
        expect_whole(monitor, from);
    }
    EXPECT_TRUE(failures_.messages.isEmpty()) << failures_.messages.join(" | ").toStdString();
    EXPECT_TRUE(player_->on_sound_server()) << "the notes went through SDL, not the server's own client";
}

// A press while the note sounds starts it again: from the restart on, the
// note arrives whole, with one notice for each play. The restart is looked
// for where the second press put it, by the monitor's clock: the note's head
// fits nowhere else in the note, and a note that went on instead, or waited
// for the first's end, starts nowhere near.
TEST_P(SoundServer, ANoteRestartedWhileItPlays)
{
    MonitorRecording monitor(*server_);
    ASSERT_TRUE(monitor.recording());
    listen_beside(monitor, PrivateSoundServer::sink);
    const std::size_t from = monitor.size();
    press();
    ASSERT_NE(monitor.wait_for_sound(from, 3000), MonitorRecording::npos) << "the first note did not sound";
    process_events_for(600);
    ASSERT_FALSE(ended_);
    const std::size_t corks = server_->corks_asked(player_client);
    const std::int64_t pressed_ns = now_ns();
    press();
    ASSERT_TRUE(both_ended(8000)) << "the play's notice never came";
    process_events_for(300);
    // The stream stays in the server's graph through the restart: corked
    // once, at the note's end.
    if (server_->kind() == SoundServerKind::PipeWire) {
        EXPECT_EQ(server_->corks_asked(player_client) - corks, 1u);
    }
    // From a cycle before the press (the monitor's times are a period's guess)
    // to well past the latency of a busy server.
    constexpr std::int64_t before_ns = 100'000'000, after_ns = 500'000'000;
    auto restarted = [&](const std::vector<std::int16_t> &capture, std::int64_t pressed_ns, std::size_t *second) {
        *second = start_within(capture, std::max(from, monitor.index_at(pressed_ns - before_ns)),
                               monitor.index_at(pressed_ns + after_ns), played_, server_->resampled());
        if (*second == MonitorRecording::npos)
            return std::vector<std::int16_t>{};
        // The first note sounds up to the second's first audible sample.
        std::vector<std::int16_t> out(capture.begin() + std::ptrdiff_t(*second), capture.end());
        for (std::size_t i = 0; i < out.size() && i < played_.size() && std::abs(int(played_[i])) <= 64; ++i)
            out[i] = played_[i];
        return out;
    };
    std::size_t second = 0;
    const std::vector<std::int16_t> note = restarted(monitor.samples(), pressed_ns, &second);
    ASSERT_NE(second, MonitorRecording::npos) << "the note did not start again at the second press";
    std::optional<Delivery> bare;
    if (reference_monitor_) {
        std::size_t bare_second = 0;
        const std::vector<std::int16_t> bare_note =
            restarted(monitor.right_only(), reference_pressed_ns_, &bare_second);
        if (bare_second != MonitorRecording::npos) {
            bare = delivery(bare_note, 0, played_, true);
            for (std::size_t &at : bare->faults)
                at += bare_second;
        } else {
            // The reference's own restart lost: the server's log alone says
            // which faults are the server's.
            std::printf("the bare client's note did not start again where it was looked for\n");
            bare = Delivery{};
            bare->found = bare->whole = bare->rejoined = true;
        }
    }
    check(delivery(note, 0, played_, server_->resampled()), monitor, second, bare);
    EXPECT_TRUE(failures_.messages.isEmpty()) << failures_.messages.join(" | ").toStdString();
}

// A suspended sink holds the note: the press returns at once all the same,
// and once the sink runs again the next press plays whole. (The held note
// itself is not compared: PulseAudio resumes the monitor after the sink, and
// may record its first block late.)
TEST_P(SoundServer, ASuspendedSinkNeverHoldsThePress)
{
    press(); // the stream made and used once
    ASSERT_TRUE(wait_until([&] { return ended_; }, 8000));
    ASSERT_TRUE(server_->command({"suspend-sink", PrivateSoundServer::sink, "1"}));
    process_events_for(300);
    press();
    EXPECT_TRUE(window_answers());
    press(); // and again, while the first waits on the sink
    EXPECT_TRUE(window_answers());
    ASSERT_TRUE(server_->command({"suspend-sink", PrivateSoundServer::sink, "0"}));
    ASSERT_TRUE(wait_until([&] { return ended_; }, 8000)) << "the held note never ended";
    MonitorRecording monitor(*server_);
    listen_beside(monitor, PrivateSoundServer::sink);
    const std::size_t from = monitor.size();
    press();
    expect_whole(monitor, from);
    EXPECT_TRUE(failures_.messages.isEmpty()) << failures_.messages.join(" | ").toStdString();
}

// The server stops between two notes, or during one, and comes back: the
// press in between says there is no sound device and the window goes on; the
// next press after the server is back plays whole.
TEST_P(SoundServer, AServerGoneAndBack)
{
    const struct {
        const char *when;
        int sounding_ms; // how long the note sounds before the server stops; -1: it ends first
    } cases[] = {{"between notes", -1}, {"during a note", 500}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.when);
        failures_.messages.clear();
        press();
        ASSERT_TRUE(failures_.messages.isEmpty()) << failures_.messages.join(" | ").toStdString();
        if (c.sounding_ms < 0)
            ASSERT_TRUE(wait_until([&] { return ended_; }, 8000));
        else
            process_events_for(c.sounding_ms);
        reference_.reset();
        reference_monitor_ = nullptr;
        server_.reset(); // the server ends, its socket with it
        // A note cut off by the server's end is told as ended all the same.
        EXPECT_TRUE(wait_until([&] { return ended_; }, 3000)) << "no notice for the note the server cut off";
        EXPECT_TRUE(window_answers());
        press();
        EXPECT_EQ(failures_.messages, QStringList{with_full_stop(device_error_text(DeviceError::NotAvailable))});
        EXPECT_TRUE(window_answers());

        start_server();
        ASSERT_TRUE(server_->running()) << server_->why_not().toStdString();
        MonitorRecording monitor(*server_);
        listen_beside(monitor, PrivateSoundServer::sink);
        const std::size_t from = monitor.size();
        press();
        EXPECT_EQ(failures_.messages.size(), 1);
        expect_whole(monitor, from);
        EXPECT_TRUE(player_->on_sound_server());
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, SoundServer,
                         ::testing::Values(SoundServerKind::PulseAudio, SoundServerKind::PipeWire),
                         [](const auto &info) {
                             return info.param == SoundServerKind::PulseAudio ? "PulseAudio" : "PipeWire";
                         });
