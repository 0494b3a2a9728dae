/*
 * Turns the bytes of a RIFF/WAVE file into mono 16-bit samples at the rate the caller asks for.
 * decode_wav drives the work: find_chunks locates the format and sample data, read_format checks
 * the header and settles the encoding, mix decodes and averages the channels into floats, and
 * resample or to_sample produces the output. The decoders index raw bytes without bounds checks of
 * their own, so they rely on the sizes read_format accepted and on a frame count made of whole
 * blocks. The chunks are views into the caller's byte array, which must outlive the decoding.
 * Input that cannot be handled yields nullopt instead of an exception.
 */
#include "media/wav.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <span>

namespace {

using Bytes = std::span<const unsigned char>;

// What a recording may be: telephone to studio rates, up to 7.1 channels, and
// at most about nine minutes once converted. Outside these the conversion's
// work and memory would have no bound.
constexpr std::uint32_t lowest_rate = 8000;
constexpr std::uint32_t highest_rate = 192000;
constexpr int most_channels = 8;
// 24 << 20 is 25,165,824 frames, counted at the output rate, not at the file's own.
constexpr std::int64_t most_frames = 24 << 20;

std::uint16_t u16(const unsigned char *p)
{
    return std::uint16_t(p[0] | p[1] << 8);
}

std::uint32_t u32(const unsigned char *p)
{
    // Each byte is widened to unsigned before its shift: as an int, a top byte of 0x80 or more
    // shifted by 24 would reach the sign bit.
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// The array reference takes only a literal of four characters plus its terminator, and just the
// four are compared. A shorter name needs its padding, as in "fmt ". The caller must have four
// readable bytes at p.
bool named(const unsigned char *p, const char (&name)[5])
{
    return std::memcmp(p, name, 4) == 0;
}

struct Chunks {
    Bytes fmt;
    Bytes data;
};

// The first fmt and data chunks. The RIFF length is not trusted (writers that
// stream leave it 0 or too big), and a chunk longer than the file ends with it.
std::optional<Chunks> find_chunks(Bytes file)
{
    if (file.size() < 12 || !named(file.data(), "RIFF") || !named(file.data() + 8, "WAVE"))
        return std::nullopt;
    std::optional<Bytes> fmt, data;
    std::size_t at = 12;
    // The subtraction cannot wrap: the loop goes on only when length < held, so at + 8 + length is
    // below the file size and the padding byte takes it to the size at most.
    while (file.size() - at >= 8 && !(fmt && data)) {
        const unsigned char *head = file.data() + at;
        const std::size_t length = u32(head + 4);
        // The bytes left after this chunk's 8-byte head; the body is cut to them when the stated
        // length is larger.
        const std::size_t held = file.size() - at - 8;
        const Bytes body = file.subspan(at + 8, std::min(length, held));
        if (named(head, "fmt ") && !fmt)
            fmt = body;
        else if (named(head, "data") && !data)
            data = body;
        // A chunk that reaches or passes the end of the file has nothing after it. Leaving here
        // also keeps an oversized length from being added to the position.
        if (length >= held)
            break;
        at += 8 + length + (length & 1); // odd chunks are padded to an even length
    }
    if (!fmt || !data)
        return std::nullopt;
    return Chunks{*fmt, *data};
}

enum class Encoding { Integer, Float, ALaw, MuLaw, ImaAdpcm, MsAdpcm };

// What the decoders need to walk the data. block_bytes and block_frames go together: for sampled
// encodings a block is a single frame, for ADPCM it is a header plus packed nibbles that decode to
// many frames.
struct Format {
    Encoding encoding = Encoding::Integer;
    int channels = 0;
    std::uint32_t rate = 0;
    int bits = 0;
    std::size_t block_bytes = 0;                  // a frame, or an ADPCM block
    std::size_t block_frames = 1;                 // what a block decodes to
    std::vector<std::array<int, 2>> coefficients; // Microsoft ADPCM's predictors
};

constexpr std::uint16_t tag_pcm = 0x0001;
constexpr std::uint16_t tag_ms_adpcm = 0x0002;
constexpr std::uint16_t tag_float = 0x0003;
constexpr std::uint16_t tag_alaw = 0x0006;
constexpr std::uint16_t tag_mulaw = 0x0007;
constexpr std::uint16_t tag_ima_adpcm = 0x0011;
constexpr std::uint16_t tag_extensible = 0xFFFE;

// Sets the frames an ADPCM block holds: what its bytes give, or fewer when the
// header says so.
bool set_block_frames(Format &format, Bytes fmt, std::size_t header_bytes, std::size_t first_frames)
{
    const std::size_t header = header_bytes * std::size_t(format.channels);
    if (format.block_bytes < header)
        return false;
    // Each byte after the headers holds two 4-bit samples, shared among the channels, and
    // first_frames counts those stored whole in the header. A mono IMA block of 256 bytes gives
    // (256 - 4) * 2 / 1 + 1 = 505 frames.
    const std::size_t held = (format.block_bytes - header) * 2 / std::size_t(format.channels) + first_frames;
    // The count sits at offset 18 and is read only if the extension size at offset 16 covers it.
    // Zero stands for no count given, and then the computed one is used.
    const std::size_t told = fmt.size() >= 20 && u16(fmt.data() + 16) >= 2 ? u16(fmt.data() + 18) : 0;
    // A count above what the bytes hold would send the block decoders past the end of the block.
    if (told > held)
        return false;
    format.block_frames = told > 0 ? told : held;
    return true;
}

// Checks the header and returns a Format only for a combination the decoders handle. Success also
// guarantees a non-zero block_bytes, by which decode_wav divides, and a channel count that fits
// the fixed arrays of decode_ms_block.
std::optional<Format> read_format(Bytes fmt)
{
    if (fmt.size() < 16)
        return std::nullopt;
    const unsigned char *p = fmt.data();
    std::uint16_t tag = u16(p);
    Format format;
    format.channels = u16(p + 2);
    format.rate = u32(p + 4);
    format.block_bytes = u16(p + 12);
    format.bits = u16(p + 14);
    if (tag == tag_extensible) {
        // The sub-format names the encoding: its tag, then the bytes every
        // standard one shares.
        static constexpr unsigned char guid_tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        // The extensible layout takes 40 bytes: 16 common ones, 2 for the extension size and 22 of
        // extension.
        if (fmt.size() < 40 || u16(p + 16) < 22 || std::memcmp(p + 26, guid_tail, sizeof guid_tail) != 0)
            return std::nullopt;
        tag = u16(p + 24);
        // ADPCM is refused here because its own extension fields would have to lie where the
        // extensible ones already are.
        if (tag != tag_pcm && tag != tag_float && tag != tag_alaw && tag != tag_mulaw)
            return std::nullopt;
    }
    if (format.channels < 1 || format.channels > most_channels || format.rate < lowest_rate
        || format.rate > highest_rate)
        return std::nullopt;
    // Accepts the listed sample widths, and only when a frame is exactly its channels' samples
    // with no padding: 16-bit stereo must have 4-byte blocks. mix_samples steps through the data
    // on that assumption.
    const auto sampled = [&](Encoding encoding, std::initializer_list<int> bits) -> std::optional<Format> {
        if (std::find(bits.begin(), bits.end(), format.bits) == bits.end()
            || format.block_bytes != std::size_t(format.channels * format.bits / 8))
            return std::nullopt;
        format.encoding = encoding;
        return format;
    };
    switch (tag) {
    case tag_pcm:
        return sampled(Encoding::Integer, {8, 16, 24, 32});
    case tag_float:
        return sampled(Encoding::Float, {32, 64});
    case tag_alaw:
        return sampled(Encoding::ALaw, {8});
    case tag_mulaw:
        return sampled(Encoding::MuLaw, {8});
    case tag_ima_adpcm:
        // Each channel's data comes in runs of 4 bytes behind its 4-byte header.
        format.encoding = Encoding::ImaAdpcm;
        // A block must be a whole number of 4-byte groups for all channels, otherwise the last run
        // would be incomplete for some of them and decode_ima_block would index past it.
        if (format.bits != 4 || format.block_bytes % (4 * std::size_t(format.channels)) != 0
            || !set_block_frames(format, fmt, 4, 1))
            return std::nullopt;
        return format;
    case tag_ms_adpcm: {
        format.encoding = Encoding::MsAdpcm;
        // The 7 header bytes per channel are a predictor number, a 2-byte step and two 2-byte
        // samples; those two samples are the 2 first frames.
        if (format.bits != 4 || fmt.size() < 22 || u16(p + 16) < 4 || !set_block_frames(format, fmt, 7, 2))
            return std::nullopt;
        const std::size_t count = u16(p + 20);
        // A block selects its pair with one byte, so more than 256 could not be addressed. The
        // size test keeps the loop below, at 4 bytes a pair, inside the chunk.
        if (count < 7 || count > 256 || fmt.size() < 22 + 4 * count)
            return std::nullopt;
        for (std::size_t i = 0; i < count; ++i)
            format.coefficients.push_back({std::int16_t(u16(p + 22 + 4 * i)), std::int16_t(u16(p + 24 + 4 * i))});
        return format;
    }
    default:
        return std::nullopt;
    }
}

// G.711's expansions to 16-bit linear.
constexpr std::int16_t from_mu_law(unsigned char byte)
{
    // The byte is stored inverted. 0xFF becomes 0, whose magnitude 0x84 less the bias 0x84 is
    // silence; 0x00 becomes 0xFF, giving 252 << 7 = 32256 and, the sign bit being set, 132 - 32256
    // = -32124.
    const int u = ~byte & 0xFF;
    const int magnitude = (((u & 0x0F) << 3) + 0x84) << ((u >> 4) & 0x07);
    return std::int16_t((u & 0x80) ? 0x84 - magnitude : magnitude - 0x84);
}

constexpr std::int16_t from_a_law(unsigned char byte)
{
    // The XOR undoes the inversion of alternate bits. 0xD5 becomes 0x80: segment 0, magnitude 8,
    // positive, so 8. 0xAA becomes 0xFF: (240 + 264) << 6 = 32256. Here, unlike mu-law, a set sign
    // bit means positive.
    const int a = byte ^ 0x55;
    const int segment = (a >> 4) & 0x07;
    int magnitude = (a & 0x0F) << 4;
    magnitude += segment == 0 ? 8 : 0x108;
    if (segment > 1)
        magnitude <<= segment - 1;
    return std::int16_t((a & 0x80) ? magnitude : -magnitude);
}

// Runs the expander over all 256 byte values at compile time, so decoding a sample is one lookup
// and any byte is a valid index.
template <std::int16_t (*expand)(unsigned char)>
constexpr std::array<std::int16_t, 256> expansion()
{
    std::array<std::int16_t, 256> table{};
    for (int i = 0; i < 256; ++i)
        table[std::size_t(i)] = expand(static_cast<unsigned char>(i));
    return table;
}

constexpr auto mu_law = expansion<from_mu_law>();
constexpr auto a_law = expansion<from_a_law>();

// A sample as a fraction of full scale; floats past it, and NaNs, are cut to it.
float fraction(const Format &format, const unsigned char *p)
{
    switch (format.encoding) {
    case Encoding::Integer:
        switch (format.bits) {
        case 8:
            // 8-bit samples are unsigned around 128: 0 gives -1 and 255 gives 127/128. The wider
            // widths are signed.
            return float(p[0] - 128) / 128.0f;
        case 16:
            return float(std::int16_t(u16(p))) / 32768.0f;
        case 24:
            // The three bytes go to the top of the word so that the sample's sign bit becomes the
            // word's; dividing by 256 then brings the value back with its sign. FF FF FF becomes
            // -256, then -1.
            return float(std::int32_t(std::uint32_t(p[0]) << 8 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 24)
                         / 256)
                   / 8388608.0f;
        default:
            return float(double(std::int32_t(u32(p))) / 2147483648.0);
        }
    case Encoding::Float: {
        double value;
        if (format.bits == 32) {
            float single;
            const std::uint32_t bits = u32(p);
            std::memcpy(&single, &bits, sizeof single);
            value = single;
        } else {
            const std::uint64_t bits = u32(p) | std::uint64_t(u32(p + 4)) << 32;
            std::memcpy(&value, &bits, sizeof value);
        }
        // NaN needs its own test, since clamp would let it through to the rounding in to_sample.
        return std::isnan(value) ? 0.0f : float(std::clamp(value, -1.0, 1.0));
    }
    case Encoding::ALaw:
        return float(a_law[p[0]]) / 32768.0f;
    case Encoding::MuLaw:
        return float(mu_law[p[0]]) / 32768.0f;
    default:
        return 0.0f;
    }
}

// Every frame of a sampled encoding, its channels mixed to their mean.
void mix_samples(const Format &format, Bytes data, std::span<float> mono)
{
    const std::size_t sample_bytes = std::size_t(format.bits / 8);
    // Averaging rather than adding keeps channels that are all at full scale within full scale.
    const float share = 1.0f / float(format.channels);
    for (std::size_t frame = 0; frame < mono.size(); ++frame) {
        const unsigned char *p = data.data() + frame * format.block_bytes;
        float sum = 0.0f;
        for (int channel = 0; channel < format.channels; ++channel, p += sample_bytes)
            sum += fraction(format, p);
        mono[frame] = format.channels == 1 ? sum : sum * share;
    }
}

std::int16_t clamped(int value)
{
    return std::int16_t(std::clamp(value, -32768, 32767));
}

constexpr std::array<int, 89> ima_steps = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
// Indexed by a nibble's low three bits: small differences move one place down the step table,
// large ones up to eight places up.
constexpr std::array<int, 8> ima_index_moves = {-1, -1, -1, -1, 2, 4, 6, 8};

// One IMA ADPCM block: each channel's first sample and step in its header, then
// runs of 4 bytes per channel, 8 samples each, low nibble first.
bool decode_ima_block(const Format &format, const unsigned char *block, std::span<float> mono)
{
    const int channels = format.channels;
    const float share = 1.0f / float(channels);
    // The channels are decoded one after the other, each adding its share to the same frames, so
    // the block has to start from zero.
    std::fill(mono.begin(), mono.end(), 0.0f);
    for (int channel = 0; channel < channels; ++channel) {
        const unsigned char *header = block + 4 * channel;
        int sample = std::int16_t(u16(header));
        int index = header[2];
        // The index comes straight from the file and would overrun the 89 steps. Later indexes are
        // clamped to the table.
        if (index > 88)
            return false;
        mono[0] += float(sample) / 32768.0f * share;
        for (std::size_t frame = 1; frame < mono.size(); ++frame) {
            const std::size_t n = frame - 1; // the nibble's place in this channel's data
            // Skips the headers, then whole groups of runs, then the runs of earlier channels. In
            // stereo, channel 1 at frame 10 has n = 9: 8 * (1 + 1) + 4 * 1 + 0 = byte 20, high
            // nibble.
            const std::size_t at = 4 * std::size_t(channels) * (1 + n / 8) + 4 * std::size_t(channel) + (n % 8) / 2;
            const int nibble = (block[at] >> (4 * (n % 2))) & 0x0F;
            const int step = ima_steps[std::size_t(index)];
            // The eighth of a step is added whatever the bits, so a zero nibble still moves by
            // step / 8. With step 16 and nibble 5 the difference is 2 + 16 + 4 = 22, and the index
            // rises by 4, from 8 to 12, where the step is 23.
            int difference = step >> 3;
            if (nibble & 4)
                difference += step;
            if (nibble & 2)
                difference += step >> 1;
            if (nibble & 1)
                difference += step >> 2;
            sample = clamped(nibble & 8 ? sample - difference : sample + difference);
            index = std::clamp(index + ima_index_moves[std::size_t(nibble & 7)], 0, 88);
            mono[frame] += float(sample) / 32768.0f * share;
        }
    }
    return true;
}

// Indexed by the raw nibble, in 256ths: 230 shrinks the step a little, while 768, for nibble 8 (an
// error of -8), triples it.
constexpr std::array<int, 16> ms_adaptation = {230, 230, 230, 230, 307, 409, 512, 614,
                                               768, 614, 512, 409, 307, 230, 230, 230};

// One Microsoft ADPCM block: per channel a predictor, a step and the first two
// samples (latest first), then a nibble per sample, high one first, the
// channels interleaved.
bool decode_ms_block(const Format &format, const unsigned char *block, std::span<float> mono)
{
    const std::size_t channels = std::size_t(format.channels);
    const float share = 1.0f / float(channels);
    std::array<std::array<int, 2>, most_channels> coefficient{};
    std::array<int, most_channels> delta{}, sample1{}, sample2{};
    for (std::size_t c = 0; c < channels; ++c) {
        // The predictor number is a byte from the file and must name a pair that the format chunk
        // supplied.
        if (block[c] >= format.coefficients.size())
            return false;
        coefficient[c] = format.coefficients[block[c]];
        delta[c] = u16(block + channels + 2 * c);
        sample1[c] = std::int16_t(u16(block + 3 * channels + 2 * c));
        sample2[c] = std::int16_t(u16(block + 5 * channels + 2 * c));
    }
    const unsigned char *nibbles = block + 7 * channels;
    for (std::size_t frame = 0; frame < mono.size(); ++frame) {
        float sum = 0.0f;
        for (std::size_t c = 0; c < channels; ++c) {
            // The header stores the later sample first, so sample2 is the block's first frame and
            // sample1 its second.
            if (frame == 0) {
                sum += float(sample2[c]);
            } else if (frame == 1) {
                sum += float(sample1[c]);
            } else {
                const std::size_t n = (frame - 2) * channels + c;
                const int nibble = (nibbles[n / 2] >> (n % 2 ? 0 : 4)) & 0x0F;
                const int error = nibble & 8 ? nibble - 16 : nibble;
                // Computed in 64 bits because two products of 16-bit extremes can add up to 2^31.
                // With samples 1000 and 900 and the pair 512, -256 the prediction is (512000 -
                // 230400) / 256 = 1100; a step of 16 and nibble 15, an error of -1, make the
                // sample 1084.
                const std::int64_t predicted =
                    (std::int64_t(sample1[c]) * coefficient[c][0] + std::int64_t(sample2[c]) * coefficient[c][1]) / 256;
                const int sample = int(std::clamp<std::int64_t>(predicted + delta[c] * error, -32768, 32767));
                // This must follow the sample, which uses the old step. The floor of 16 keeps the
                // step from shrinking to zero, where it would stay; the ceiling keeps the next
                // product within an int.
                delta[c] = std::clamp(delta[c] * ms_adaptation[std::size_t(nibble)] / 256, 16, 0xFFFF);
                sample2[c] = sample1[c];
                sample1[c] = sample;
                sum += float(sample);
            }
        }
        mono[frame] = sum / 32768.0f * share;
    }
    return true;
}

// Fills mono with every frame, whichever the encoding. False means a block header was invalid, and
// decode_wav then drops the whole recording rather than returning part of it.
bool mix(const Format &format, Bytes data, std::span<float> mono)
{
    if (format.encoding != Encoding::ImaAdpcm && format.encoding != Encoding::MsAdpcm) {
        mix_samples(format, data, mono);
        return true;
    }
    const auto decode_block = format.encoding == Encoding::ImaAdpcm ? decode_ima_block : decode_ms_block;
    // mono must hold a whole number of blocks, as decode_wav's frame count ensures; otherwise the
    // last subspan would reach past its end.
    for (std::size_t block = 0; block * format.block_frames < mono.size(); ++block)
        if (!decode_block(format, data.data() + block * format.block_bytes,
                          mono.subspan(block * format.block_frames, format.block_frames)))
            return false;
    return true;
}

std::int16_t to_sample(float fraction)
{
    // Full scale, 1.0, scales to 32768, one more than the type holds, hence the clamp before the
    // conversion.
    return std::int16_t(std::lrint(std::clamp(fraction * 32768.0f, -32768.0f, 32767.0f)));
}

// The modified Bessel function of order zero, from its power series: each term is the last times
// (x / 2k) squared. For x = 2 the terms run 1, 1, 0.25, 0.028. It stops once a term no longer
// matters to the sum.
double bessel_i0(double x)
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 50 && term > sum * 1e-12; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
    }
    return sum;
}

// Band-limited interpolation: a Kaiser-windowed sinc with its cut below the
// lower rate's Nyquist frequency, tabulated finely and read with linear
// interpolation, so that any pair of rates takes the same path. Outside the
// recording is silence, so its first and last frames keep their weight.
void resample(std::span<const float> in, std::uint32_t from, std::uint32_t to, std::span<std::int16_t> out)
{
    // A cut at 92 % of the lower Nyquist frequency, 32 zero crossings on each
    // side, a Kaiser window keeping the stop band about 90 dB down, and 512
    // table points per input sample.
    constexpr int zero_crossings = 32;
    constexpr int steps = 512;
    constexpr double beta = 8.6;
    // When lowering the rate the cut scales down with it, and the kernel widens to match: at equal
    // or higher output rates half_width is 32 / 0.92, about 34.8 input samples, and at half the
    // rate it is twice that.
    const double cutoff = 0.46 * std::min(1.0, double(to) / double(from)); // in cycles per input sample
    const double half_width = zero_crossings / (2 * cutoff);               // in input samples
    // The extra entries stay zero, so interpolation near the kernel's edge has a neighbour to read
    // and fades to nothing.
    std::vector<float> kernel(std::size_t(std::ceil(half_width * steps)) + 2, 0.0f);
    const double window_norm = bessel_i0(beta);
    for (std::size_t i = 0; i < kernel.size(); ++i) {
        const double t = double(i) / steps;
        // Past this point r would reach 1 or more and the square root below could get a negative
        // argument.
        if (t >= half_width)
            break;
        const double x = 2 * std::numbers::pi * cutoff * t;
        const double sinc = x == 0 ? 1.0 : std::sin(x) / x;
        const double r = t / half_width;
        // The factor 2 * cutoff makes the weights over the input samples sum to about 1, so the
        // level is kept.
        kernel[i] = float(2 * cutoff * sinc * bessel_i0(beta * std::sqrt(1 - r * r)) / window_norm);
    }
    const std::int64_t reach = std::int64_t(half_width) + 1;
    const std::int64_t last = std::int64_t(in.size()) - 1;
    for (std::size_t n = 0; n < out.size(); ++n) {
        // The output frame's time, in input frames: whole + part / to.
        const std::int64_t position = std::int64_t(n) * from;
        const std::int64_t whole = position / to;
        const double part = double(position % to) / to;
        float sum = 0.0f;
        for (std::int64_t k = std::max<std::int64_t>(0, whole - reach); k <= std::min(last, whole + reach); ++k) {
            // The kernel is symmetric, so only the distance counts. With whole 1 and part 0.5,
            // input frame 0 is 1.5 samples away and reads table entry 768.
            const double at = std::abs(double(whole - k) + part) * steps;
            const std::size_t i = std::size_t(at);
            if (i + 1 >= kernel.size())
                continue;
            const float w = float(at - double(i));
            sum += in[std::size_t(k)] * (kernel[i] + w * (kernel[i + 1] - kernel[i]));
        }
        out[n] = to_sample(sum);
    }
}

} // namespace

// Returns mono samples at the given rate, or nullopt when the file is malformed, in an encoding
// not handled, or too long. A valid file whose data holds no whole block gives an empty vector,
// not nullopt.
std::optional<std::vector<std::int16_t>> decode_wav(const QByteArray &file, int rate)
{
    const Bytes bytes(reinterpret_cast<const unsigned char *>(file.constData()), std::size_t(file.size()));
    const std::optional<Chunks> chunks = find_chunks(bytes);
    if (!chunks || rate <= 0)
        return std::nullopt;
    const std::optional<Format> format = read_format(chunks->fmt);
    if (!format)
        return std::nullopt;
    // A last block or frame cut short is left out.
    const std::int64_t frames = std::int64_t(chunks->data.size() / format->block_bytes * format->block_frames);
    // Rounded to the nearest frame: 1000 frames at 48000 make 918.75 at 44100, so 919.
    const std::int64_t wanted =
        format->rate == std::uint32_t(rate) ? frames : (frames * rate + format->rate / 2) / format->rate;
    if (wanted > most_frames)
        return std::nullopt;
    std::vector<std::int16_t> out(static_cast<std::size_t>(wanted));
    // Mono 16-bit data already at the wanted rate is copied sample by sample, without the trip
    // through floats.
    if (format->encoding == Encoding::Integer && format->bits == 16 && format->channels == 1
        && format->rate == std::uint32_t(rate)) {
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = std::int16_t(u16(chunks->data.data() + 2 * i));
        return out;
    }
    std::vector<float> mono(static_cast<std::size_t>(frames));
    if (!mix(*format, chunks->data, mono))
        return std::nullopt;
    // With equal rates wanted equals frames, so out has room for exactly one sample per mixed
    // frame.
    if (format->rate == std::uint32_t(rate))
        std::transform(mono.begin(), mono.end(), out.begin(), to_sample);
    else
        resample(mono, format->rate, std::uint32_t(rate), out);
    return out;
}
