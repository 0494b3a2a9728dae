// Checks every recording the build made: format, length, level, attack, and that
// each sounds its own note in its own octave at equal temperament.
#include <gtest/gtest.h>

#include <QFile>
#include <QString>

#include <cmath>
#include <complex>
#include <vector>

namespace {

constexpr int rate = 44100;

struct Recording {
    int format = 0, channels = 0, sample_rate = 0, bits = 0;
    std::vector<double> samples; // -1..1
};

quint32 u32(const QByteArray &b, qsizetype at)
{
    return quint32(quint8(b[at])) | quint32(quint8(b[at + 1])) << 8 | quint32(quint8(b[at + 2])) << 16
           | quint32(quint8(b[at + 3])) << 24;
}

quint16 u16(const QByteArray &b, qsizetype at)
{
    return quint16(quint8(b[at]) | quint8(b[at + 1]) << 8);
}

Recording read(const QString &key)
{
    QFile file(QStringLiteral(TONAVELLE_MEDIA_DIR "/") + key + ".wav");
    Recording r;
    if (!file.open(QIODevice::ReadOnly))
        return r;
    const QByteArray b = file.readAll();
    if (!b.startsWith("RIFF") || b.mid(8, 4) != "WAVE")
        return r;
    for (qsizetype at = 12; at + 8 <= b.size();) {
        const QByteArray id = b.mid(at, 4);
        const qsizetype size = u32(b, at + 4);
        if (id == "fmt ") {
            r.format = u16(b, at + 8);
            r.channels = u16(b, at + 10);
            r.sample_rate = int(u32(b, at + 12));
            r.bits = u16(b, at + 22);
        } else if (id == "data" && r.bits == 16) {
            for (qsizetype i = at + 8; i + 1 < at + 8 + size && i + 1 < b.size(); i += 2)
                r.samples.push_back(qint16(u16(b, i)) / 32768.0);
        }
        at += 8 + size + (size & 1);
    }
    return r;
}

double rms(const std::vector<double> &s, double from, double to)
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

// The held part seen through one frequency: the signal shifted down by it and
// smoothed over whole periods of the expected fundamental, so that the other
// harmonics cancel. Its phase drifts at the offset of the true frequency.
struct Band {
    std::vector<std::complex<double>> values; // one every `step` samples
    double step_seconds = 0;

    Band(const std::vector<double> &samples, double hz, double fundamental)
    {
        const auto a = std::size_t(0.3 * rate), b = std::size_t(1.9 * rate);
        const auto period = std::size_t(std::lround(2 * rate / fundamental)); // two periods: nulls at every half harmonic
        std::vector<std::complex<double>> shifted;
        for (std::size_t i = a; i < b; ++i)
            shifted.push_back(samples[i] * std::polar(1.0, -2 * M_PI * hz * double(i) / rate));
        std::vector<std::complex<double>> once = moving_average(shifted, period);
        std::vector<std::complex<double>> twice = moving_average(once, period);
        const std::size_t step = std::max<std::size_t>(1, period / 8);
        for (std::size_t i = 0; i < twice.size(); i += step)
            values.push_back(twice[i]);
        step_seconds = double(step) / rate;
    }

    static std::vector<std::complex<double>> moving_average(const std::vector<std::complex<double>> &x, std::size_t n)
    {
        std::vector<std::complex<double>> out;
        std::complex<double> sum = 0;
        for (std::size_t i = 0; i < x.size(); ++i) {
            sum += x[i];
            if (i >= n)
                sum -= x[i - n];
            if (i + 1 >= n)
                out.push_back(sum / double(n));
        }
        return out;
    }

    double level() const
    {
        double sum = 0;
        for (auto v : values)
            sum += std::norm(v);
        return sum / double(std::max<std::size_t>(values.size(), 1));
    }

};

// The time-mean fundamental, followed on the strongest of the first four
// harmonics, which need not be the fundamental itself: the whole phase that
// harmonic travels over the held part, against the expected frequency.
double mean_pitch(const std::vector<double> &samples, double expected)
{
    int strongest = 1;
    double best = -1;
    for (int h = 1; h <= 4; ++h) {
        const double level = Band(samples, h * expected, expected).level();
        if (level > best) {
            best = level;
            strongest = h;
        }
    }
    const Band band(samples, strongest * expected, expected);
    double phase = 0;
    for (std::size_t i = 1; i < band.values.size(); ++i)
        phase += std::arg(band.values[i] * std::conj(band.values[i - 1]));
    const double offset = phase / (2 * M_PI * band.step_seconds * double(band.values.size() - 1));
    return expected + offset / strongest;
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

} // namespace

TEST(Recordings, EachIsTheRightNoteInTune)
{
    for (const auto &e : recordings) {
        SCOPED_TRACE(e.key);
        const Recording r = read(e.key);
        ASSERT_FALSE(r.samples.empty());
        const double expected = 440.0 * std::pow(2.0, (e.midi - 69) / 12.0);
        const double found = mean_pitch(r.samples, expected);
        EXPECT_NEAR(1200 * std::log2(found / expected), 0.0, 2.0);
        // Odd harmonics present: not the octave above. Little halfway between
        // the harmonics: not the octave below.
        double all = 0, odd = 0, between = 0;
        for (int h = 1; h <= 8; ++h) {
            const double level = Band(r.samples, h * found, found).level();
            all += level;
            odd += h % 2 ? level : 0;
            between += Band(r.samples, (h - 0.5) * found, found).level();
        }
        EXPECT_GT(odd / all, 0.005) << "odd harmonics missing";
        EXPECT_LT(between / all, 0.01) << "energy between the harmonics";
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
    const auto [quietest, loudest] = std::minmax_element(loudness.begin(), loudness.end());
    EXPECT_LE(*loudest - *quietest, 2.0);
}
