/*
 * Builds WAV files in memory and checks decode_wav, which turns them into mono 16-bit samples at
 * the rate asked for. The small writers nest: le() makes fields, chunk() and fmt() make chunks,
 * and riff() and wav() make whole files, so a case can bend one part and keep the rest valid. The
 * first test compares samples with values worked out by hand, the second expects refusals, and the
 * third measures resampled tones by their frequency and level.
 */
#include "media/wav.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <optional>

namespace {

// Lowest byte first, as RIFF stores its numbers; bits above the given size are dropped.
QByteArray le(quint64 value, int size)
{
    QByteArray b;
    for (int i = 0; i < size; ++i)
        b.append(char((value >> (8 * i)) & 0xFF));
    return b;
}

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(char(v));
    return b;
}

QByteArray s16(std::initializer_list<int> values)
{
    QByteArray b;
    // The cast through qint16 gives negative samples their two's complement form: -2000 becomes
    // 0xF830, written 30 F8.
    for (int v : values)
        b += le(quint16(qint16(v)), 2);
    return b;
}

QByteArray f32(std::initializer_list<float> values)
{
    QByteArray b;
    for (float v : values) {
        quint32 bits;
        // Copies the float's bit pattern, where a conversion would round its value; NaN and values
        // past full scale reach the file unchanged.
        std::memcpy(&bits, &v, 4);
        b += le(bits, 4);
    }
    return b;
}

QByteArray f64(std::initializer_list<double> values)
{
    QByteArray b;
    for (double v : values) {
        quint64 bits;
        std::memcpy(&bits, &v, 8);
        b += le(bits, 8);
    }
    return b;
}

// A chunk as RIFF writes it: its name, its length (or the one a broken file
// claims), its body and a pad byte behind an odd body.
QByteArray chunk(const char *name, const QByteArray &body, std::optional<quint32> claimed = std::nullopt)
{
    // The pad byte added below is not counted in the length, so a reader has to step over it to
    // find the next chunk. A claimed length changes the field alone, never the body.
    QByteArray b = QByteArray(name, 4) + le(claimed.value_or(quint32(body.size())), 4) + body;
    if (body.size() % 2)
        b.append('\0');
    return b;
}

QByteArray riff(const QByteArray &chunks)
{
    // The RIFF length counts the four letters of WAVE and the chunks, but not its own eight header
    // bytes.
    return "RIFF" + le(quint32(4 + chunks.size()), 4) + "WAVE" + chunks;
}

QByteArray fmt(int tag, int channels, int rate, int bits, int block_align, const QByteArray &extension = {})
{
    // Without an extension the body is 16 bytes. An extension must bring its own 2-byte size
    // field, as le(2, 2) + le(9, 2) does: two bytes follow, holding 9 samples per block.
    return chunk("fmt ", le(tag, 2) + le(channels, 2) + le(rate, 4) + le(quint32(rate * block_align), 4)
                             + le(block_align, 2) + le(bits, 2) + extension);
}

QByteArray wav(int tag, int channels, int rate, int bits, int block_align, const QByteArray &data,
               const QByteArray &extension = {})
{
    // With no extension the offsets are fixed: the fmt chunk starts at 12 and its body at 20, the
    // data chunk at 36 and the samples at 44. BrokenFilesAreRefused relies on them.
    return riff(fmt(tag, channels, rate, bits, block_align, extension) + chunk("data", data));
}

// WAVE_FORMAT_EXTENSIBLE's extension naming a standard sub-format by its tag.
QByteArray extensible(int tag, int valid_bits, quint32 channel_mask)
{
    // The leading 22 counts the bytes behind the size field: 2 for the valid bits, 4 for the
    // channel mask, 2 for the tag and 14 for the fixed rest of the sub-format identifier.
    return le(22, 2) + le(valid_bits, 2) + le(channel_mask, 4) + le(tag, 2)
           + bytes({0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71});
}

// Microsoft ADPCM's extension with its seven standard predictors.
QByteArray ms_adpcm_extension(int samples_per_block, int coefficients = 7)
{
    const int pairs[7][2] = {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};
    // The size covers two 2-byte fields and 4 bytes per predictor pair, 32 for seven pairs. The
    // coefficients count must not pass 7, the length of the table.
    QByteArray b = le(4 + 4 * coefficients, 2) + le(samples_per_block, 2) + le(coefficients, 2);
    for (int i = 0; i < coefficients; ++i)
        b += le(quint16(qint16(pairs[i][0])), 2) + le(quint16(qint16(pairs[i][1])), 2);
    return b;
}

constexpr int pcm = 1, ms_adpcm = 2, ieee_float = 3, a_law = 6, mu_law = 7, ima_adpcm = 0x11, wave_extensible = 0xFFFE;

// Four IMA ADPCM nibbles' worth of data, from 100 at step index 0: the samples
// they give, worked out by hand from the IMA step and index tables.
const QByteArray ima_nibbles = bytes({0x44, 0x3C, 0x80, 0x17});
// The first value comes from the block header and each nibble adds one, low nibble first. At step
// 7 the nibble 4 adds 7 + 7/8, cut to 7, giving 107; the index rises by 2 to step 9, and the next
// 4 adds 9 + 1, giving 117.
const std::vector<double> ima_samples = {100, 107, 117, 105, 115, 116, 115, 133, 140};

std::vector<double> halves(const std::vector<double> &samples, double other)
{
    // The mono mix expected when the second channel holds still: with other at -100, samples of
    // 100 and 107 become 0 and 3.5.
    std::vector<double> mean;
    for (double s : samples)
        mean.push_back((s + other) / 2);
    return mean;
}

// Power at `hz` against the whole signal's, by Goertzel's recurrence.
double share_at(const std::vector<std::int16_t> &samples, double hz, int rate)
{
    const double w = 2 * std::numbers::pi * hz / rate;
    double s1 = 0, s2 = 0, total = 0;
    for (std::int16_t x : samples) {
        const double s0 = x + 2 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s0;
        total += double(x) * x;
    }
    // The squared magnitude at hz, taken from the last two states of the recurrence.
    const double power = s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
    // A pure sine of amplitude A over N samples has power (AN/2)² and total A²N/2, so dividing by
    // total * N/2 gives about 1. Silence or an empty signal gives 0 instead of a division by zero.
    return total > 0 ? power / (total * double(samples.size()) / 2) : 0;
}

double rms(const std::vector<std::int16_t> &samples, std::size_t from, std::size_t to)
{
    // The range excludes `to`, which must be greater than `from` and no greater than the size.
    double sum = 0;
    for (std::size_t i = from; i < to; ++i)
        sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / double(to - from));
}

} // namespace

// Every encoding, and the ways a file may lay its chunks out, at the program's
// rate: the samples expected are worked out here from the formats' own
// definitions (a sample as a fraction of full scale, channels mixed to their
// mean); a mean halfway between two steps may round either way.
TEST(Wav, EachEncodingAndLayoutGivesItsSamples)
{
    // These three samples serve all the layout cases, so that only the arrangement of the chunks
    // differs between them.
    const QByteArray pcm16 = s16({1000, -2000, 32767});
    // clang-format off
    const struct {
        const char *name;
        QByteArray file;
        // On the 16-bit scale, but as doubles, so that exact results can be written: the stereo
        // pair -2000 and -4001 has the mean -3000.5. An unsigned 8-bit 0xFF is (255 - 128) * 256 =
        // 32512. In Microsoft ADPCM the third sample is (512 * 200 - 256 * 100) / 256 = 300, plus
        // nibble 1 times step 16, so 316.
        std::vector<double> samples;
    } cases[] = {
        {"PCM 16-bit mono", wav(pcm, 1, 44100, 16, 2, pcm16), {1000, -2000, 32767}},
        {"PCM 16-bit stereo", wav(pcm, 2, 44100, 16, 4, s16({1000, 3000, -2000, -4001})), {2000, -3000.5}},
        {"PCM 8-bit, unsigned", wav(pcm, 1, 44100, 8, 1, bytes({0x80, 0xFF, 0x00, 0xC0})), {0, 32512, -32768, 16384}},
        {"PCM 24-bit", wav(pcm, 1, 44100, 24, 3, bytes({0x00, 0x34, 0x12, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0xFF})),
         {0x1234, -32768, -1.0 / 256}},
        {"PCM 32-bit", wav(pcm, 1, 44100, 32, 4, le(0x12340000, 4) + le(0x80000000u, 4) + le(0xFFFF0000u, 4)),
         {0x1234, -32768, -1}},
        {"PCM 8-bit, 3 channels", wav(pcm, 3, 44100, 8, 3, bytes({0x80, 0xC0, 0xC0})), {32768.0 / 3}},
        {"float 32-bit, past full scale and NaN", wav(ieee_float, 1, 44100, 32, 4, f32({0.5f, -1.0f, 2.0f, NAN})),
         {16384, -32768, 32767, 0}},
        {"float 64-bit stereo", wav(ieee_float, 2, 44100, 64, 16, f64({0.25, 0.75, -0.125, -0.125})), {16384, -4096}},
        {"A-law", wav(a_law, 1, 44100, 8, 1, bytes({0xD5, 0x55, 0xAA, 0x2A})), {8, -8, 32256, -32256}},
        {"mu-law", wav(mu_law, 1, 44100, 8, 1, bytes({0xFF, 0x80, 0x00, 0xF0})), {0, 32124, -32124, 120}},
        {"extensible PCM 16-bit stereo",
         wav(wave_extensible, 2, 44100, 16, 4, s16({1000, 3000}), extensible(pcm, 16, 3)), {2000}},
        {"extensible float, 32-bit", wav(wave_extensible, 1, 44100, 32, 4, f32({-0.5f}), extensible(ieee_float, 32, 4)),
         {-16384}},
        {"extensible PCM, 24 bits in 32", wav(wave_extensible, 1, 44100, 32, 4, le(0x12340000, 4),
                                                extensible(pcm, 24, 4)), {0x1234}},
        {"IMA ADPCM mono",
         wav(ima_adpcm, 1, 44100, 4, 8, le(100, 2) + bytes({0, 0}) + ima_nibbles, le(2, 2) + le(9, 2)), ima_samples},
        // The right channel starts at -100 and its nibbles of 0 keep it there.
        {"IMA ADPCM stereo, two blocks",
         wav(ima_adpcm, 2, 44100, 4, 16,
             (le(100, 2) + bytes({0, 0}) + le(quint16(-100), 2) + bytes({0, 0}) + ima_nibbles + QByteArray(4, 0))
                 .repeated(2),
             le(2, 2) + le(9, 2)),
         [] { auto mean = halves(ima_samples, -100); mean.insert(mean.end(), mean.begin(), mean.end()); return mean; }()},
        // Predictor 1 (512, -256), step 16, first samples 100 then 200; the
        // nibbles 1, -1, 4, -8 worked out by hand.
        {"Microsoft ADPCM mono",
         wav(ms_adpcm, 1, 44100, 4, 9, bytes({1}) + le(16, 2) + le(200, 2) + le(100, 2) + bytes({0x1F, 0x48}),
             ms_adpcm_extension(6)),
         {100, 200, 316, 416, 580, 592}},
        {"an odd chunk before fmt, padded",
         riff(chunk("LIST", "abc") + fmt(pcm, 1, 44100, 16, 2) + chunk("data", pcm16)), {1000, -2000, 32767}},
        {"fmt with an empty extension, a fact chunk",
         riff(fmt(pcm, 1, 44100, 16, 2, le(0, 2)) + chunk("fact", le(3, 4)) + chunk("data", pcm16)),
         {1000, -2000, 32767}},
        {"the RIFF length 0", [&] { QByteArray b = wav(pcm, 1, 44100, 16, 2, pcm16); b.replace(4, 4, le(0, 4)); return b; }(),
         {1000, -2000, 32767}},
        {"data claiming 4 GB: what the file holds",
         riff(fmt(pcm, 1, 44100, 16, 2) + chunk("data", pcm16, 0xFFFFFFF0u)), {1000, -2000, 32767}},
        {"a last frame cut short is left out", wav(pcm, 2, 44100, 16, 4, s16({1000, 3000, 500})), {2000}},
        {"an ADPCM block cut short is left out",
         wav(ima_adpcm, 1, 44100, 4, 8, le(100, 2) + bytes({0, 0}) + ima_nibbles + le(7, 2), le(2, 2) + le(9, 2)),
         ima_samples},
        {"no frames", wav(pcm, 1, 44100, 16, 2, {}), {}},
    };
    // clang-format on
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Source and target rates are equal, so no resampling blurs the comparison and each frame
        // answers to one sample.
        const auto decoded = decode_wav(c.file, 44100);
        ASSERT_TRUE(decoded);
        // Must stop the test on a mismatch, as the loop below indexes both arrays by the expected
        // size.
        ASSERT_EQ(decoded->size(), c.samples.size());
        for (std::size_t i = 0; i < c.samples.size(); ++i)
            EXPECT_LE(std::abs((*decoded)[i] - c.samples[i]), 0.5) << "sample " << i;
    }
}

// Each of these breaks one thing in a file that decodes (the first row).
TEST(Wav, BrokenFilesAreRefused)
{
    const QByteArray data = s16({1000, -2000});
    const QByteArray good = wav(pcm, 1, 44100, 16, 2, data);
    // Overwrites one field in a copy of the good file without changing its length. In this layout
    // the channel count is at 22, the rate at 24 and the block align at 32.
    const auto with = [&](int at, quint64 value, int size) {
        QByteArray b = good;
        b.replace(at, size, le(value, size));
        return b;
    };
    // Eight bytes: a 4-byte header holding one sample, then eight nibbles. That makes 9 samples,
    // so the case that claims 10 must be refused.
    const QByteArray ima_block = le(100, 2) + bytes({0, 0}) + ima_nibbles;
    // clang-format off
    const struct {
        const char *name;
        QByteArray file;
        // False unless a row says otherwise. The unbroken file is the one row that decodes, which
        // shows that the refusals come from the damage and not from the builders. Several rows sit
        // just past a limit: IMA step indices end at 88, seven predictors are numbered 0 to 6, and
        // 4,600,000 frames at 8000 Hz last 575 seconds, over the 540 allowed.
        bool decodes = false;
    } cases[] = {
        {"the file unbroken", good, true},
        {"empty", {}},
        {"cut inside the RIFF header", good.left(11)},
        {"cut inside the fmt chunk", good.left(30)},
        {"RIFX, not RIFF", "RIFX" + good.mid(4)},
        {"a RIFF form that is not WAVE", good.left(8) + "AVI " + good.mid(12)},
        {"no RIFF header", good.mid(8)},
        {"no fmt chunk", riff(chunk("data", data))},
        {"no data chunk", riff(fmt(pcm, 1, 44100, 16, 2))},
        {"a fmt chunk of 14 bytes", riff(chunk("fmt ", fmt(pcm, 1, 44100, 16, 2).mid(8, 14)) + chunk("data", data))},
        {"no channels", with(22, 0, 2)},
        {"nine channels", wav(pcm, 9, 44100, 16, 18, QByteArray(36, 0))},
        {"65535 channels", with(22, 65535, 2)},
        {"rate 0", with(24, 0, 4)},
        {"rate 7999", with(24, 7999, 4)},
        {"rate 192001", with(24, 192001, 4)},
        {"rate 4294967295", with(24, 0xFFFFFFFFu, 4)},
        {"block align 4 for mono 16-bit", with(32, 4, 2)},
        {"block align 0", with(32, 0, 2)},
        {"12-bit PCM", wav(pcm, 1, 44100, 12, 2, data)},
        {"16-bit float", wav(ieee_float, 1, 44100, 16, 2, data)},
        {"an unknown format tag", wav(0x55, 1, 44100, 16, 2, data)},
        {"extensible without its extension", wav(wave_extensible, 1, 44100, 16, 2, data)},
        {"extensible naming an unknown sub-format",
         [&] { QByteArray e = extensible(pcm, 16, 4); e[10] = 0x11; return wav(wave_extensible, 1, 44100, 16, 2, data, e); }()},
        {"IMA ADPCM of 3 bits", wav(ima_adpcm, 1, 44100, 3, 8, ima_block)},
        {"an IMA ADPCM block of 6 bytes", wav(ima_adpcm, 1, 44100, 4, 6, ima_block.left(6))},
        {"IMA ADPCM told more samples than a block holds",
         wav(ima_adpcm, 1, 44100, 4, 8, ima_block, le(2, 2) + le(10, 2))},
        {"an IMA ADPCM step index of 89", wav(ima_adpcm, 1, 44100, 4, 8, le(100, 2) + bytes({89, 0}) + ima_nibbles)},
        {"Microsoft ADPCM with 6 predictors",
         wav(ms_adpcm, 1, 44100, 4, 9, bytes({0}) + le(16, 2) + le(0, 4) + bytes({0, 0}), ms_adpcm_extension(6, 6))},
        {"a Microsoft ADPCM block asking for predictor 7",
         wav(ms_adpcm, 1, 44100, 4, 9, bytes({7}) + le(16, 2) + le(0, 4) + bytes({0, 0}), ms_adpcm_extension(6))},
        {"more than nine minutes once converted", wav(pcm, 1, 8000, 8, 1, QByteArray(4'600'000, '\x80'))},
    };
    // clang-format on
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode_wav(c.file, 44100).has_value(), c.decodes);
    }
}

// A tone recorded at another rate sounds at its own pitch once converted, to
// the last frame; a tone the program's rate cannot carry is filtered out, not
// folded back into the band.
TEST(Wav, OtherRatesAreResampledWithinTheBand)
{
    // At 44100 Hz the band ends at 22050 Hz. Unfiltered, the tones of 23000 and 30000 Hz would
    // fold back to 21100 and 14100 Hz and be heard there. The 4001 frames at 8000 Hz make the
    // converted length a fraction, so its rounding is tested too.
    const struct {
        int rate;
        int frames;
        double hz;
        bool audible;
    } cases[] = {
        {48000, 24000, 1000, true},   {22050, 11025, 1000, true},  {8000, 4001, 440, true},
        {96000, 48000, 15000, true},  {192000, 96000, 5000, true}, {48000, 24000, 23000, false},
        {96000, 48000, 30000, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, a tone of " + std::to_string(int(c.hz)) + " Hz");
        QByteArray data;
        // The peak is half of full scale, which leaves room for a filter to overshoot without
        // clipping.
        for (int i = 0; i < c.frames; ++i)
            data += le(quint16(qint16(std::lround(16384 * std::sin(2 * std::numbers::pi * c.hz * i / c.rate)))), 2);
        const auto decoded = decode_wav(wav(pcm, 1, c.rate, 16, 2, data), 44100);
        ASSERT_TRUE(decoded);
        // The length is rounded to the nearest frame: 4001 * 44100 / 8000 is 22055.5125, so 22056
        // samples.
        ASSERT_EQ(std::int64_t(decoded->size()), std::llround(c.frames * 44100.0 / c.rate));
        // The RMS of a sine is its peak divided by the square root of 2, here about 11585.
        const double level = 16384 / std::sqrt(2.0);
        if (c.audible) {
            // The share proves the pitch but not the loudness, since it is relative to the
            // signal's own power; the RMS check that follows covers the level to within 2 percent.
            EXPECT_GT(share_at(*decoded, c.hz, 44100), 0.99);
            EXPECT_NEAR(rms(*decoded, 0, decoded->size()), level, level * 0.02);
            // The last 10 ms still sound: nothing was held back at the end.
            EXPECT_GT(rms(*decoded, decoded->size() - 441, decoded->size()), level * 0.85);
        } else {
            // 60 dB down, away from the edges, where the tone starts and stops.
            EXPECT_LT(rms(*decoded, 200, decoded->size() - 200), level / 1000);
        }
    }
}
