#pragma once

#include <vector>

// How a recording's harmonic series sits against equal temperament. A sample
// can be layered from sources tuned apart, so one partial in tune says nothing
// of the others: every partial is measured on its own.
struct SeriesPitch {
    struct Partial {
        int number;
        double cents; // its time-mean frequency against number * expected
        double level_db;
    };
    std::vector<Partial> partials;
    double cents = 0;  // median over the partials within 25 dB of the strongest
    double spread = 0; // largest disagreement among those within 12 dB
};

// The held part of a mono signal, [from_s, to_s) in seconds, measured on the
// partials 1 to 8 of the expected fundamental that lie below Nyquist.
SeriesPitch series_pitch(const std::vector<float> &samples, int rate, double expected_hz, double from_s, double to_s);
