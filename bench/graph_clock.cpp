/*
 * Opens a private PipeWire server and either records what a sink plays, with graph times, or feeds
 * it silence. Both stream classes hold a PipeWireConnection and create their stream under its loop
 * lock; PipeWire then calls their processed callbacks. In the capture, each callback appends
 * samples and a Cycle entry under mutex_, and the query methods search these from the caller's
 * thread. Each destructor removes its stream under the loop lock before the connection member
 * goes. The two free functions work from the server's PulseAudio address instead, and sink_state
 * asks through a separate process.
 */
#include "graph_clock.h"

#include <QProcess>

#include <spa/param/audio/format-utils.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

constexpr std::uint32_t graph_rate = GraphClockCapture::rate;

// Steady clock, which on Linux is the monotonic clock that PipeWire stamps its cycles with, so
// these values can be compared with played_ns.
std::int64_t now_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The returned pod lies in the builder's buffer, so the caller must keep that buffer alive until
// pw_stream_connect has returned.
const spa_pod *mono_s16(spa_pod_builder *builder)
{
    spa_audio_info_raw info{};
    info.format = SPA_AUDIO_FORMAT_S16;
    info.channels = 1;
    info.rate = graph_rate;
    info.position[0] = SPA_AUDIO_CHANNEL_MONO;
    return spa_format_audio_raw_build(builder, SPA_PARAM_EnumFormat, &info);
}

} // namespace

// Any failing step returns early and leaves core_ null, which is what connected() reports; the
// destructor copes with whatever had been made by then.
PipeWireConnection::PipeWireConnection(const QString &runtime_dir, const char *name)
{
    pw_init(nullptr, nullptr);
    loop_ = pw_thread_loop_new(name, nullptr);
    if (!loop_)
        return;
    context_ = pw_context_new(pw_thread_loop_get_loop(loop_), nullptr, 0);
    if (!context_ || pw_thread_loop_start(loop_) < 0)
        return;
    // The loop's thread is already running here, so calls on its objects need the lock.
    pw_thread_loop_lock(loop_);
    // An absolute remote name is the socket itself: nothing of this process's
    // own environment decides which server answers.
    const QByteArray socket = (runtime_dir + "/pipewire-0").toLocal8Bit();
    core_ = pw_context_connect(context_, pw_properties_new(PW_KEY_REMOTE_NAME, socket.constData(), nullptr), 0);
    pw_thread_loop_unlock(loop_);
}

PipeWireConnection::~PipeWireConnection()
{
    // The thread is stopped first, without holding its lock, so the core and context can then be
    // taken down unlocked. The order is the reverse of their creation, and the loop goes last
    // because the context uses it.
    if (loop_)
        pw_thread_loop_stop(loop_);
    if (core_)
        pw_core_disconnect(core_);
    if (context_)
        pw_context_destroy(context_);
    if (loop_)
        pw_thread_loop_destroy(loop_);
}

GraphClockCapture::GraphClockCapture(const QString &runtime_dir, const char *sink)
    : connection_(runtime_dir, "tonavelle-graph-clock")
{
    if (!connection_.connected())
        return;
    // Static because the listener keeps a pointer to this table for as long as the stream lives.
    static const pw_stream_events events = [] {
        pw_stream_events e{};
        e.version = PW_VERSION_STREAM_EVENTS;
        e.state_changed = &GraphClockCapture::state_changed;
        e.process = &GraphClockCapture::processed;
        return e;
    }();
    pw_thread_loop_lock(connection_.loop());
    // The monitor's quantum as a desktop's level meter asks it, and passive:
    // the capture must not be what makes the graph run, nor run it faster.
    pw_properties *properties = pw_properties_new(
        PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_STREAM_CAPTURE_SINK, "true",
        PW_KEY_TARGET_OBJECT, sink, PW_KEY_NODE_PASSIVE, "true", PW_KEY_NODE_LATENCY, "1024/48000", nullptr);
    stream_ = pw_stream_new(connection_.core(), "graph clock", properties);
    if (stream_) {
        pw_stream_add_listener(stream_, &listener_, &events, this);
        std::uint8_t buffer[512];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
        const spa_pod *params[] = {mono_s16(&builder)};
        // Processed on the graph's own thread, in the cycle that carried the
        // buffer: the cycle's time read there is that buffer's.
        if (pw_stream_connect(
                stream_, PW_DIRECTION_INPUT, PW_ID_ANY,
                pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS),
                params, 1)
            < 0)
            failed_ = true;
    }
    pw_thread_loop_unlock(connection_.loop());
    // Linked once the session manager has placed it; a sleeping sink stays
    // asleep, and the capture joins its next cycle.
    const std::int64_t until = now_ns() + 2000000000;
    // The loop lock is released by now, since state_changed has to run on the loop's thread to end
    // this wait. After two seconds the constructor returns anyway; recording() then stays false
    // until the link comes.
    while (now_ns() < until) {
        {
            std::lock_guard lock(mutex_);
            if (linked_ || failed_)
                break;
        }
        usleep(2000);
    }
}

GraphClockCapture::~GraphClockCapture()
{
    if (!stream_)
        return;
    pw_thread_loop_lock(connection_.loop());
    // The hook goes before the stream, so the state changes of its destruction do not call back
    // into this object.
    spa_hook_remove(&listener_);
    pw_stream_destroy(stream_);
    pw_thread_loop_unlock(connection_.loop());
}

// Both flags latch: a later pause leaves linked_ set, and once failed_ is set recording() stays
// false for good.
void GraphClockCapture::state_changed(void *userdata, pw_stream_state, pw_stream_state state, const char *)
{
    auto &self = *static_cast<GraphClockCapture *>(userdata);
    std::lock_guard lock(self.mutex_);
    if (state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED)
        self.failed_ = true;
    if (state == PW_STREAM_STATE_PAUSED || state == PW_STREAM_STATE_STREAMING)
        self.linked_ = true;
}

void GraphClockCapture::processed(void *userdata)
{
    auto &self = *static_cast<GraphClockCapture *>(userdata);
    // One time is read for the whole callback, and every buffer dequeued below is stamped with it.
    // With three buffers waiting at the right rate, the second and third each add one to untimed_.
    pw_time time{};
    pw_stream_get_time_n(self.stream_, &time, sizeof time);
    int buffers = 0;
    while (pw_buffer *b = pw_stream_dequeue_buffer(self.stream_)) {
        const spa_data &d = b->buffer->datas[0];
        std::lock_guard lock(self.mutex_);
        if (d.data && d.chunk) {
            // The offset is clamped first so that maxsize - offset cannot wrap below zero. Halving
            // bytes drops an odd last byte.
            const std::uint32_t offset = std::min(d.chunk->offset, d.maxsize);
            const std::uint32_t bytes = std::min(d.chunk->size, d.maxsize - offset);
            const auto *s = reinterpret_cast<const std::int16_t *>(static_cast<const std::uint8_t *>(d.data) + offset);
            self.samples_.insert(self.samples_.end(), s, s + bytes / 2);
            // Pushed after the samples, under the same lock, so end is the index just past them
            // and readers see both or neither. The ends never decrease, which the binary searches
            // rely on; an empty buffer repeats the previous end and is never picked.
            self.cycles_.push_back({self.samples_.size(), time.now, time.rate.denom, bytes / 2});
            if (++buffers > 1 || time.rate.denom != graph_rate)
                ++self.untimed_;
        }
        pw_stream_queue_buffer(self.stream_, b);
    }
}

bool GraphClockCapture::recording() const
{
    std::lock_guard lock(mutex_);
    return stream_ && linked_ && !failed_;
}

std::size_t GraphClockCapture::size() const
{
    std::lock_guard lock(mutex_);
    return samples_.size();
}

// Polls, releasing the mutex while it sleeps so that processed can append. The position is kept
// between polls, so no sample is checked twice. A start beyond the recording waits for it to grow
// that far.
std::size_t GraphClockCapture::wait_for_sound(std::size_t from, int ms) const
{
    const std::int64_t deadline = now_ns() + std::int64_t(ms) * 1000000;
    std::size_t checked = from;
    while (now_ns() < deadline) {
        {
            std::lock_guard lock(mutex_);
            for (; checked < samples_.size(); ++checked)
                if (samples_[checked] != 0)
                    return checked;
        }
        usleep(500);
    }
    return npos;
}

std::int64_t GraphClockCapture::played_ns(std::size_t i) const
{
    std::lock_guard lock(mutex_);
    // Finds the first cycle whose end lies past i. With two cycles of 1024 frames at 48000, sample
    // 1024 is the second one's first, and sample 1500 is 476 frames into it, 9916666 ns after its
    // start.
    const auto c = std::upper_bound(cycles_.begin(), cycles_.end(), i,
                                    [](std::size_t index, const Cycle &cycle) { return index < cycle.end; });
    if (c == cycles_.end() || c->rate == 0)
        return -1;
    const std::size_t start = c->end - c->frames;
    return c->nsec + std::int64_t(i - start) * 1000000000 / c->rate;
}

std::uint32_t GraphClockCapture::cycle_frames(std::size_t i) const
{
    std::lock_guard lock(mutex_);
    const auto c = std::upper_bound(cycles_.begin(), cycles_.end(), i,
                                    [](std::size_t index, const Cycle &cycle) { return index < cycle.end; });
    // Zero stands for a sample not recorded yet.
    return c == cycles_.end() ? 0 : c->frames;
}

int GraphClockCapture::untimed_buffers() const
{
    std::lock_guard lock(mutex_);
    return untimed_;
}

GraphKeeper::GraphKeeper(const QString &runtime_dir, const char *sink, int quantum)
    : connection_(runtime_dir, "tonavelle-graph-keeper"), quantum_(std::uint32_t(quantum))
{
    if (!connection_.connected())
        return;
    static const pw_stream_events events = [] {
        pw_stream_events e{};
        e.version = PW_VERSION_STREAM_EVENTS;
        e.process = &GraphKeeper::processed;
        return e;
    }();
    pw_thread_loop_lock(connection_.loop());
    const QByteArray latency = QByteArray::number(quantum) + "/" + QByteArray::number(graph_rate);
    pw_properties *properties =
        pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback", PW_KEY_MEDIA_ROLE, "Music",
                          PW_KEY_TARGET_OBJECT, sink, PW_KEY_NODE_LATENCY, latency.constData(), nullptr);
    // The stream takes over the properties, so they are not freed here.
    stream_ = pw_stream_new(connection_.core(), "graph keeper", properties);
    if (stream_) {
        pw_stream_add_listener(stream_, &listener_, &events, this);
        std::uint8_t buffer[512];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
        const spa_pod *params[] = {mono_s16(&builder)};
        if (pw_stream_connect(
                stream_, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS),
                params, 1)
            < 0) {
            // Undone at once and set to null, so that connected() reports the refusal and the
            // destructor has nothing left to remove.
            spa_hook_remove(&listener_);
            pw_stream_destroy(stream_);
            stream_ = nullptr;
        }
    }
    pw_thread_loop_unlock(connection_.loop());
}

GraphKeeper::~GraphKeeper()
{
    if (!stream_)
        return;
    pw_thread_loop_lock(connection_.loop());
    spa_hook_remove(&listener_);
    pw_stream_destroy(stream_);
    pw_thread_loop_unlock(connection_.loop());
}

void GraphKeeper::processed(void *userdata)
{
    auto &self = *static_cast<GraphKeeper *>(userdata);
    pw_buffer *b = pw_stream_dequeue_buffer(self.stream_);
    if (!b)
        return;
    spa_data &d = b->buffer->datas[0];
    if (d.data && d.chunk) {
        // When the server asks for no particular amount, the keeper's quantum is used, capped by
        // the buffer. With a maxsize of 4096, no request and a quantum of 1024, this gives 1024
        // frames, or 2048 bytes.
        const std::uint64_t frames = b->requested ? b->requested : self.quantum_;
        const std::uint32_t bytes = std::uint32_t(std::min<std::uint64_t>(d.maxsize / 2, frames) * 2);
        std::memset(d.data, 0, bytes);
        d.chunk->offset = 0;
        d.chunk->stride = 2;
        d.chunk->size = bytes;
    }
    // Given back even when it could not be filled; otherwise the stream would run out of buffers.
    pw_stream_queue_buffer(self.stream_, b);
}

// "unix:/tmp/x/pulse/native" gives "/tmp/x"; an address without that ending gives a null string.
QString runtime_dir_of(const QByteArray &pulse_address)
{
    QString path = QString::fromLocal8Bit(pulse_address);
    if (path.startsWith("unix:"))
        path.remove(0, 5);
    const QString tail = "/pulse/native";
    return path.endsWith(tail) ? path.left(path.size() - tail.size()) : QString();
}

// Blocks for up to five seconds. Failure and a missing sink come back as words of their own, so a
// comparison with "RUNNING" is false for both.
QString sink_state(const QByteArray &pulse_address, const char *sink)
{
    QProcess pactl;
    pactl.start("pactl", {"--server=" + QString::fromLocal8Bit(pulse_address), "list", "sinks", "short"});
    if (!pactl.waitForFinished(5000) || pactl.exitCode() != 0)
        return "unknown (pactl failed)";
    for (const QByteArray &line : pactl.readAllStandardOutput().split('\n')) {
        // Split at tabs because the sample format column contains spaces; the name is the second
        // column and the state the fifth.
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() >= 5 && fields[1] == sink)
            return QString::fromLatin1(fields[4].trimmed());
    }
    return "absent";
}
