#pragma once

#include <QString>
#include <QTimer>
#include <QWidget>

#include <memory>

// How a completion notice ended its command. Failure completes the platform's
// set but is never sent: a command that fails throws its MediaError instead,
// and posts no notice.
enum class NotifyValue { Successful, Superseded, Aborted, Failure };

// The device's failure codes; each has a French text of its own.
enum class DeviceError : int {
    FileNotFound = 1,
    FileUnreadable = 2,
    FormatNotPlayable = 3,
    NotAvailable = 4,
};

// The text of a device failure; "Code d'erreur inconnu" for a code without one.
QString device_error_text(DeviceError code);

// The media player control: at most one open recording, played on the sound
// device, each command optionally ending with a completion notice. Each play
// starts on a stream of its own; the device closes after a quiet while.
class MediaPlayer : public QWidget {
    Q_OBJECT

public:
    explicit MediaPlayer(QWidget *parent = nullptr);
    ~MediaPlayer() override;

    QString FileName;
    bool Notify = false;     // the next command asks for a completion notice
    bool AutoRewind = false; // a play at the end starts again from the beginning
    NotifyValue notify_value() const { return notify_value_; }
    // Frames per period of the sound device, and how far ahead a sound server
    // (PulseAudio, or PipeWire's PulseAudio service) holds the sound, read when
    // the device opens. Chosen by gaps measured at a busy server's output: less
    // buffering there breaks notes up while other programs load the machine.
    int buffer_frames = default_buffer_frames;
    int server_latency_ms = default_server_latency_ms; // 0: the server's own choice
    static constexpr int default_buffer_frames = 512;
    static constexpr int default_server_latency_ms = 50;
    // The device closes after this long without a play, and reopens at the next.
    // While it is open the sound server keeps running, and a stream started then
    // sounds sooner (PipeWire wakes its whole graph for the first one).
    int idle_close_ms = default_idle_close_ms;
    static constexpr int default_idle_close_ms = 30000;

    // Closes any open recording, then opens FileName, converted to the device's
    // format. Throws MediaError with the device's text; no recording is open then.
    void Open();
    // Plays the open recording without waiting and asks for a notice when it ends.
    // A play that cannot start reports nothing.
    void Play();
    void Stop();
    void Close();

    bool is_open() const;
    bool is_playing() const;
    // How far the open recording has been handed to the sound device, in bytes.
    std::size_t position() const;

signals:
    void notified();     // one per completion notice, on the UI thread
    void post_clicked(); // after the user clicked one of the player's own buttons

private:
    class Device;
    void post_notice(NotifyValue value);
    void deliver_notice(NotifyValue value);
    bool use_notify_mark();
    void end_pending_play(NotifyValue value);

    std::unique_ptr<Device> device_;
    QTimer idle_;
    NotifyValue notify_value_ = NotifyValue::Successful;
};
