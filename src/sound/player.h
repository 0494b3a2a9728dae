#pragma once

#include <QString>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <vector>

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

class SoundOutput;

// The media player control: at most one open recording, played through the
// desktop's sound server (or, where none runs, SDL's device), each command
// optionally ending with a completion notice.
class MediaPlayer : public QWidget {
    Q_OBJECT

public:
    explicit MediaPlayer(QWidget *parent = nullptr);
    ~MediaPlayer() override;

    QString FileName;
    bool Notify = false;     // the next command asks for a completion notice
    bool AutoRewind = false; // a play at the end starts again from the beginning
    NotifyValue notify_value() const { return notify_value_; }
    // After this long without a play, what the output keeps running between
    // notes is given back (SDL's device closes; the server's stream stays,
    // corked, which costs nothing).
    int idle_close_ms = default_idle_close_ms;
    static constexpr int default_idle_close_ms = 30000;

    // Connects to the sound server in the background, so the first note finds
    // its stream ready; the first Open does it at the latest.
    void prepare();

    // Closes any open recording, then opens FileName, converted to the output's
    // format. Throws MediaError with the device's text; no recording is open then.
    void Open();
    // Plays the open recording without waiting and asks for a notice when it ends.
    // A play that cannot start reports nothing.
    void Play();
    void Stop();
    void Close();

    bool is_open() const;
    bool is_playing() const;
    // How far the open recording has been handed to the sound output, in bytes.
    std::size_t position() const;
    // Whether the open recording plays through the sound server's own client.
    bool on_sound_server() const;

signals:
    void notified();     // one per completion notice, on the UI thread
    void post_clicked(); // after the user clicked one of the player's own buttons

private:
    SoundOutput *choose_output();
    void output_ended(bool whole);
    void post_notice(NotifyValue value);
    void deliver_notice(NotifyValue value);
    bool use_notify_mark();
    void end_pending_play(NotifyValue value);

    std::unique_ptr<SoundOutput> server_;
    std::unique_ptr<SoundOutput> device_; // made when first needed
    SoundOutput *output_ = nullptr;       // where the open recording plays
    std::shared_ptr<const std::vector<std::uint8_t>> samples_;
    // Recordings opened lately, as converted, by the file they came from: a
    // press opens its note again each time, and reading and converting it was
    // most of what the press kept the window. The latest first.
    struct Decoded;
    std::vector<Decoded> decoded_;
    static constexpr std::size_t decoded_kept = 4; // a note and the references
    bool played_since_open_ = false;
    QTimer idle_;
    NotifyValue notify_value_ = NotifyValue::Successful;
};
