#pragma once

#include <vector>

// The signal high-passed at cutoff_hz, forward then backward through a
// fourth-order Butterworth: no phase shift, so the attack keeps its shape.
std::vector<float> high_passed(const std::vector<float> &samples, int rate, double cutoff_hz);

// How far the energy below below_hz lies under the whole signal's over the
// first seconds, in dB (negative: quieter).
double low_energy_db(const std::vector<float> &samples, int rate, double below_hz, double seconds);
