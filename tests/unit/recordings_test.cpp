// Checks every recording the build made: format, length, level, attack, that
// each sounds its own note in its own octave at equal temperament, in every
// partial, that an open string holds its pitch and that no note starts with a
// thump below it. The measurement here is written apart from the generator's:
// each partial is cut out of the spectrum of the whole recording, turned into
// its analytic signal by an inverse FFT, and followed by its unwrapped phase.
#include "support.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <vector>

namespace {

constexpr int rate = 44100;
constexpr double held_from = 0.3, held_to = 1.9; // seconds with the bow on the string

using Signal = std::vector<double>;
using Spectrum = std::vector<std::complex<double>>;

struct Recording {
    int format = 0, channels = 0, sample_rate = 0, bits = 0;
    Signal samples; // -1..1
};

Recording read(const QString &key, const QString &folder = QStringLiteral(TONAVELLE_MEDIA_DIR))
{
    QFile file(folder + "/" + key + ".wav");
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const WavContents w = parse_wav(file.readAll());
    Recording r{w.format, w.channels, w.rate, w.bits, {}};
    for (std::int16_t s : w.samples)
        r.samples.push_back(s / 32768.0);
    return r;
}

double rms(const Signal &s, double from, double to)
{
    const auto a = std::size_t(from * rate), b = std::min(s.size(), std::size_t(to * rate));
    double sum = 0;
    for (std::size_t i = a; i < b; ++i)
        sum += s[i] * s[i];
    return std::sqrt(sum / double(std::max<std::size_t>(b - a, 1)));
}

double dbfs(double amplitude)
{
    return 20 * std::log10(std::max(amplitude, 1e-12));
}

double equal_tempered(int midi)
{
    return 440.0 * std::pow(2.0, (midi - 69) / 12.0);
}

// In-place radix-2 FFT; inverse when sign is +1 (unscaled).
void fft(Spectrum &a, int sign)
{
    const std::size_t n = a.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    std::vector<std::complex<double>> turns(n / 2);
    for (std::size_t k = 0; k < n / 2; ++k)
        turns[k] = std::polar(1.0, sign * 2 * M_PI * double(k) / double(n));
    for (std::size_t len = 2; len <= n; len <<= 1) {
        for (std::size_t i = 0; i < n; i += len)
            for (std::size_t k = 0; k < len / 2; ++k) {
                const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * turns[k * (n / len)];
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
    }
}

// What one partial does over the held part.
struct Partial {
    double hz;    // time-mean frequency
    double level; // mean power
};

class Analysis {
public:
    explicit Analysis(const Signal &samples)
    {
        std::size_t n = 1;
        while (n < samples.size())
            n <<= 1;
        spectrum_.assign(n, 0);
        std::copy(samples.begin(), samples.end(), spectrum_.begin());
        fft(spectrum_, -1);
    }

    // The band centre ± half_width, raised-cosine edged, positive frequencies
    // only and doubled: the inverse is the band's analytic signal.
    Spectrum band_signal(double centre, double half_width) const
    {
        return kept([&](double hz) {
            return std::fabs(hz - centre) < half_width ? 1 + std::cos(M_PI * (hz - centre) / half_width) : 0.0;
        });
    }

    // Everything from just above 0 Hz to edge_hz, as an analytic signal.
    Spectrum below(double edge_hz) const
    {
        return kept([&](double hz) { return hz <= edge_hz ? 2.0 : 0.0; });
    }

    Partial band(double centre, double half_width) const
    {
        const Spectrum z = band_signal(centre, half_width);
        const auto a = std::size_t(held_from * rate), b = std::size_t(held_to * rate);
        double unwrapped = 0, power = 0;
        for (std::size_t i = a; i < b; ++i) {
            if (i > a)
                unwrapped += std::remainder(std::arg(z[i]) - std::arg(z[i - 1]), 2 * M_PI);
            power += std::norm(z[i]);
        }
        return {unwrapped * rate / (2 * M_PI * double(b - 1 - a)), power / double(b - a)};
    }

private:
    Spectrum kept(const std::function<double(double)> &gain) const
    {
        const std::size_t n = spectrum_.size();
        Spectrum z(n, 0);
        const double bin_hz = double(rate) / double(n);
        for (std::size_t k = 1; k < n / 2; ++k)
            z[k] = spectrum_[k] * gain(double(k) * bin_hz) / double(n);
        fft(z, +1);
        return z;
    }

    Spectrum spectrum_;
};

// The pitch a listener hears: the median, in cents, of the partials within
// 25 dB of the strongest; and how far apart the main ones (within 12 dB) lie.
struct Series {
    double cents = 0, spread = 0;
    double odd_share = 0, between_share = 0; // of the energy of partials 1-8
};

Series series(const Analysis &analysis, double f0)
{
    std::vector<std::pair<double, double>> partials; // cents, dB
    double all = 0, odd = 0, between = 0;
    for (int h = 1; h <= 8 && (h + 0.5) * f0 < rate / 2.0; ++h) {
        const Partial p = analysis.band(h * f0, f0 / 2);
        partials.push_back({p.hz > 0 ? 1200 * std::log2(p.hz / (h * f0)) : 1e9, 10 * std::log10(p.level + 1e-30)});
        all += p.level;
        odd += h % 2 ? p.level : 0;
        between += analysis.band((h - 0.5) * f0, f0 / 4).level;
    }
    double top = -1e9;
    for (const auto &p : partials)
        top = std::max(top, p.second);
    std::vector<double> heard, main;
    for (const auto &[cents, db] : partials) {
        if (db >= top - 25)
            heard.push_back(cents);
        if (db >= top - 12)
            main.push_back(cents);
    }
    std::sort(heard.begin(), heard.end());
    Series s;
    const std::size_t n = heard.size();
    s.cents = n % 2 ? heard[n / 2] : (heard[n / 2 - 1] + heard[n / 2]) / 2;
    s.spread = *std::max_element(main.begin(), main.end()) - *std::min_element(main.begin(), main.end());
    s.odd_share = odd / all;
    s.between_share = between / all;
    return s;
}

// How far partial h wanders over the held part, in cents: its frequency from
// moment to moment (its phase travelled over 20 ms), from its 10th to its
// 90th percentile.
double swing_of(const Analysis &analysis, double f0, int h)
{
    const Spectrum z = analysis.band_signal(h * f0, f0 / 2);
    const std::size_t half = std::size_t(0.010 * rate), a = std::size_t(held_from * rate),
                      b = std::size_t(held_to * rate);
    std::vector<double> phase{0};
    for (std::size_t i = a - half + 1; i < b + half; ++i)
        phase.push_back(phase.back() + std::remainder(std::arg(z[i]) - std::arg(z[i - 1]), 2 * M_PI));
    std::vector<double> cents;
    for (std::size_t i = 0; i + 2 * half < phase.size(); ++i) {
        const double hz = (phase[i + 2 * half] - phase[i]) * rate / (2 * M_PI * double(2 * half));
        cents.push_back(1200 * std::log2(std::max(hz, 1e-3) / (h * f0)));
    }
    std::sort(cents.begin(), cents.end());
    return cents[cents.size() * 9 / 10] - cents[cents.size() / 10];
}

struct Swing {
    double pitch = 0;      // of the strongest partial: the pitch heard
    double worst_main = 0; // of the partials within 12 dB of it
};

Swing swing(const Analysis &analysis, double f0)
{
    std::vector<double> levels;
    for (int h = 1; h <= 8 && (h + 0.5) * f0 < rate / 2.0; ++h)
        levels.push_back(analysis.band(h * f0, f0 / 2).level);
    const auto strongest = std::max_element(levels.begin(), levels.end());
    Swing s;
    s.pitch = swing_of(analysis, f0, int(strongest - levels.begin()) + 1);
    for (std::size_t i = 0; i < levels.size(); ++i)
        if (levels[i] >= *strongest * 0.063) // 12 dB
            s.worst_main = std::max(s.worst_main, swing_of(analysis, f0, int(i) + 1));
    return s;
}

// The energy below 0.6 of the fundamental (at most 200 Hz) over the first
// 250 ms, in dB against the whole signal's over the same time.
double onset_low_db(const Analysis &analysis, const Signal &samples, double f0)
{
    const Spectrum low = analysis.below(std::min(0.6 * f0, 200.0));
    const auto n = std::min(samples.size(), std::size_t(0.25 * rate));
    double all = 0, under = 0;
    for (std::size_t i = 0; i < n; ++i) {
        all += samples[i] * samples[i];
        under += std::norm(low[i]) / 2; // an analytic signal carries twice the power
    }
    return 10 * std::log10((under + 1e-30) / (all + 1e-30));
}

enum class String { open, stopped };

// Everything that makes a recording not its note; empty when it is.
QStringList faults(const Signal &samples, int midi, String string = String::stopped)
{
    QStringList out;
    const Analysis analysis(samples);
    const double f0 = equal_tempered(midi);
    const Series s = series(analysis, f0);
    if (std::fabs(s.cents) > 0.5)
        out << QString::asprintf("series pitch %+.2f cents", s.cents);
    if (s.spread > 10.0)
        out << QString::asprintf("partials %.1f cents apart", s.spread);
    // Odd partials present: not the octave above. Little half-way between the
    // partials: not the octave below.
    if (s.odd_share < 0.005)
        out << "odd partials missing";
    if (s.between_share > 0.01)
        out << "energy between the partials";
    // No finger stops an open string: it cannot carry vibrato, and its
    // partials are locked to one another.
    const Swing wander = swing(analysis, f0);
    if (wander.pitch > (string == String::open ? 3.0 : 40.0))
        out << QString::asprintf("pitch swings %.1f cents", wander.pitch);
    if (string == String::open && wander.worst_main > 5.0)
        out << QString::asprintf("a partial swings %.1f cents", wander.worst_main);
    if (const double low = onset_low_db(analysis, samples, f0); low > -35)
        out << QString::asprintf("onset thump %.1f dB under the note", -low);
    return out;
}

// A tone of known partials: amplitude[h-1] at h times the fundamental, each
// partial's offset in cents, and the fundamental's momentary offset in cents;
// it rises over 20 ms, as a bow's attack does.
Signal tone(double f0, const std::vector<double> &amplitude, const std::vector<double> &partial_cents,
            const std::function<double(double)> &vibrato_cents = {})
{
    Signal out(std::size_t(2.5 * rate));
    double phase = 0; // of the fundamental, in turns
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / rate;
        double v = 0;
        for (std::size_t h = 0; h < amplitude.size(); ++h)
            v += amplitude[h] * std::sin(2 * M_PI * double(h + 1) * phase * std::pow(2.0, partial_cents[h] / 1200));
        out[i] = 0.1 * v * std::min(1.0, t / 0.020);
        phase += f0 * std::pow(2.0, (vibrato_cents ? vibrato_cents(t + 0.5 / rate) : 0) / 1200) / rate;
    }
    return out;
}

// The signal played faster, raised by cents (linearly interpolated).
Signal raised(const Signal &samples, double cents)
{
    const double speed = std::pow(2.0, cents / 1200);
    Signal out(samples.size(), 0.0);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double at = double(i) * speed;
        const auto k = std::size_t(at);
        if (k + 1 < samples.size())
            out[i] = samples[k] + (at - double(k)) * (samples[k + 1] - samples[k]);
    }
    return out;
}

// The signal with a thump at hz under a Hann envelope over its first 200 ms,
// whose power there is 20 dB under the held part's.
Signal thumped(const Signal &samples, double hz)
{
    double held_power = 0;
    for (std::size_t i = std::size_t(held_from * rate); i < std::size_t(held_to * rate); ++i)
        held_power += samples[i] * samples[i] / ((held_to - held_from) * rate);
    const double amplitude = std::sqrt(0.01 * held_power * 2 / 0.375); // a Hann's mean square is 3/8
    Signal out = samples;
    for (std::size_t i = 0; i < std::size_t(0.2 * rate); ++i) {
        const double t = double(i) / rate;
        out[i] += amplitude * 0.5 * (1 - std::cos(2 * M_PI * t / 0.2)) * std::sin(2 * M_PI * hz * t);
    }
    return out;
}

struct Expected {
    const char *key;
    int midi;
    String string;
};

// Scientific pitch: A4 = 440 Hz, so a1 is 55 Hz and g5 about 784 Hz. The open
// strings: G3, D4 and A4 of the violin, A1, D2 and G2 of the contrabass.
constexpr String open = String::open, stopped = String::stopped;
const Expected recordings[] = {
    {"d1", 26, stopped}, {"g1", 31, stopped}, {"a1", 33, open},    {"d2", 38, open},    {"g2", 43, open},
    {"a2", 45, stopped}, {"d3", 50, stopped}, {"g3", 55, open},    {"a3", 57, stopped}, {"c4", 60, stopped},
    {"d4", 62, open},    {"e4", 64, stopped}, {"f4", 65, stopped}, {"g4", 67, stopped}, {"a4", 69, open},
    {"b4", 71, stopped}, {"d5", 74, stopped}, {"g5", 79, stopped}, {"a5", 81, stopped},
};

const std::vector<double> bowed = {1, 0.6, 0.45, 0.3, 0.25, 0.15, 0.1, 0.08};
const std::vector<double> in_tune(8, 0.0);

} // namespace

TEST(Recordings, TheMeasurementFindsTheKnownPitchOfSyntheticTones)
{
    const double g3 = equal_tempered(55);
    // Vibrato: the time-mean over the held part is the known answer, worked out
    // from the tone's own frequency curve.
    auto vibrato = [](double t) { return 35 * std::sin(2 * M_PI * 5.5 * t); };
    double mean_ratio = 0;
    const int steps = 100000;
    for (int i = 0; i < steps; ++i)
        mean_ratio += std::pow(2.0, vibrato(held_from + (held_to - held_from) * (i + 0.5) / steps) / 1200) / steps;
    std::vector<double> weak_fundamental = bowed;
    weak_fundamental[0] = 0.6 * std::pow(10.0, -40 / 20.0);

    const struct {
        const char *name;
        Signal samples;
        double cents;
    } cases[] = {
        {"steady, 2.5 cents sharp", tone(g3 * std::pow(2.0, 2.5 / 1200), bowed, in_tune), 2.5},
        {"vibrato of 35 cents at 5.5 Hz", tone(g3, bowed, in_tune, vibrato), 1200 * std::log2(mean_ratio)},
        {"fundamental 40 dB down", tone(g3, weak_fundamental, in_tune), 0.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Series s = series(Analysis(c.samples), g3);
        EXPECT_NEAR(s.cents, c.cents, 0.05);
        EXPECT_LT(s.spread, 0.1);
    }
}

TEST(Recordings, WhatIsNotTheNoteIsRejected)
{
    const double g3 = equal_tempered(55);
    std::vector<double> layered = {0, -20, -20, -20, -20, -20, -20, -20};

    EXPECT_TRUE(faults(tone(g3, bowed, in_tune), 55).isEmpty()) << "an in-tune tone must pass";
    const struct {
        const char *name;
        Signal samples;
        int midi;
        const char *fault;
    } cases[] = {
        {"5 cents flat", tone(g3 * std::pow(2.0, -5.0 / 1200), bowed, in_tune), 55, "series pitch"},
        {"0.7 cent sharp", tone(g3 * std::pow(2.0, 0.7 / 1200), bowed, in_tune), 55, "series pitch"},
        {"loudest partial in tune, the rest 20 cents flat", tone(g3, bowed, layered), 55, "partials"},
        {"a3.wav played for a2", read("a3").samples, 45, "odd partials missing"},
        {"a2.wav played for a3", read("a2").samples, 57, "energy between"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.samples.empty());
        const QStringList found = faults(c.samples, c.midi);
        EXPECT_TRUE(found.join("; ").contains(c.fault)) << found.join("; ").toStdString();
    }
}

TEST(Recordings, TheSwingAndTheOnsetAreMeasuredOnTonesOfKnownAnswer)
{
    const double g3 = equal_tempered(55);
    const Signal steady = tone(g3, bowed, in_tune);
    const Signal vibrato = tone(g3, bowed, in_tune, [](double t) { return 20 * std::sin(2 * M_PI * 5.5 * t); });
    // A sine's 10th to 90th percentile spans 2 sin(0.4 pi) of its amplitude; a
    // 20 ms mean keeps sinc(5.5 Hz * 20 ms) of it.
    const double x = M_PI * 5.5 * 0.020;
    EXPECT_NEAR(swing(Analysis(steady), g3).pitch, 0.0, 0.2);
    EXPECT_NEAR(swing(Analysis(vibrato), g3).pitch, 2 * 20 * std::sin(0.4 * M_PI) * std::sin(x) / x, 0.5);

    // A 40 Hz thump 20 dB under the tone over 200 ms, against 250 ms of the
    // tone, whose 20 ms rise holds a third of its power over those 20 ms.
    const Signal thump = thumped(steady, 40);
    double tone_power = 0;
    for (std::size_t i = std::size_t(0.3 * rate); i < std::size_t(1.9 * rate); ++i)
        tone_power += steady[i] * steady[i] / (1.6 * rate);
    const double tone_energy = tone_power * (0.25 - 0.020 * 2 / 3), thump_energy = 0.01 * tone_power * 0.2;
    EXPECT_NEAR(onset_low_db(Analysis(thump), thump, g3), 10 * std::log10(thump_energy / (tone_energy + thump_energy)),
                0.3);

    // The fundamental steady, the second partial wobbling 10 cents at 6 Hz.
    Signal second_wobbles(steady.size());
    for (std::size_t i = 0; i < second_wobbles.size(); ++i) {
        const double t = double(i) / rate;
        const double wobble = 10.0 / 1200 * std::log(2.0) * 2 * g3 / 6 * std::sin(2 * M_PI * 6 * t);
        second_wobbles[i] = 0.1 * std::min(1.0, t / 0.020)
                            * (std::sin(2 * M_PI * g3 * t) + 0.6 * std::sin(2 * M_PI * 2 * g3 * t - wobble));
    }

    const struct {
        const char *name;
        const Signal &samples;
        String string;
        const char *fault; // nullptr: none
    } cases[] = {
        {"steady, as an open string", steady, String::open, nullptr},
        {"steady, a partial wobbling, as an open string", second_wobbles, String::open, "a partial swings"},
        {"vibrato of 20 cents at 5.5 Hz, as an open string", vibrato, String::open, "pitch swings"},
        {"the same vibrato, as a stopped note", vibrato, String::stopped, nullptr},
        {"a thump 20 dB down in the first 200 ms", thump, String::stopped, "onset thump"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString found = faults(c.samples, 55, c.string).join("; ");
        if (c.fault)
            EXPECT_TRUE(found.contains(c.fault)) << found.toStdString();
        else
            EXPECT_TRUE(found.isEmpty()) << found.toStdString();
    }
}

TEST(Recordings, EachIsItsNoteInTuneInEveryPartial)
{
    for (const auto &e : recordings) {
        SCOPED_TRACE(e.key);
        const Recording r = read(e.key);
        ASSERT_FALSE(r.samples.empty());
        const QStringList found = faults(r.samples, e.midi, e.string);
        EXPECT_TRUE(found.isEmpty()) << found.join("; ").toStdString();
    }
}

// Each recording made wrong in one way must be caught: 0.7 cent off, a thump
// under its onset, and an open string with the soundfont's vibrato left in.
TEST(Recordings, EachIsRejectedOnceMadeWrong)
{
    for (const auto &e : recordings) {
        SCOPED_TRACE(e.key);
        const Signal samples = read(e.key).samples;
        ASSERT_FALSE(samples.empty());
        const double f0 = equal_tempered(e.midi);
        const bool sharp = (&e - recordings) % 2 == 0;
        struct Case {
            const char *name;
            Signal samples;
            const char *fault;
        };
        std::vector<Case> cases = {
            {sharp ? "0.7 cent sharp" : "0.7 cent flat", raised(samples, sharp ? 0.7 : -0.7), "series pitch"},
            {"a thump under the onset", thumped(samples, std::min(40.0, 0.4 * f0)), "onset thump"},
        };
        if (e.string == open)
            cases.push_back(
                {"as the soundfont renders it", read(e.key, TONAVELLE_AS_RENDERED_DIR).samples, "pitch swings"});
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            ASSERT_FALSE(c.samples.empty());
            const QString found = faults(c.samples, e.midi, e.string).join("; ");
            EXPECT_TRUE(found.contains(c.fault)) << found.toStdString();
        }
    }
}

TEST(Recordings, FormatLengthLevelsAttackAndRelease)
{
    std::vector<double> loudness;
    for (const auto &e : recordings) {
        SCOPED_TRACE(e.key);
        const Recording r = read(e.key);
        EXPECT_EQ(r.format, 1);
        EXPECT_EQ(r.channels, 1);
        EXPECT_EQ(r.sample_rate, rate);
        EXPECT_EQ(r.bits, 16);
        ASSERT_FALSE(r.samples.empty());
        EXPECT_NEAR(double(r.samples.size()) / rate, 2.5, 0.05);
        EXPECT_LT(std::fabs(r.samples.front()), 0.003);
        double peak = 0;
        for (double s : r.samples)
            peak = std::max(peak, std::fabs(s));
        EXPECT_LE(dbfs(peak), -1.0);
        EXPECT_GT(dbfs(rms(r.samples, 0.04, 0.08)), -40.0) << "no sound within 80 ms";
        EXPECT_LT(dbfs(rms(r.samples, 2.49, 2.5)), -70.0) << "the release does not reach silence";
        loudness.push_back(dbfs(rms(r.samples, 0.2, 1.9)));
    }
    std::vector<double> sorted = loudness;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2];
    for (std::size_t i = 0; i < loudness.size(); ++i)
        EXPECT_NEAR(loudness[i], median, 1.0) << recordings[i].key;
}
