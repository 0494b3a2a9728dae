/*
 * Measures and removes low-frequency energy with Butterworth filters built from biquad sections.
 * Both public functions go through one helper, which filters a double-precision copy in
 * alternating directions, so the caller's samples stay untouched.
 */
#include "onset.h"

#include <algorithm>
#include <cmath>

namespace {

struct Biquad {
    double b0, b1, b2, a1, a2;

    void run(std::vector<double> &x) const
    {
        // Each run starts from zero state, as if silence came before the first sample.
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (double &v : x) {
            const double y = b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = v;
            y2 = y1;
            y1 = y;
            v = y;
        }
    }
};

// A fourth-order Butterworth is two second-order sections of these Qs.
constexpr double butterworth_q[] = {0.54119610, 1.30656296};

Biquad section(int rate, double hz, double q, bool high)
{
    const double w = 2 * M_PI * hz / rate, alpha = std::sin(w) / (2 * q), c = std::cos(w);
    const double a0 = 1 + alpha;
    const double b0 = high ? (1 + c) / 2 : (1 - c) / 2, b1 = high ? -(1 + c) : 1 - c;
    // Dividing by a0 lets run() leave that coefficient out; b2 equals b0 in both responses.
    return {b0 / a0, b1 / a0, b0 / a0, -2 * c / a0, (1 - alpha) / a0};
}

std::vector<float> filtered(const std::vector<float> &samples, int rate, double hz, bool high, int passes = 1)
{
    std::vector<double> x(samples.begin(), samples.end());
    for (int direction = 0; direction < 2 * passes; ++direction) {
        for (double q : butterworth_q)
            section(rate, hz, q, high).run(x);
        // Reversing after each run makes the next one cancel its phase shift; the even number of
        // runs also restores time order. One pass runs twice, so the cutoff itself falls 2 x 3 = 6
        // dB.
        std::reverse(x.begin(), x.end());
    }
    return {x.begin(), x.end()};
}

} // namespace

std::vector<float> high_passed(const std::vector<float> &samples, int rate, double cutoff_hz)
{
    return filtered(samples, rate, cutoff_hz, true);
}

double low_energy_db(const std::vector<float> &samples, int rate, double below_hz, double seconds)
{
    // Steep enough that the fundamental adds nothing: at 1/0.6 of the edge it
    // comes out some 70 dB down.
    const std::vector<float> low = filtered(samples, rate, below_hz, false, 4);
    const std::size_t n = std::min(samples.size(), std::size_t(seconds * rate));
    double all = 0, under = 0;
    for (std::size_t i = 0; i < n; ++i) {
        all += double(samples[i]) * samples[i];
        under += double(low[i]) * low[i];
    }
    // The floors keep silence finite: both sums zero gives 0 dB, while under = 1 against all = 100
    // gives -20 dB.
    return 10 * std::log10(std::max(under, 1e-30) / std::max(all, 1e-30));
}
