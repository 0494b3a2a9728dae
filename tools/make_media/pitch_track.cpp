#include "pitch_track.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>

namespace {

// Mean over the span values centred on each (span odd), the missing
// neighbours at either end counted as zero.
std::vector<std::complex<double>> centred_mean(const std::vector<std::complex<double>> &x, std::size_t span)
{
    std::vector<std::complex<double>> sum(x.size() + 1, 0.0);
    for (std::size_t i = 0; i < x.size(); ++i)
        sum[i + 1] = sum[i] + x[i];
    const std::size_t half = span / 2;
    std::vector<std::complex<double>> out(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        const std::size_t lo = i >= half ? i - half : 0, hi = std::min(x.size(), i + half + 1);
        out[i] = (sum[hi] - sum[lo]) / double(span);
    }
    return out;
}

// The value at a fractional index, linearly, the ends held.
double at(const std::vector<double> &v, double index)
{
    if (index <= 0)
        return v.front();
    const auto i = std::size_t(index);
    if (i + 1 >= v.size())
        return v.back();
    const double t = index - double(i);
    return v[i] * (1 - t) + v[i + 1] * t;
}

// Partial h of expected_hz shifted to 0 Hz, then two means over two periods
// (span samples, odd): they put double nulls on the neighbouring partials, so
// what is left is partial h's analytic signal, as turned down.
std::vector<std::complex<double>> partial_signal(const std::vector<float> &samples, int rate, double hz,
                                                 std::size_t span)
{
    std::vector<std::complex<double>> x(samples.size());
    const std::complex<double> turn = std::polar(1.0, -2 * M_PI * hz / rate);
    std::complex<double> phasor = 1.0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        x[i] = double(samples[i]) * phasor;
        phasor *= turn;
        if ((i & 1023) == 0)
            phasor /= std::abs(phasor); // rounding would otherwise drift its length
    }
    return centred_mean(centred_mean(x, span), span);
}

} // namespace

std::vector<double> pitch_track(const std::vector<float> &samples, int rate, double expected_hz)
{
    const std::size_t n = samples.size();
    const std::size_t span = std::size_t(std::lround(2.0 * rate / expected_hz)) | 1;
    std::vector<std::complex<double>> strongest;
    double strongest_power = -1;
    int strongest_h = 1;
    for (int h = 1; h <= 8 && (h + 0.5) * expected_hz < rate / 2.0; ++h) {
        std::vector<std::complex<double>> z = partial_signal(samples, rate, h * expected_hz, span);
        double power = 0;
        for (const auto &v : z)
            power += std::norm(v);
        if (power > strongest_power) {
            strongest_power = power;
            strongest = std::move(z);
            strongest_h = h;
        }
    }
    const double hz = strongest_h * expected_hz;
    double top = 0;
    for (const auto &v : strongest)
        top = std::max(top, std::norm(v));
    std::vector<double> cents(n, 0.0);
    std::vector<bool> followed(n);
    for (std::size_t i = 1; i < n; ++i) {
        followed[i] = top > 0 && std::norm(strongest[i]) >= top * 1e-3; // 30 dB under its loudest
        const double offset_hz = std::arg(strongest[i] * std::conj(strongest[i - 1])) * rate / (2 * M_PI);
        cents[i] = 1200 * std::log2(std::max(1e-3, 1 + offset_hz / hz));
    }
    const auto first = std::size_t(std::find(followed.begin(), followed.end(), true) - followed.begin());
    if (first == n)
        return std::vector<double>(n, 0.0);
    for (std::size_t i = 0; i < first; ++i)
        cents[i] = cents[first];
    for (std::size_t i = first + 1; i < n; ++i)
        if (!followed[i])
            cents[i] = cents[i - 1];
    return cents;
}

double pitch_swing(const std::vector<double> &track, int rate, double from_s, double to_s)
{
    const auto window = std::size_t(0.020 * rate) | 1;
    const auto from = std::size_t(from_s * rate), to = std::min(track.size(), std::size_t(to_s * rate));
    std::vector<double> smoothed;
    double sum = 0;
    const std::size_t half = window / 2;
    if (from < half || to + half > track.size() || to <= from)
        return 0;
    for (std::size_t i = from - half; i <= from + half; ++i)
        sum += track[i];
    for (std::size_t i = from; i < to; ++i) {
        smoothed.push_back(sum / double(window));
        sum += track[i + half + 1 < track.size() ? i + half + 1 : track.size() - 1] - track[i - half];
    }
    std::sort(smoothed.begin(), smoothed.end());
    const auto percentile = [&](double p) { return smoothed[std::size_t(p * double(smoothed.size() - 1))]; };
    return percentile(0.9) - percentile(0.1);
}

std::vector<float> read_at(const std::vector<float> &samples, const std::vector<double> &positions)
{
    constexpr int half = 16;
    std::vector<float> out(positions.size(), 0.0f);
    for (std::size_t n = 0; n < out.size(); ++n) {
        const double p = positions[n];
        const auto centre = std::int64_t(std::floor(p));
        double acc = 0;
        for (std::int64_t k = centre - half + 1; k <= centre + half; ++k) {
            if (k < 0 || k >= std::int64_t(samples.size()))
                continue;
            const double x = p - double(k);
            const double sinc = x == 0 ? 1 : std::sin(M_PI * x) / (M_PI * x);
            const double w = 0.5 * (1 + std::cos(M_PI * x / half));
            acc += samples[std::size_t(k)] * sinc * w;
        }
        out[n] = float(acc);
    }
    return out;
}

std::vector<float> pitch_warped(const std::vector<float> &samples, int rate, double expected_hz, double keep)
{
    const std::vector<double> original = pitch_track(samples, rate, expected_hz);
    std::vector<double> position(samples.size());
    for (std::size_t i = 0; i < position.size(); ++i)
        position[i] = double(i);
    std::vector<float> out = samples;
    // The track is smoothed by its own filter, so one warp leaves a little of
    // the deviation; each pass warps the result again by what is left.
    for (int pass = 0; pass < 4; ++pass) {
        const std::vector<double> now = pitch_track(out, rate, expected_hz);
        std::vector<double> next(position.size());
        double read = 0; // in the current output's samples
        for (std::size_t i = 0; i < next.size(); ++i) {
            next[i] = at(position, read);
            const double excess = at(now, read) - keep * at(original, at(position, read));
            read += std::pow(2.0, -excess / 1200);
        }
        position = std::move(next);
        out = read_at(samples, position);
    }
    return out;
}

std::vector<float> partials_locked(const std::vector<float> &samples, int rate, double expected_hz)
{
    const std::size_t n = samples.size();
    const std::size_t span = std::size_t(std::lround(2.0 * rate / expected_hz)) | 1;
    const std::size_t slow = std::size_t(0.5 * rate) | 1; // nulls every 2 Hz, little left from 3 Hz up
    std::vector<double> out(samples.begin(), samples.end());
    for (int h = 1; h * expected_hz < 10000 && (h + 0.5) * expected_hz < rate / 2.0; ++h) {
        const std::vector<std::complex<double>> z = partial_signal(samples, rate, h * expected_hz, span);
        // The mean of the partial over half a second turns as its slow
        // course does, and needs no unwrapping where it fades.
        const std::vector<std::complex<double>> course = centred_mean(centred_mean(z, slow), slow);
        // Turned back up to the partial's frequency, the change is added.
        const std::complex<double> turn = std::polar(1.0, 2 * M_PI * h * expected_hz / rate);
        std::complex<double> phasor = 1.0;
        for (std::size_t i = 0; i < n; ++i) {
            const double along = std::abs(course[i]);
            if (along > 0) {
                const std::complex<double> locked = std::abs(z[i]) * course[i] / along;
                out[i] += 2 * std::real((locked - z[i]) * phasor);
            }
            phasor *= turn;
            if ((i & 1023) == 0)
                phasor /= std::abs(phasor);
        }
    }
    return {out.begin(), out.end()};
}
