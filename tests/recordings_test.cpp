// Checks every recording the build made: format, length, level, attack, and that
// each sounds its own note in its own octave at equal temperament, in every
// partial. The measurement here is written apart from the generator's: each
// partial is cut out of the spectrum of the whole recording, turned into its
// analytic signal by an inverse FFT, and followed by its unwrapped phase.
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

Recording read(const QString &key)
{
    QFile file(QStringLiteral(TONAVELLE_MEDIA_DIR "/") + key + ".wav");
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
    Partial band(double centre, double half_width) const
    {
        const std::size_t n = spectrum_.size();
        Spectrum z(n, 0);
        const double bin_hz = double(rate) / double(n);
        const auto lo = std::size_t(std::max(1.0, std::ceil((centre - half_width) / bin_hz)));
        const auto hi = std::min(n / 2 - 1, std::size_t((centre + half_width) / bin_hz));
        for (std::size_t k = lo; k <= hi; ++k)
            z[k] = spectrum_[k] * (1 + std::cos(M_PI * (double(k) * bin_hz - centre) / half_width)) / double(n);
        fft(z, +1);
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
    Spectrum spectrum_;
};

// The pitch a listener hears: the median, in cents, of the partials within
// 25 dB of the strongest; and how far apart the main ones (within 12 dB) lie.
struct Series {
    double cents = 0, spread = 0;
    double odd_share = 0, between_share = 0; // of the energy of partials 1-8
};

Series series(const Signal &samples, double f0)
{
    const Analysis analysis(samples);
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

// Everything that makes a recording not its note; empty when it is.
QStringList faults(const Signal &samples, int midi)
{
    QStringList out;
    const Series s = series(samples, equal_tempered(midi));
    if (std::fabs(s.cents) > 1.0)
        out << QString::asprintf("series pitch %+.2f cents", s.cents);
    if (s.spread > 10.0)
        out << QString::asprintf("partials %.1f cents apart", s.spread);
    // Odd partials present: not the octave above. Little half-way between the
    // partials: not the octave below.
    if (s.odd_share < 0.005)
        out << "odd partials missing";
    if (s.between_share > 0.01)
        out << "energy between the partials";
    return out;
}

// A tone of known partials: amplitude[h-1] at h times the fundamental, each
// partial's offset in cents, and the fundamental's momentary offset in cents.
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
        out[i] = 0.1 * v;
        phase += f0 * std::pow(2.0, (vibrato_cents ? vibrato_cents(t + 0.5 / rate) : 0) / 1200) / rate;
    }
    return out;
}

struct Expected {
    const char *key;
    int midi;
};

// Scientific pitch: A4 = 440 Hz, so a1 is 55 Hz and g5 about 784 Hz.
const Expected recordings[] = {
    {"d1", 26}, {"g1", 31}, {"a1", 33}, {"d2", 38}, {"g2", 43}, {"a2", 45}, {"d3", 50},
    {"g3", 55}, {"a3", 57}, {"c4", 60}, {"d4", 62}, {"e4", 64}, {"f4", 65}, {"g4", 67},
    {"a4", 69}, {"b4", 71}, {"d5", 74}, {"g5", 79}, {"a5", 81},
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
        const Series s = series(c.samples, g3);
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

TEST(Recordings, EachIsItsNoteInTuneInEveryPartial)
{
    for (const auto &e : recordings) {
        SCOPED_TRACE(e.key);
        const Recording r = read(e.key);
        ASSERT_FALSE(r.samples.empty());
        const QStringList found = faults(r.samples, e.midi);
        EXPECT_TRUE(found.isEmpty()) << found.join("; ").toStdString();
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
