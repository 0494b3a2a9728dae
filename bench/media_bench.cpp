// Speed of the media layer on the program's own files.
#include "shell/assets.h"
#include "sound/output_format.h"
#include "sound/player.h"
#include "media/rtf.h"
#include "media/picture.h"
#include "media/wav.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTextDocument>

namespace {

QString media(const char *name)
{
    return QStringLiteral(TONAVELLE_MEDIA_DIR "/") + name;
}

void open_recording(benchmark::State &state)
{
    MediaPlayer player;
    player.FileName = media("a4.wav");
    player.Open(); // the device opens once, at the first recording
    for (auto _ : state)
        player.Open();
}
BENCHMARK(open_recording)->Unit(benchmark::kMillisecond);

// What opening every recording of the program costs the first time, when it
// is decoded and converted (an open again finds it decoded).
void decode_every_recording(benchmark::State &state)
{
    std::vector<QByteArray> files;
    for (const QString &name : QDir(TONAVELLE_MEDIA_DIR).entryList({"*.wav"}, QDir::Files, QDir::Name)) {
        QFile file(media(qPrintable(name)));
        file.open(QIODevice::ReadOnly);
        files.push_back(file.readAll());
    }
    state.counters["files"] = double(files.size());
    for (auto _ : state)
        for (const QByteArray &file : files)
            benchmark::DoNotOptimize(decode_wav(file, output_format.rate));
}
BENCHMARK(decode_every_recording)->Unit(benchmark::kMillisecond);

// A recording in another format: a4's samples read as 48 kHz stereo, mixed
// down and resampled.
void decode_48k_stereo(benchmark::State &state)
{
    QFile file(media("a4.wav"));
    file.open(QIODevice::ReadOnly);
    QByteArray wav = file.readAll();
    const auto put = [&](int at, quint32 value, int size) {
        for (int i = 0; i < size; ++i)
            wav[at + i] = char((value >> (8 * i)) & 0xFF);
    };
    put(22, 2, 2);
    put(24, 48000, 4);
    put(28, 48000 * 4, 4);
    put(32, 4, 2);
    for (auto _ : state)
        benchmark::DoNotOptimize(decode_wav(wav, output_format.rate));
}
BENCHMARK(decode_48k_stereo)->Unit(benchmark::kMillisecond);

// Nothing waits for the note to end, so after the first pass Play is called again with no Stop or
// Open in between.
void play_call(benchmark::State &state)
{
    MediaPlayer player;
    player.FileName = media("a4.wav");
    player.Open();
    for (auto _ : state)
        player.Play();
    player.Stop();
}
BENCHMARK(play_call)->Unit(benchmark::kMicrosecond);

// The file is read anew in each pass, so reading counts along with decoding; DoNotOptimize keeps
// the unused pixels from being optimised away.
void load_bmp_336x357(benchmark::State &state)
{
    for (auto _ : state) {
        auto picture = read_picture(media("intro.bmp"));
        benchmark::DoNotOptimize(picture->decode().image.bits());
    }
}
BENCHMARK(load_bmp_336x357)->Unit(benchmark::kMillisecond);

void read_10kb_rtf(benchmark::State &state)
{
    QFile file(media("intro.rtf"));
    file.open(QIODevice::ReadOnly);
    const QByteArray one = file.readAll();
    // The text's body repeated to about 10 KB, inside one document.
    QByteArray body = one.mid(one.indexOf("\\pard"));
    // The last two bytes must include the document's closing brace: left in, it would end the
    // document after the first copy. One brace is added back after the loop.
    body.chop(2);
    QByteArray text = one.left(one.indexOf("\\pard"));
    while (text.size() < 10 * 1024)
        text += body;
    text += "}";
    // The real size, since whole copies are added until 10240 bytes are reached and the last one
    // may overshoot.
    state.counters["bytes"] = double(text.size());
    for (auto _ : state) {
        QTextDocument document;
        benchmark::DoNotOptimize(read_rtf(text, document));
    }
}
BENCHMARK(read_10kb_rtf)->Unit(benchmark::kMillisecond);

} // namespace
