#include "recordings.h"
#include "onset.h"
#include "pitch_track.h"
#include "series.h"

#include "pcm_wav.h"

#include <QFile>

#include <fluidsynth.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>

namespace {

constexpr int rate = 44100;
constexpr int block = 64;           // FluidSynth renders in blocks of this many frames
constexpr int held_blocks = 1378;   // ~2.0 s with the note on
constexpr int release_blocks = 345; // ~0.5 s of release
constexpr double held_from = 0.30;  // the steady part measured for pitch, in seconds
constexpr double held_to = 1.90;
constexpr int bend_range = 4;       // semitones either way: a neighbouring key plus a correction
constexpr double worst_spread = 10; // cents: partials further apart are not one note
constexpr int gm_bank = 0;
constexpr double fade_seconds = 0.25;  // the release ends in true silence
constexpr double peak_limit = 0.8913;  // -1 dBFS
constexpr double loudest_rms = 0.1259; // -18 dBFS
constexpr double widest_vibrato = 38;  // cents: inside the 40 a stopped note may swing
constexpr double onset_seconds = 0.25;

enum Program { violin = 40, viola = 41, cello = 42, contrabass = 43 };

const char *instrument_name(int program)
{
    switch (program) {
    case violin:
        return "violin";
    case viola:
        return "viola";
    case cello:
        return "cello";
    default:
        return "contrabass";
    }
}

struct Synth {
    explicit Synth(const QString &soundfont)
    {
        settings = new_fluid_settings();
        fluid_settings_setnum(settings, "synth.sample-rate", rate);
        fluid_settings_setint(settings, "synth.reverb.active", 0);
        fluid_settings_setint(settings, "synth.chorus.active", 0);
        fluid_settings_setnum(settings, "synth.gain", 0.5);
        synth = new_fluid_synth(settings);
        if (!synth || fluid_synth_sfload(synth, soundfont.toLocal8Bit().constData(), 1) == FLUID_FAILED)
            throw std::runtime_error("cannot load the soundfont " + soundfont.toStdString());
    }
    ~Synth()
    {
        if (synth)
            delete_fluid_synth(synth);
        delete_fluid_settings(settings);
    }
    Synth(const Synth &) = delete;
    Synth &operator=(const Synth &) = delete;

    void render_blocks(int blocks, std::vector<float> &out)
    {
        const int frames = blocks * block;
        std::vector<float> stereo(std::size_t(frames) * 2);
        if (fluid_synth_write_float(synth, frames, stereo.data(), 0, 2, stereo.data(), 1, 2) != FLUID_OK)
            throw std::runtime_error("FluidSynth failed to render");
        for (int i = 0; i < frames; ++i)
            out.push_back(0.5f * (stereo[std::size_t(2 * i)] + stereo[std::size_t(2 * i + 1)]));
    }

    // One note from silence, with every render a whole number of blocks so that
    // nothing of the previous note is left in FluidSynth's buffer. The soundfont
    // key rendered may be a neighbour of the note, bent to it.
    std::vector<float> note(const NoteSpec &spec, int source_key, double bend_cents)
    {
        fluid_synth_system_reset(synth);
        std::vector<float> flush;
        render_blocks(64, flush);
        fluid_synth_bank_select(synth, 0, gm_bank);
        fluid_synth_program_change(synth, 0, spec.program);
        fluid_synth_pitch_wheel_sens(synth, 0, bend_range);
        const double total = 100.0 * (spec.midi - source_key) + bend_cents;
        fluid_synth_pitch_bend(synth, 0,
                               std::clamp(int(std::lround(8192 + total / (100.0 * bend_range) * 8192)), 0, 16383));
        fluid_synth_noteon(synth, 0, source_key, 100);
        std::vector<float> out;
        render_blocks(held_blocks, out);
        fluid_synth_noteoff(synth, 0, source_key);
        render_blocks(release_blocks, out);
        return out;
    }

    fluid_settings_t *settings = nullptr;
    fluid_synth_t *synth = nullptr;
};

double rms(const std::vector<float> &s, std::size_t from, std::size_t to)
{
    double sum = 0;
    for (std::size_t i = from; i < to; ++i)
        sum += double(s[i]) * s[i];
    return std::sqrt(sum / double(std::max<std::size_t>(to - from, 1)));
}

double peak(const std::vector<float> &s)
{
    double p = 0;
    for (float v : s)
        p = std::max(p, double(std::fabs(v)));
    return p;
}

double db(double amplitude)
{
    return 20 * std::log10(std::max(amplitude, 1e-12));
}

void write_wav(const QString &path, const std::vector<qint16> &samples)
{
    const QByteArray b = pcm16_wav(samples, rate, 1);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(b) != b.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

} // namespace

const std::vector<NoteSpec> &recording_specs()
{
    // The contrabass is true in octaves 1 and 2; the viola holds D3; the violin
    // is true from G3 up. The open strings: the contrabass's A1, D2 and G2, the
    // violin's G3, D4 and A4.
    // clang-format off
    static const std::vector<NoteSpec> specs = {
        {"d1", 26, contrabass, false}, {"g1", 31, contrabass, false}, {"a1", 33, contrabass, true},
        {"d2", 38, contrabass, true},  {"g2", 43, contrabass, true},  {"a2", 45, contrabass, false},
        {"d3", 50, viola, false},      {"g3", 55, violin, true},      {"a3", 57, violin, false},
        {"c4", 60, violin, false},     {"d4", 62, violin, true},      {"e4", 64, violin, false},
        {"f4", 65, violin, false},     {"g4", 67, violin, false},     {"a4", 69, violin, true},
        {"b4", 71, violin, false},     {"d5", 74, violin, false},     {"g5", 79, violin, false},
        {"a5", 81, violin, false},
    };
    // clang-format on
    return specs;
}

namespace {

double equal_tempered_hz(int midi)
{
    return 440.0 * std::pow(2.0, (midi - 69) / 12.0);
}

SeriesPitch measure(const std::vector<float> &samples, const NoteSpec &spec)
{
    return series_pitch(samples, rate, equal_tempered_hz(spec.midi), held_from, held_to);
}

// Reads the signal at a slightly different speed: speed 1.001 raises the
// pitch by about 1.7 cents. The length stays the same.
std::vector<float> resampled(const std::vector<float> &in, double speed)
{
    std::vector<double> positions(in.size());
    for (std::size_t n = 0; n < positions.size(); ++n)
        positions[n] = double(n) * speed;
    return read_at(in, positions);
}

double swing(const std::vector<float> &samples, const NoteSpec &spec)
{
    return pitch_swing(pitch_track(samples, rate, equal_tempered_hz(spec.midi)), rate, held_from, held_to);
}

// Below the note: the band under 0.6 of its fundamental, at most 200 Hz.
double onset_low_db(const std::vector<float> &samples, const NoteSpec &spec)
{
    return low_energy_db(samples, rate, std::min(0.6 * equal_tempered_hz(spec.midi), 200.0), onset_seconds);
}

// The key whose sample sounds the note as one series. A soundfont maps a range
// of keys to one sample; where that sample is layered from sources tuned
// apart, a neighbouring key's sample bent to the note is truer. A key further
// away must agree better by more than a cent per semitone to be taken.
int truest_source_key(Synth &synth, const NoteSpec &spec)
{
    int best_key = spec.midi;
    double best_score = 1e9;
    for (int offset : {0, -1, 1, -2, 2}) {
        const double spread = measure(synth.note(spec, spec.midi + offset, 0), spec).spread;
        const double score = spread + std::abs(offset);
        if (score < best_score) {
            best_score = score;
            best_key = spec.midi + offset;
        }
    }
    return best_key;
}

} // namespace

std::vector<RecordingReport> write_recordings(const QString &soundfont, const QString &folder,
                                              const QString &rendered_folder)
{
    Synth synth(soundfont);
    struct Rendered {
        NoteSpec spec;
        int source_key;
        std::vector<float> samples;
        std::vector<float> as_rendered;
        double swing_rendered;
    };
    std::vector<Rendered> rendered;
    for (const NoteSpec &spec : recording_specs()) {
        const int source_key = truest_source_key(synth, spec);
        // The samples' own tuning and vibrato are not trusted: measure the whole
        // series, bend by its pitch, then resample what the bend cannot reach.
        double bend = 0, best_bend = 0, best_cents = 1e9;
        for (int attempt = 0; attempt < 4; ++attempt) {
            const double cents = measure(synth.note(spec, source_key, bend), spec).cents;
            if (std::fabs(cents) < std::fabs(best_cents)) {
                best_cents = cents;
                best_bend = bend;
            }
            if (std::fabs(cents) < 0.5)
                break;
            bend -= cents;
        }
        std::vector<float> samples = synth.note(spec, source_key, best_bend);
        const std::vector<float> as_rendered = samples;
        // The soundfont's strings all carry vibrato: an open string's is taken
        // away, a stopped note's kept within a player's width.
        const double swing_rendered = swing(samples, spec);
        const double keep = spec.open_string ? 0 : std::min(1.0, widest_vibrato / swing_rendered);
        const double hz = equal_tempered_hz(spec.midi);
        if (keep < 1)
            samples = pitch_warped(samples, rate, hz, keep);
        // The warp holds the strongest partial; the others wobble each their
        // own way in these samples, and are locked to it.
        if (spec.open_string)
            samples = partials_locked(samples, rate, hz);
        double cents = measure(samples, spec).cents;
        for (int pass = 0; pass < 3 && std::fabs(cents) > 0.05; ++pass) {
            samples = resampled(samples, std::pow(2.0, -cents / 1200));
            cents = measure(samples, spec).cents;
        }
        // Some samples start with a low thump: cut what lies well under the
        // fundamental.
        samples = high_passed(samples, rate, std::min(0.55 * hz, 150.0));
        rendered.push_back({spec, source_key, std::move(samples), as_rendered, swing_rendered});
    }

    // One loudness for all: as loud as the peakiest note allows under -1 dBFS.
    const std::size_t held_a = std::size_t(0.2 * rate), held_b = std::size_t(held_to * rate);
    double target_rms = loudest_rms;
    for (const auto &r : rendered)
        target_rms = std::min(target_rms, peak_limit * 0.98 * rms(r.samples, held_a, held_b) / peak(r.samples));

    const auto pcm_of = [&](const std::vector<float> &samples) {
        const double gain = target_rms / rms(samples, held_a, held_b);
        const std::size_t n = samples.size();
        const std::size_t fade = std::size_t(fade_seconds * rate), fade_in = std::size_t(0.002 * rate);
        std::vector<qint16> pcm(n);
        for (std::size_t i = 0; i < n; ++i) {
            double v = samples[i] * gain;
            if (i < fade_in)
                v *= double(i) / double(fade_in);
            if (i + fade >= n)
                v *= 0.5 * (1 + std::cos(M_PI * double(i + fade - n + 1) / double(fade)));
            pcm[i] = qint16(std::lround(std::clamp(v, -1.0, 1.0) * 32767));
        }
        return pcm;
    };
    std::vector<RecordingReport> reports;
    for (auto &r : rendered) {
        const std::vector<qint16> pcm = pcm_of(r.samples);
        const std::size_t n = pcm.size();
        write_wav(folder + "/" + r.spec.key + ".wav", pcm);
        write_wav(rendered_folder + "/" + r.spec.key + ".wav", pcm_of(r.as_rendered));
        std::vector<float> written(n);
        for (std::size_t i = 0; i < n; ++i)
            written[i] = float(pcm[i]) / 32767.0f;
        const SeriesPitch series = measure(written, r.spec);
        if (std::fabs(series.cents) > 0.25 || series.spread > worst_spread)
            throw std::runtime_error(std::string(r.spec.key) + ": no source sounds the note as one series");
        reports.push_back({r.spec.key, instrument_name(r.spec.program), gm_bank, r.source_key, series.cents,
                           series.spread, r.swing_rendered, swing(written, r.spec), onset_low_db(written, r.spec),
                           db(rms(written, held_a, held_b)), db(peak(written))});
    }
    return reports;
}

QString report_table(const std::vector<RecordingReport> &reports)
{
    static const char *names[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    QString out = "| recording | instrument | source key (bank 0) | pitch, cents | partial spread, cents "
                  "| pitch swing as rendered → written, cents | below the note at the onset, dB "
                  "| held loudness, dBFS | peak, dBFS |\n|---|---|---|---|---|---|---|---|---|\n";
    auto shown = [](double v) { return std::round(v * 100) / 100 + 0.0; }; // no "-0.00"
    for (const auto &r : reports)
        out += QString::asprintf("| %s.wav | %s | %d (%s%d) | %+.2f | %.2f | %.1f → %.1f | %.1f | %.2f | %.2f |\n",
                                 qPrintable(r.key), qPrintable(r.instrument), r.source_key, names[r.source_key % 12],
                                 r.source_key / 12 - 1, shown(r.cents), shown(r.spread), r.swing_rendered, r.swing,
                                 r.onset_low_db, shown(r.rms_dbfs), shown(r.peak_dbfs));
    return out;
}
