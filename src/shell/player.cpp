#include "shell/player.h"

#include "media/wav.h"
#include "shell/assets.h"
#include "shell/failure.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QTimer>
#include <QToolButton>

#include <SDL.h>

#include <cstring>
#include <vector>

QString device_error_text(DeviceError code)
{
    switch (code) {
    case DeviceError::FileNotFound:
        return QStringLiteral("Le fichier spécifié est introuvable. Vérifiez le chemin d'accès et le nom du fichier");
    case DeviceError::FileUnreadable:
        return QStringLiteral(
            "Le fichier spécifié ne peut pas être lu. Vérifiez qu'il est accessible et qu'il n'est pas endommagé");
    case DeviceError::FormatNotPlayable:
        return QStringLiteral("Le format de ce fichier ne peut pas être lu par le périphérique audio");
    case DeviceError::NotAvailable:
        return QStringLiteral("Aucun périphérique audio n'est disponible pour lire ce fichier");
    default:
        return QStringLiteral("Code d'erreur inconnu");
    }
}

namespace {

[[noreturn]] void fail(DeviceError code)
{
    throw MediaError(device_error_text(code));
}

// The recordings are 44.1 kHz mono; SDL converts to whatever the hardware wants.
constexpr int device_rate = 44100;
constexpr SDL_AudioFormat device_format = AUDIO_S16SYS;
constexpr Uint8 device_channels = 1;

} // namespace

// The SDL device and the one recording it plays. Fields marked "shared" are read
// by SDL's audio thread and change only under the device lock.
class MediaPlayer::Device {
public:
    explicit Device(MediaPlayer &owner) : owner_(owner) {}

    ~Device()
    {
        close_device();
        if (subsystem_started_)
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    // Ends SDL's audio thread and the sound server's stream; the samples stay,
    // already in the format the device opens at next time.
    void close_device()
    {
        if (id_ != 0)
            SDL_CloseAudioDevice(id_);
        id_ = 0;
    }

    // Opens a device when none is open, or when the open one went away (the
    // sound server stopped, a card unplugged); a failed attempt is tried again
    // next time.
    bool ensure_open()
    {
        if (id_ != 0 && SDL_GetAudioDeviceStatus(id_) != SDL_AUDIO_STOPPED)
            return true;
        close_device();
        if (open_device())
            return true;
        stop_subsystem();
        return false;
    }

    // Starts the recording on a device opened for this play. A stream that has
    // run holds the server's latency of silence ahead of anything new (SDL feeds
    // silence while paused and cannot flush), so a note played on it would start
    // that much late. The old device closes once the new one plays: closing
    // waits for SDL's thread to drain, and the note need not wait for it.
    bool start_fresh_stream()
    {
        SDL_AudioDeviceID old = std::exchange(id_, 0);
        if (old != 0)
            SDL_PauseAudioDevice(old, 1); // its callback no longer runs
        bool opened = open_device();
        if (!opened && old != 0) {
            // A device that takes one stream at a time (a bare sound card).
            SDL_CloseAudioDevice(std::exchange(old, 0));
            opened = open_device();
        }
        if (!opened) {
            stop_subsystem();
            return false;
        }
        {
            Lock lock(*this);
            playing = true;
        }
        SDL_PauseAudioDevice(id_, 0);
        if (old != 0)
            SDL_CloseAudioDevice(old);
        return true;
    }

    const SDL_AudioSpec &spec() const { return spec_; }
    SDL_AudioDeviceID id() const { return id_; }

    class Lock {
    public:
        explicit Lock(const Device &d) : id_(d.id_)
        {
            if (id_)
                SDL_LockAudioDevice(id_);
        }
        ~Lock()
        {
            if (id_)
                SDL_UnlockAudioDevice(id_);
        }
        Lock(const Lock &) = delete;
        Lock &operator=(const Lock &) = delete;

    private:
        SDL_AudioDeviceID id_;
    };

    bool recording_open = false; // shared
    bool playing = false;        // shared: a play's notice is still to come
    std::vector<Uint8> samples;  // shared
    std::size_t position = 0;    // shared

private:
    static void fill(void *userdata, Uint8 *stream, int length)
    {
        auto &self = *static_cast<Device *>(userdata);
        std::size_t copied = 0;
        if (self.playing) {
            copied = std::min(std::size_t(length), self.samples.size() - self.position);
            if (copied > 0) // an empty recording has no samples to copy from
                std::memcpy(stream, self.samples.data() + self.position, copied);
            self.position += copied;
            if (self.position == self.samples.size()) {
                self.playing = false;
                self.owner_.post_notice(NotifyValue::Successful);
            }
        }
        std::memset(stream + copied, self.spec_.silence, std::size_t(length) - copied);
    }

    bool open_device()
    {
        if (!subsystem_started_) {
            SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
            if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
                return false;
            subsystem_started_ = true;
        }
        // libpulse reads the latency to ask for when a stream connects, and SDL
        // 2.26 has no hint for it; a user's own setting is left alone.
        static const bool user_set_latency = qEnvironmentVariableIsSet("PULSE_LATENCY_MSEC");
        if (!user_set_latency) {
            if (owner_.server_latency_ms > 0)
                qputenv("PULSE_LATENCY_MSEC", QByteArray::number(owner_.server_latency_ms));
            else
                qunsetenv("PULSE_LATENCY_MSEC");
        }
        SDL_AudioSpec want{};
        want.freq = device_rate;
        want.format = device_format;
        want.channels = device_channels;
        want.samples = Uint16(owner_.buffer_frames);
        want.callback = &Device::fill;
        want.userdata = this;
        id_ = SDL_OpenAudioDevice(nullptr, 0, &want, &spec_, 0);
        return id_ != 0;
    }

    // After a failed open: the next attempt starts the driver again, which finds
    // a sound server or card that has appeared since.
    void stop_subsystem()
    {
        if (subsystem_started_)
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        subsystem_started_ = false;
    }

    MediaPlayer &owner_;
    SDL_AudioDeviceID id_ = 0;
    SDL_AudioSpec spec_{};
    bool subsystem_started_ = false;
};

MediaPlayer::MediaPlayer(QWidget *parent) : QWidget(parent), device_(std::make_unique<Device>(*this))
{
    // A paused device still runs SDL's audio thread and keeps a stream of
    // silence going on the sound server: after a quiet while it is closed.
    idle_.setSingleShot(true);
    connect(&idle_, &QTimer::timeout, this, [this] {
        if (!is_playing())
            device_->close_device();
    });
    // The player's own buttons, for the times it is shown.
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto add_button = [&](const QString &glyph, void (MediaPlayer::*command)()) {
        auto *button = new QToolButton(this);
        button->setText(glyph);
        button->setFocusPolicy(Qt::NoFocus);
        row->addWidget(button);
        connect(button, &QToolButton::clicked, this, [this, command] {
            (this->*command)();
            emit post_clicked();
        });
    };
    add_button(QStringLiteral("\u25B6"), &MediaPlayer::Play);
    add_button(QStringLiteral("\u25A0"), &MediaPlayer::Stop);
    setFocusPolicy(Qt::TabFocus);
}

MediaPlayer::~MediaPlayer() = default;

bool MediaPlayer::is_open() const
{
    Device::Lock lock(*device_);
    return device_->recording_open;
}

bool MediaPlayer::is_playing() const
{
    Device::Lock lock(*device_);
    return device_->playing;
}

std::size_t MediaPlayer::position() const
{
    Device::Lock lock(*device_);
    return device_->position;
}

bool MediaPlayer::use_notify_mark()
{
    return std::exchange(Notify, false);
}

// Notices arrive as events, after the command that caused them has returned;
// the audio thread posts them too.
void MediaPlayer::post_notice(NotifyValue value)
{
    QMetaObject::invokeMethod(
        this, [this, value] { deliver_notice(value); }, Qt::QueuedConnection);
}

void MediaPlayer::deliver_notice(NotifyValue value)
{
    notify_value_ = value;
    if (!is_playing() && device_->id() != 0) {
        SDL_PauseAudioDevice(device_->id(), 1);
        idle_.start(idle_close_ms);
    }
    emit notified();
}

void MediaPlayer::end_pending_play(NotifyValue value)
{
    bool was_playing = false;
    {
        Device::Lock lock(*device_);
        was_playing = std::exchange(device_->playing, false);
    }
    if (was_playing)
        post_notice(value);
}

void MediaPlayer::Close()
{
    if (!is_open())
        return;
    const bool mark = use_notify_mark();
    end_pending_play(NotifyValue::Aborted);
    {
        Device::Lock lock(*device_);
        device_->recording_open = false;
        device_->samples = {};
        device_->position = 0;
    }
    if (mark)
        post_notice(NotifyValue::Successful);
}

void MediaPlayer::Open()
{
    Close();
    const bool mark = use_notify_mark();
    if (!QFileInfo::exists(FileName))
        fail(DeviceError::FileNotFound);
    QByteArray bytes;
    try {
        bytes = read_media_file(FileName, recording_file_cap);
    } catch (const MediaError &) {
        fail(DeviceError::FileUnreadable);
    }
    if (!device_->ensure_open())
        fail(DeviceError::NotAvailable);
    auto samples = decode_wav(bytes, device_->spec());
    if (!samples)
        fail(DeviceError::FormatNotPlayable);
    {
        Device::Lock lock(*device_);
        device_->samples = std::move(*samples);
        device_->position = 0;
        device_->recording_open = true;
    }
    idle_.start(idle_close_ms);
    if (mark)
        post_notice(NotifyValue::Successful);
}

void MediaPlayer::Play()
{
    use_notify_mark(); // a play always asks for its notice
    if (!is_open())
        return;
    end_pending_play(NotifyValue::Superseded);
    idle_.stop();
    {
        Device::Lock lock(*device_);
        if (device_->position >= device_->samples.size() && AutoRewind)
            device_->position = 0;
    }
    if (!device_->start_fresh_stream())
        return; // the device went away since the open: nothing plays, nothing is said
}

void MediaPlayer::Stop()
{
    const bool mark = use_notify_mark();
    if (!is_open())
        return;
    end_pending_play(NotifyValue::Aborted);
    if (mark)
        post_notice(NotifyValue::Successful);
}
