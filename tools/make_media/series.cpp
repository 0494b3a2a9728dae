#include "series.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <stdexcept>

namespace {

// Running mean over n values, in place, keeping only the complete windows.
void moving_mean(std::vector<std::complex<double>> &x, std::size_t n)
{
    if (x.size() < n) {
        x.clear();
        return;
    }
    std::complex<double> sum = 0;
    for (std::size_t i = 0; i + 1 < n; ++i)
        sum += x[i];
    for (std::size_t i = 0; i + n <= x.size(); ++i) {
        sum += x[i + n - 1];
        const std::complex<double> leaving = x[i];
        x[i] = sum / double(n);
        sum -= leaving;
    }
    x.resize(x.size() - n + 1);
}

} // namespace

SeriesPitch series_pitch(const std::vector<float> &samples, int rate, double expected_hz, double from_s, double to_s)
{
    const auto from = std::size_t(from_s * rate);
    const auto to = std::min(samples.size(), std::size_t(to_s * rate));
    // Two running means over two periods of the fundamental put double nulls on
    // every neighbouring partial: shifting by h * f0 first makes this a band-pass
    // around partial h whose output is that partial's analytic signal.
    const auto span = std::size_t(std::lround(2.0 * rate / expected_hz));
    const std::size_t step = std::max<std::size_t>(1, span / 8);
    if (to <= from + 2 * span + 2 * step)
        throw std::runtime_error("recording too short to measure");

    SeriesPitch result;
    std::vector<std::complex<double>> x;
    x.reserve(to - from);
    for (int h = 1; h <= 8 && (h + 0.5) * expected_hz < rate / 2.0; ++h) {
        const double hz = h * expected_hz;
        x.clear();
        const std::complex<double> turn = std::polar(1.0, -2 * M_PI * hz / rate);
        std::complex<double> phasor = std::polar(1.0, -2 * M_PI * hz * double(from) / rate);
        for (std::size_t i = from; i < to; ++i) {
            x.push_back(double(samples[i]) * phasor);
            phasor *= turn;
            if ((i & 1023) == 0)
                phasor /= std::abs(phasor); // rounding would otherwise drift its length
        }
        moving_mean(x, span);
        moving_mean(x, span);
        // The phase travelled over the held part is exact under vibrato: its
        // total is the time-mean frequency offset, whatever happens in between.
        double phase = 0, power = 0;
        std::size_t steps = 0;
        for (std::size_t i = step; i < x.size(); i += step, ++steps)
            phase += std::arg(x[i] * std::conj(x[i - step]));
        for (const auto &v : x)
            power += std::norm(v);
        const double offset_hz = phase * rate / (2 * M_PI * double(step) * double(steps));
        result.partials.push_back(
            {h, 1200 * std::log2((hz + offset_hz) / hz), 10 * std::log10(std::max(power / double(x.size()), 1e-30))});
    }

    double strongest = -1e9;
    for (const auto &p : result.partials)
        strongest = std::max(strongest, p.level_db);
    std::vector<double> audible, main;
    for (const auto &p : result.partials) {
        if (p.level_db >= strongest - 25)
            audible.push_back(p.cents);
        if (p.level_db >= strongest - 12)
            main.push_back(p.cents);
    }
    std::sort(audible.begin(), audible.end());
    const std::size_t n = audible.size();
    result.cents = n % 2 ? audible[n / 2] : 0.5 * (audible[n / 2 - 1] + audible[n / 2]);
    const auto [low, high] = std::minmax_element(main.begin(), main.end());
    result.spread = *high - *low;
    return result;
}
