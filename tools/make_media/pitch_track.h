#pragma once

#include <vector>

// A note's pitch from moment to moment, in cents against expected_hz, one value
// per sample: the frequency of the strongest of its first eight partials. The
// weaker ones wander further, and each its own way, as they sweep the body's
// resonances under vibrato. Where the note is too quiet to follow (before the
// attack, late in the release) the nearest value followed is held.
std::vector<double> pitch_track(const std::vector<float> &samples, int rate, double expected_hz);

// How far a track wanders over [from_s, to_s): smoothed over 20 ms, the
// distance from its 10th to its 90th percentile, in cents.
double pitch_swing(const std::vector<double> &track, int rate, double from_s, double to_s);

// The signal read along a time warp that scales its pitch deviation from
// expected_hz by keep (0: every instant at the expected pitch, 1: unchanged).
// One warp moves every partial alike, so the timbre and the amplitude's
// shimmer stay. The length stays the same.
std::vector<float> pitch_warped(const std::vector<float> &samples, int rate, double expected_hz, double keep);

// The signal read at positions (in input samples, fractional), with a
// windowed-sinc kernel; silence outside the input.
std::vector<float> read_at(const std::vector<float> &samples, const std::vector<double> &positions);

// The signal with each partial of expected_hz (up to 10 kHz) kept at its own
// level but its phase held to its slow course: what wobbles faster than about
// 2 Hz, as vibrato does through the body's resonances, is taken out. For a note
// whose strongest partial is already steady: an open string's partials are
// locked to one another.
std::vector<float> partials_locked(const std::vector<float> &samples, int rate, double expected_hz);
