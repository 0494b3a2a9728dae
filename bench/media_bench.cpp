// Speed of the media layer on the program's own files.
#include "shell/assets.h"
#include "sound/player.h"
#include "media/rtf.h"
#include "media/picture.h"

#include <benchmark/benchmark.h>

#include <QApplication>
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
    body.chop(2);
    QByteArray text = one.left(one.indexOf("\\pard"));
    while (text.size() < 10 * 1024)
        text += body;
    text += "}";
    state.counters["bytes"] = double(text.size());
    for (auto _ : state) {
        QTextDocument document;
        benchmark::DoNotOptimize(read_rtf(text, document));
    }
}
BENCHMARK(read_10kb_rtf)->Unit(benchmark::kMillisecond);

} // namespace
