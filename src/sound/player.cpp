/*
 * Plays one recording at a time through a sound server or SDL device output, and keeps recently
 * decoded recordings so that reopening an unchanged file skips reading and decoding. Open picks
 * the output and sets it together with the samples, Play hands the samples to it, and Close clears
 * both, so an open recording has an output. Ends of plays and completed commands alike go through
 * post_notice, which queues them for deliver_notice on the player's own thread.
 */
#include "sound/player.h"

#include "media/wav.h"
#include "shell/assets.h"
#include "shell/failure.h"
#include "sound/back_end.h"
#include "sound/output_format.h"
#include "sound/sound_library.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cstring>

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

// One kept recording, reused only while both path and stamp match. The samples are shared, so
// dropping an entry leaves them alive for a player or output still holding them.
struct MediaPlayer::Decoded {
    QString path;
    FileStamp stamp;
    std::shared_ptr<const std::vector<std::uint8_t>> samples;
};

namespace {

[[noreturn]] void fail(DeviceError code)
{
    throw MediaError(device_error_text(code));
}

// Read at each open: a driver named since takes the next note.
BackEnd chosen_back_end()
{
    return back_end_for(qgetenv("SDL_AUDIODRIVER"));
}

} // namespace

MediaPlayer::MediaPlayer(QWidget *parent) : QWidget(parent)
{
    idle_.setSingleShot(true);
    connect(&idle_, &QTimer::timeout, this, [this] {
        if (output_ && !output_->playing())
            output_->rest();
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
        // The signal follows the command, so its slots find the command already carried out.
        connect(button, &QToolButton::clicked, this, [this, command] {
            (this->*command)();
            emit post_clicked();
        });
    };
    add_button(QStringLiteral("\u25B6"), &MediaPlayer::Play);
    add_button(QStringLiteral("\u25A0"), &MediaPlayer::Stop);
    setFocusPolicy(Qt::TabFocus);
}

// The outputs go first: their threads may still post notices to this player.
MediaPlayer::~MediaPlayer()
{
    server_.reset();
    device_.reset();
}

// Makes the server output ahead of the first Open, where choose_output then finds it. Does nothing
// without a library, with that output already made, or when an SDL driver is named.
void MediaPlayer::prepare()
{
    const SoundLibrary *library = sound_library();
    if (library && !server_ && chosen_back_end() == BackEnd::ServerElseCard) {
        server_ = library->server_output([this](bool whole) { output_ended(whole); });
        server_->connect();
    }
}

bool MediaPlayer::is_open() const
{
    return samples_ != nullptr;
}

bool MediaPlayer::is_playing() const
{
    return output_ && output_->playing();
}

std::size_t MediaPlayer::position() const
{
    // Until the first Play after an Open, the output's position may belong to an earlier
    // recording, so 0 is given instead.
    return samples_ && played_since_open_ ? output_->position() : 0;
}

bool MediaPlayer::on_sound_server() const
{
    // Without the first test, a null output_ would equal an absent server_ and count as being on
    // the server.
    return output_ && output_ == server_.get();
}

// The server's stream when the server answers; else SDL's device, which finds
// a bare card. A server that comes back is used again at the next open.
SoundOutput *MediaPlayer::choose_output()
{
    const SoundLibrary *library = sound_library();
    if (!library)
        return nullptr;
    if (chosen_back_end() == BackEnd::SdlDriver) {
        // Open has called Close by now, so output_ does not point at the output destroyed here.
        server_.reset();
    } else {
        if (!server_)
            server_ = library->server_output([this](bool whole) { output_ended(whole); });
        // A server that fails to open is kept and tried again at the next Open. One that opens
        // closes the SDL device but keeps its object for later.
        if (server_->open()) {
            if (device_)
                device_->close();
            return server_.get();
        }
    }
    if (!device_)
        device_ = library->device_output([this](bool whole) { output_ended(whole); });
    return device_->open() ? device_.get() : nullptr;
}

bool MediaPlayer::use_notify_mark()
{
    return std::exchange(Notify, false);
}

// On an output's thread: a play reached its end, or the server cut it off.
void MediaPlayer::output_ended(bool whole)
{
    post_notice(whole ? NotifyValue::Successful : NotifyValue::Aborted);
}

// Notices arrive as events, after the command that caused them has returned;
// the outputs' threads post them too.
void MediaPlayer::post_notice(NotifyValue value)
{
    QMetaObject::invokeMethod(this, [this, value] { deliver_notice(value); }, Qt::QueuedConnection);
}

void MediaPlayer::deliver_notice(NotifyValue value)
{
    // Stored before the signal, so that slots of notified() read this notice's value.
    notify_value_ = value;
    // A Superseded notice usually arrives while the new play is running; the output must then be
    // neither quieted nor timed for rest.
    if (output_ && !output_->playing()) {
        output_->quiet();
        idle_.start(idle_close_ms);
    }
    emit notified();
}

void MediaPlayer::end_pending_play(NotifyValue value)
{
    if (output_ && output_->stop())
        post_notice(value);
}

void MediaPlayer::Close()
{
    // Returns before taking the mark: when Open calls this with nothing open, Notify is left for
    // Open itself.
    if (!is_open())
        return;
    const bool mark = use_notify_mark();
    // Needs output_ still set, so it comes before the clearing. The play's Aborted is queued ahead
    // of this command's Successful.
    end_pending_play(NotifyValue::Aborted);
    samples_.reset();
    output_ = nullptr;
    played_since_open_ = false;
    if (mark)
        post_notice(NotifyValue::Successful);
}

void MediaPlayer::Open()
{
    Close();
    const bool mark = use_notify_mark();
    if (!QFileInfo::exists(FileName))
        fail(DeviceError::FileNotFound);
    // Stamped before it is read: a file changed meanwhile is read again next time.
    const std::optional<FileStamp> stamp = file_stamp(FileName);
    // Without a stamp nothing matches, and the file is read and decoded afresh.
    const auto known = std::find_if(decoded_.begin(), decoded_.end(),
                                    [&](const Decoded &d) { return stamp && d.stamp == *stamp && d.path == FileName; });
    std::shared_ptr<const std::vector<std::uint8_t>> samples;
    QByteArray bytes;
    if (known != decoded_.end()) {
        samples = known->samples;
    } else {
        try {
            bytes = read_media_file(FileName, recording_file_cap);
        } catch (const MediaError &) {
            fail(DeviceError::FileUnreadable);
        }
    }
    // Chosen even when the samples are already known, and before decoding, so a missing device is
    // reported ahead of an unplayable format.
    SoundOutput *output = choose_output();
    if (!output)
        fail(DeviceError::NotAvailable);
    if (!samples) {
        static_assert(output_format.channels == 1 && output_format.sample_bytes == 2,
                      "the decoder gives mono 16-bit samples");
        const std::optional<std::vector<std::int16_t>> decoded = decode_wav(bytes, output_format.rate);
        if (!decoded)
            fail(DeviceError::FormatNotPlayable);
        // Outputs take bytes: one second at 44100 samples becomes 88200 bytes. An empty recording
        // may have a null data pointer, which memcpy must not be given.
        auto converted = std::make_shared<std::vector<std::uint8_t>>(decoded->size() * sizeof(std::int16_t));
        if (!decoded->empty())
            std::memcpy(converted->data(), decoded->data(), converted->size());
        samples = std::move(converted);
    }
    if (stamp) {
        // Erasing and reinserting at the front keeps one entry per path, the latest opened first,
        // so pop_back drops the one opened longest ago.
        std::erase_if(decoded_, [&](const Decoded &d) { return d.path == FileName; });
        decoded_.insert(decoded_.begin(), Decoded{FileName, *stamp, samples});
        if (decoded_.size() > decoded_kept)
            decoded_.pop_back();
    }
    // Set only after the last step that can fail, so an Open that throws leaves the player closed.
    output_ = output;
    samples_ = std::move(samples);
    idle_.start(idle_close_ms);
    if (mark)
        post_notice(NotifyValue::Successful);
}

void MediaPlayer::Play()
{
    use_notify_mark(); // a play always asks for its notice
    if (!is_open())
        return;
    // Keeps the output from being put to rest during the play; deliver_notice restarts the timer
    // once it is silent.
    idle_.stop();
    // In bytes. The first play after an Open starts at 0, a later one where the output stands. At
    // the end of an 88200-byte recording, AutoRewind turns 88200 into 0; without it the play
    // starts at the end.
    std::size_t from = played_since_open_ ? output_->position() : 0;
    if (from >= samples_->size() && AutoRewind)
        from = 0;
    const SoundOutput::Start start = output_->play(samples_, from);
    played_since_open_ = true;
    if (start.superseded)
        post_notice(NotifyValue::Superseded);
    // A play that did not start (the device went away since the open) says nothing.
}

void MediaPlayer::Stop()
{
    // Taken even with nothing open, so an unused mark does not pass to the next command.
    const bool mark = use_notify_mark();
    if (!is_open())
        return;
    end_pending_play(NotifyValue::Aborted);
    if (mark)
        post_notice(NotifyValue::Successful);
}
