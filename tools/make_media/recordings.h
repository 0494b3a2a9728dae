#pragma once

#include <QString>

#include <vector>

// One recording to make: its sound key, the MIDI note it sounds and the General
// MIDI program (0-based) of the bowed string that plays it.
struct NoteSpec {
    const char *key;
    int midi;
    int program;
};

// The nineteen recordings: the note recordings a1-a5, d1-d5, g1-g5 and the
// reference recordings c4, e4, f4, b4 (a4, d4 and g4 serve as both).
const std::vector<NoteSpec> &recording_specs();

// Equal temperament from A4 = 440 Hz.
double equal_tempered_hz(int midi);

// The time-mean fundamental of a mono signal's held part, searched within a
// semitone of the expected frequency so a weak fundamental cannot fool it.
double mean_fundamental(const std::vector<float> &samples, int rate, double expected_hz);

struct RecordingReport {
    QString key;
    QString instrument;
    double cents_error;
    double rms_dbfs;
    double peak_dbfs;
};

// Renders every recording with the soundfont into the folder as "<key>.wav":
// 16-bit PCM, 44.1 kHz, mono, pitch corrected, all at one loudness.
std::vector<RecordingReport> write_recordings(const QString &soundfont, const QString &folder);
