// From a press of the play button to the first samples handed to the sound
// device, beside a bare SDL program doing only that; and the answer handler.
#include "exercise/clock.h"
#include "program.h"
#include "ui_U_jouer1.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

using clock_type = std::chrono::steady_clock;

// Both sides look for the first samples this often, leaving the audio thread be.
constexpr auto poll = std::chrono::microseconds(20);

double seconds_since(clock_type::time_point start)
{
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

// The floor: the same file, the same device format, nothing else.
struct BareSdl {
    BareSdl()
    {
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        SDL_InitSubSystem(SDL_INIT_AUDIO);
        SDL_AudioSpec want{};
        want.freq = 44100;
        want.format = AUDIO_S16SYS;
        want.channels = 1;
        want.samples = 256;
        want.callback = &BareSdl::fill;
        want.userdata = this;
        device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        SDL_LoadWAV(TONAVELLE_MEDIA_DIR "/a4.wav", &have, &samples, &length);
    }
    ~BareSdl()
    {
        SDL_CloseAudioDevice(device);
        SDL_FreeWAV(samples);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    static void fill(void *user, Uint8 *out, int len)
    {
        auto &self = *static_cast<BareSdl *>(user);
        const Uint32 n = std::min<Uint32>(Uint32(len), self.length - self.position);
        std::memcpy(out, self.samples + self.position, n);
        std::memset(out + n, 0, std::size_t(len) - n);
        if (n > 0)
            self.started = true;
        self.position += n;
    }
    SDL_AudioDeviceID device = 0;
    SDL_AudioSpec have{};
    Uint8 *samples = nullptr;
    Uint32 length = 0;
    Uint32 position = 0;
    std::atomic<bool> started{false};
};

void bare_sdl_play_to_first_samples(benchmark::State &state)
{
    BareSdl sdl;
    for (auto _ : state) {
        SDL_LockAudioDevice(sdl.device);
        sdl.position = 0;
        sdl.started = false;
        SDL_UnlockAudioDevice(sdl.device);
        const auto start = clock_type::now();
        SDL_PauseAudioDevice(sdl.device, 0);
        while (!sdl.started)
            std::this_thread::sleep_for(poll);
        state.SetIterationTime(seconds_since(start));
        SDL_PauseAudioDevice(sdl.device, 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(8));
    }
}
BENCHMARK(bare_sdl_play_to_first_samples)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(300);

void button1click_to_first_samples(benchmark::State &state)
{
    ProgramWindows windows;
    app_folder = TONAVELLE_MEDIA_DIR "/";
    windows.session.exercise_type = 2;
    windows.exercise.show();
    QPushButton *play = windows.exercise.ui->Button1;
    MediaPlayer *player = windows.exercise.ui->MediaPlayer2;
    for (auto _ : state) {
        const auto start = clock_type::now();
        play->click();
        while (player->position() == 0)
            std::this_thread::sleep_for(poll);
        state.SetIterationTime(seconds_since(start));
        player->Stop();
        QElapsedTimer idle; // the notices arrive and the device is paused, as between presses
        idle.start();
        while (idle.elapsed() < 8)
            QCoreApplication::processEvents();
    }
    windows.exercise.hide();
}
BENCHMARK(button1click_to_first_samples)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(300);

void answer_without_redraw_wait(benchmark::State &state)
{
    // The clock moves a second at each reading, so no draw waits for it.
    QTime now(10, 0, 0);
    const TimeSource previous = set_time_source([&] { return now = now.addSecs(1); });
    ProgramWindows windows;
    app_folder = TONAVELLE_MEDIA_DIR "/";
    windows.session.exercise_type = 6;
    windows.exercise.show();
    auto &ui = *windows.exercise.ui;
    for (auto _ : state) {
        state.PauseTiming();
        ui.Button1->click();
        ui.MediaPlayer2->Stop();
        QPushButton *answer = windows.session.current_note == "a" ? ui.A : ui.D;
        state.ResumeTiming();
        answer->click();
    }
    windows.exercise.hide();
    set_time_source(previous);
}
BENCHMARK(answer_without_redraw_wait)->Unit(benchmark::kMicrosecond);

} // namespace
