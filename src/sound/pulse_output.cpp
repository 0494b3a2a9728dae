#include "sound/pulse_output.h"

#include "sound/output_format.h"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <cstring>

namespace {

// Delays before the background attempts to reach a server that went away (a
// restart, an update); after the last, the next open tries again.
constexpr pa_usec_t retry_delays_us[] = {100000, 500000, 1000000, 2000000, 5000000, 10000000};
constexpr int retry_count = int(std::size(retry_delays_us));

// Names the program and its stream in the desktop's sound settings. The role
// is "music": the notes are what the user listens to, not alerts, so they
// stay out of the desktop's alert-sound volume, and a phone call pauses them.
pa_proplist *client_properties()
{
    pa_proplist *p = pa_proplist_new();
    pa_proplist_sets(p, PA_PROP_APPLICATION_NAME, "Tonavelle absolue");
    pa_proplist_sets(p, PA_PROP_APPLICATION_ID, "example.cordelune.Tonavelle");
    pa_proplist_sets(p, PA_PROP_APPLICATION_ICON_NAME, "example.cordelune.Tonavelle");
    pa_proplist_sets(p, PA_PROP_MEDIA_ROLE, "music");
    return p;
}

} // namespace

// The main loop's lock, also as what std::condition_variable_any waits with.
class PulseOutput::Lock {
public:
    explicit Lock(pa_threaded_mainloop *loop) : loop_(loop) { lock(); }
    ~Lock() { unlock(); }
    Lock(const Lock &) = delete;
    Lock &operator=(const Lock &) = delete;
    void lock() { pa_threaded_mainloop_lock(loop_); }
    void unlock() { pa_threaded_mainloop_unlock(loop_); }

private:
    pa_threaded_mainloop *loop_;
};

PulseOutput::PulseOutput(Ended ended) : ended_(std::move(ended))
{
    loop_ = pa_threaded_mainloop_new();
    if (!loop_)
        return;
    pa_threaded_mainloop_set_name(loop_, "tonavelle-sound");
    if (pa_threaded_mainloop_start(loop_) < 0) {
        pa_threaded_mainloop_free(loop_);
        loop_ = nullptr;
    }
}

PulseOutput::~PulseOutput()
{
    if (!loop_)
        return;
    {
        Lock lock(loop_);
        cancel_drain_locked();
        cancel_cork_locked();
        if (retry_) {
            pa_mainloop_api *api = pa_threaded_mainloop_get_api(loop_);
            api->time_free(retry_);
            retry_ = nullptr;
        }
        if (stream_) {
            pa_stream_set_state_callback(stream_, nullptr, nullptr);
            pa_stream_set_write_callback(stream_, nullptr, nullptr);
            pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
            stream_ = nullptr;
        }
        if (context_) {
            pa_context_set_state_callback(context_, nullptr, nullptr);
            pa_context_disconnect(context_);
            pa_context_unref(context_);
            context_ = nullptr;
        }
    }
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
}

void PulseOutput::connect()
{
    if (!loop_)
        return;
    Lock lock(loop_);
    if (state_ == State::Unconnected || state_ == State::Failed)
        connect_locked();
}

bool PulseOutput::open()
{
    if (!loop_)
        return false;
    Lock lock(loop_);
    if (state_ == State::Unconnected || state_ == State::Failed)
        connect_locked();
    state_changed_.wait_for(lock, std::chrono::milliseconds(connect_wait_ms),
                            [this] { return state_ != State::Connecting; });
    return state_ == State::Ready;
}

SoundOutput::Start PulseOutput::play(Samples samples, std::size_t from)
{
    if (!loop_)
        return {};
    Lock lock(loop_);
    if (state_ != State::Ready)
        return {};
    const bool superseded = playing_;
    cancel_drain_locked();
    samples_ = std::move(samples);
    written_ = std::min(from, samples_->size());
    playing_ = true;
    if (stream_ && pa_stream_get_state(stream_) == PA_STREAM_READY)
        start_locked();
    else
        waiting_for_stream_ = true; // started when the stream is
    return {true, superseded};
}

bool PulseOutput::stop()
{
    if (!loop_)
        return false;
    Lock lock(loop_);
    const bool was_playing = playing_;
    playing_ = false;
    waiting_for_stream_ = false;
    cancel_drain_locked();
    // After its drain the stream is empty and corked already: corking it again
    // just before the next note's uncork would make PipeWire stop and start
    // the stream's node between the two.
    if (was_playing)
        silence_locked();
    samples_.reset();
    return was_playing;
}

bool PulseOutput::playing() const
{
    if (!loop_)
        return false;
    Lock lock(loop_);
    return playing_;
}

std::size_t PulseOutput::position() const
{
    if (!loop_)
        return 0;
    Lock lock(loop_);
    return written_;
}

void PulseOutput::connect_locked()
{
    if (context_) {
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
    }
    pa_proplist *properties = client_properties();
    context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), "Tonavelle absolue", properties);
    pa_proplist_free(properties);
    if (!context_) {
        set_state_locked(State::Failed);
        return;
    }
    pa_context_set_state_callback(context_, &PulseOutput::context_changed, this);
    set_state_locked(State::Connecting);
    // No server of our own is ever started: the desktop runs one, or none.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        set_state_locked(State::Failed);
}

void PulseOutput::make_stream_locked()
{
    static_assert(output_format.sample_bytes == 2, "the stream takes signed 16-bit samples");
    const pa_sample_spec spec{PA_SAMPLE_S16NE, std::uint32_t(output_format.rate), std::uint8_t(output_format.channels)};
    pa_proplist *properties = client_properties();
    stream_ = pa_stream_new_with_proplist(context_, "Notes", &spec, nullptr, properties);
    pa_proplist_free(properties);
    if (!stream_)
        return;
    pa_stream_set_state_callback(stream_, &PulseOutput::stream_changed, this);
    pa_stream_set_write_callback(stream_, &PulseOutput::stream_wants, this);
    // Only the target is ours; a prebuffer of 0 loses samples on both servers.
    pa_buffer_attr attr{};
    attr.maxlength = std::uint32_t(-1);
    const int latency_ms = on_pipewire_ ? pipewire_target_latency_ms : target_latency_ms;
    attr.tlength = std::uint32_t(pa_usec_to_bytes(pa_usec_t(latency_ms) * 1000, &spec));
    attr.prebuf = std::uint32_t(-1);
    attr.minreq = std::uint32_t(-1);
    attr.fragsize = std::uint32_t(-1);
    const auto flags = pa_stream_flags_t(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_playback(stream_, nullptr, &attr, flags, nullptr, nullptr) < 0) {
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }
}

// Whatever the stream held goes, the note's start is written in one go, and the
// stream runs: the server takes it at its next period. A stream still running
// from a stopped note stays so, in the server's graph.
void PulseOutput::start_locked()
{
    waiting_for_stream_ = false;
    cancel_cork_locked();
    pa_operation *flush = pa_stream_flush(stream_, nullptr, nullptr);
    if (flush)
        pa_operation_unref(flush);
    write_more_locked(first_write_cap);
    if (pa_stream_is_corked(stream_) != 0)
        if (pa_operation *uncork = pa_stream_cork(stream_, 0, nullptr, nullptr))
            pa_operation_unref(uncork);
    drain_when_written_locked();
}

void PulseOutput::write_more_locked(std::size_t limit)
{
    if (!playing_ || !samples_ || drain_)
        return;
    const std::size_t n = std::min(limit, samples_->size() - written_);
    if (n > 0 && pa_stream_write(stream_, samples_->data() + written_, n, nullptr, 0, PA_SEEK_RELATIVE) == 0)
        written_ += n;
}

// Asked of a running stream only: the drain's reply is the note's end.
void PulseOutput::drain_when_written_locked()
{
    if (playing_ && samples_ && !drain_ && written_ == samples_->size())
        drain_ = pa_stream_drain(stream_, &PulseOutput::drained, this);
}

// A drain the next press or stop overtakes says nothing: its callback never
// runs once cancelled, and this runs under the lock the callbacks run under.
void PulseOutput::cancel_drain_locked()
{
    if (!drain_)
        return;
    pa_operation_cancel(drain_);
    pa_operation_unref(drain_);
    drain_ = nullptr;
}

// What the stream holds goes at once; the cork waits for a note that may
// follow, for PipeWire takes a corked stream's node out of its graph and puts
// it back at the uncork.
void PulseOutput::silence_locked()
{
    if (!stream_ || pa_stream_get_state(stream_) != PA_STREAM_READY)
        return;
    if (pa_operation *flush = pa_stream_flush(stream_, nullptr, nullptr))
        pa_operation_unref(flush);
    cork_later_locked();
}

void PulseOutput::cork_later_locked()
{
    cancel_cork_locked();
    timeval when{};
    pa_timeval_add(pa_gettimeofday(&when), pa_usec_t(cork_after_stop_ms) * 1000);
    pa_mainloop_api *api = pa_threaded_mainloop_get_api(loop_);
    cork_ = api->time_new(api, &when, &PulseOutput::cork_now, this);
}

void PulseOutput::cancel_cork_locked()
{
    if (!cork_)
        return;
    pa_mainloop_api *api = pa_threaded_mainloop_get_api(loop_);
    api->time_free(cork_);
    cork_ = nullptr;
}

void PulseOutput::cork_now(pa_mainloop_api *api, pa_time_event *event, const timeval *, void *userdata)
{
    auto &self = *static_cast<PulseOutput *>(userdata);
    api->time_free(event);
    self.cork_ = nullptr;
    if (self.stream_ && pa_stream_get_state(self.stream_) == PA_STREAM_READY && !self.playing_)
        if (pa_operation *cork = pa_stream_cork(self.stream_, 1, nullptr, nullptr))
            pa_operation_unref(cork);
}

void PulseOutput::end_locked(bool whole)
{
    if (!playing_)
        return;
    playing_ = false;
    waiting_for_stream_ = false;
    ended_(whole);
}

// The server went away or threw the stream out: the note in progress ends, and
// the connection is made again in the background.
void PulseOutput::lost_locked()
{
    cancel_drain_locked();
    cancel_cork_locked();
    end_locked(false);
    if (stream_) {
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }
}

void PulseOutput::retry_later_locked()
{
    if (retries_left_ <= 0 || retry_)
        return;
    const pa_usec_t delay = retry_delays_us[retry_count - retries_left_--];
    timeval when{};
    pa_timeval_add(pa_gettimeofday(&when), delay);
    pa_mainloop_api *api = pa_threaded_mainloop_get_api(loop_);
    retry_ = api->time_new(api, &when, &PulseOutput::retry, this);
}

void PulseOutput::set_state_locked(State state)
{
    state_ = state;
    state_changed_.notify_all();
}

void PulseOutput::context_changed(pa_context *context, void *userdata)
{
    auto &self = *static_cast<PulseOutput *>(userdata);
    if (context != self.context_)
        return;
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY: {
        self.retries_left_ = retry_count;
        // The stream's target depends on which server this is; a press
        // before it is made waits for it.
        pa_operation *info = pa_context_get_server_info(context, &PulseOutput::server_told, &self);
        if (info)
            pa_operation_unref(info);
        else
            self.make_stream_locked();
        self.set_state_locked(State::Ready);
        break;
    }
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED: {
        const bool was_ready = self.state_ == State::Ready;
        self.lost_locked();
        self.set_state_locked(State::Failed);
        if (was_ready)
            self.retry_later_locked();
        else if (self.retry_ == nullptr && self.retries_left_ > 0 && self.retries_left_ < retry_count)
            self.retry_later_locked(); // a background attempt that failed: the next one
        break;
    }
    default:
        break;
    }
}

void PulseOutput::server_told(pa_context *context, const pa_server_info *info, void *userdata)
{
    auto &self = *static_cast<PulseOutput *>(userdata);
    if (context != self.context_ || self.stream_)
        return;
    // PipeWire's service names itself "PulseAudio (on PipeWire x.y.z)".
    self.on_pipewire_ = info && info->server_name && std::strstr(info->server_name, "PipeWire");
    self.make_stream_locked();
}

void PulseOutput::stream_changed(pa_stream *stream, void *userdata)
{
    auto &self = *static_cast<PulseOutput *>(userdata);
    if (stream != self.stream_)
        return;
    switch (pa_stream_get_state(stream)) {
    case PA_STREAM_READY:
        if (self.waiting_for_stream_)
            self.start_locked();
        break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
        self.lost_locked();
        // The server is still there (a sink removed with nowhere to move
        // to): a new stream, which the server places again.
        if (self.context_ && pa_context_get_state(self.context_) == PA_CONTEXT_READY)
            self.make_stream_locked();
        break;
    default:
        break;
    }
}

void PulseOutput::stream_wants(pa_stream *stream, std::size_t bytes, void *userdata)
{
    auto &self = *static_cast<PulseOutput *>(userdata);
    if (stream != self.stream_ || self.waiting_for_stream_)
        return;
    self.write_more_locked(bytes);
    self.drain_when_written_locked();
}

void PulseOutput::drained(pa_stream *stream, int, void *userdata)
{
    auto &self = *static_cast<PulseOutput *>(userdata);
    if (self.drain_) {
        pa_operation_unref(self.drain_);
        self.drain_ = nullptr;
    }
    // Corked until the next note: the server's graph may sleep meanwhile.
    if (stream == self.stream_) {
        pa_operation *cork = pa_stream_cork(stream, 1, nullptr, nullptr);
        if (cork)
            pa_operation_unref(cork);
    }
    self.end_locked(true);
}

void PulseOutput::retry(pa_mainloop_api *api, pa_time_event *event, const timeval *, void *userdata)
{
    auto &self = *static_cast<PulseOutput *>(userdata);
    api->time_free(event);
    self.retry_ = nullptr;
    if (self.state_ == State::Failed)
        self.connect_locked();
}
