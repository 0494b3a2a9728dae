#pragma once

#include <QString>

#include <vector>

// One recording to make: its sound key, the MIDI note it sounds, the General
// MIDI program (0-based) of the bowed string that plays it, and whether that
// instrument plays it on an open string, which cannot carry vibrato.
struct NoteSpec {
    const char *key;
    int midi;
    int program;
    bool open_string;
};

// The nineteen recordings: the note recordings a1-a5, d1-d5, g1-g5 and the
// reference recordings c4, e4, f4, b4 (a4, d4 and g4 serve as both).
const std::vector<NoteSpec> &recording_specs();

// What was made, as measured on the file written.
struct RecordingReport {
    QString key;
    QString instrument;
    int bank;
    int source_key;        // the soundfont key rendered, bent to the note
    double cents;          // series pitch against equal temperament
    double spread;         // partial spread, cents
    double swing_rendered; // pitch swing over the held part, cents, as rendered
    double swing;          // and as written
    double onset_low_db;   // energy below the note over its first 250 ms
    double rms_dbfs;       // held loudness
    double peak_dbfs;
};

// Renders every recording with the soundfont into the folder as "<key>.wav":
// 16-bit PCM, 44.1 kHz, mono, pitch corrected, open strings held steady, all
// at one loudness. Each is also written as rendered, before its pitch was
// steadied and its onset cleaned, into rendered_folder, for the report.
std::vector<RecordingReport> write_recordings(const QString &soundfont, const QString &folder,
                                              const QString &rendered_folder);

// The reports as a Markdown table.
QString report_table(const std::vector<RecordingReport> &reports);
