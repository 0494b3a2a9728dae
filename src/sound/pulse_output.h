#pragma once

#include "sound/sound_output.h"

#include <condition_variable>

struct pa_context;
struct pa_operation;
struct pa_server_info;
struct pa_stream;
struct pa_threaded_mainloop;
struct pa_time_event;

// The sound server's own client (PulseAudio, or PipeWire's PulseAudio service):
// one stream for the whole run, corked between notes. A note is written whole
// (or its first seconds, for a long recording) and uncorked, so it reaches the
// server within one of its periods; the end is the server's drain. Connecting,
// and reconnecting after the server went away, happen on libpulse's own thread.
class PulseOutput : public SoundOutput {
public:
    explicit PulseOutput(Ended ended);
    ~PulseOutput() override;
    PulseOutput(const PulseOutput &) = delete;
    PulseOutput &operator=(const PulseOutput &) = delete;

    // Starts connecting in the background, when not connected or connecting.
    void connect() override;
    // True when the server answered. Connects first when the last connection
    // failed; waits for that at most connect_wait_ms, which only a server that
    // accepts a client and then says nothing can take.
    bool open() override;
    Start play(Samples samples, std::size_t from) override;
    bool stop() override;
    bool playing() const override;
    std::size_t position() const override;

    static constexpr int connect_wait_ms = 500;
    // What the stream asks the server to hold ahead of the sink: the note is
    // written whole, so this only bounds how far a note's start lies behind
    // what plays. PulseAudio renders in blocks of about this size (at 40 ms a
    // note started 8.7 ms after the press, at 20 ms 4.5 ms). PipeWire's
    // service starts a note as soon at either, but at 20 ms drops graph
    // cycles inside notes many times as often: it keeps 40.
    static constexpr int target_latency_ms = 20;
    static constexpr int pipewire_target_latency_ms = 40;
    // The most written at a press; the rest of a long recording follows as the
    // server asks for it. Far under the server's largest buffer (4 MiB).
    static constexpr std::size_t first_write_cap = 1 << 20;
    // A stopped note's stream is corked this long after, when no note has
    // followed: a press while a note sounds stops it and plays at once.
    static constexpr int cork_after_stop_ms = 250;

    enum class State { Unconnected, Connecting, Ready, Failed };

private:
    class Lock;
    void connect_locked();
    void make_stream_locked();
    void start_locked();
    void write_more_locked(std::size_t limit);
    void drain_when_written_locked();
    void cancel_drain_locked();
    void silence_locked();
    void cork_later_locked();
    void cancel_cork_locked();
    void end_locked(bool whole);
    void lost_locked();
    void retry_later_locked();
    void set_state_locked(State state);

    static void context_changed(pa_context *context, void *self);
    static void server_told(pa_context *context, const pa_server_info *info, void *self);
    static void stream_changed(pa_stream *stream, void *self);
    static void stream_wants(pa_stream *stream, std::size_t bytes, void *self);
    static void drained(pa_stream *stream, int success, void *self);
    static void retry(struct pa_mainloop_api *api, pa_time_event *event, const struct timeval *tv, void *self);
    static void cork_now(struct pa_mainloop_api *api, pa_time_event *event, const struct timeval *tv, void *self);

    Ended ended_;
    pa_threaded_mainloop *loop_ = nullptr;
    pa_context *context_ = nullptr;
    pa_stream *stream_ = nullptr;
    pa_operation *drain_ = nullptr;
    pa_time_event *retry_ = nullptr;
    pa_time_event *cork_ = nullptr; // a stopped stream's cork, unless a note comes first
    int retries_left_ = 0;
    bool on_pipewire_ = false; // PipeWire's service, not PulseAudio itself
    State state_ = State::Unconnected;
    std::condition_variable_any state_changed_;

    // The current play; everything here changes under the main loop's lock.
    Samples samples_;
    std::size_t written_ = 0;
    bool playing_ = false;
    bool waiting_for_stream_ = false; // pressed before the stream was ready
};
