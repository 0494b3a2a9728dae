#pragma once

// The one format every output takes: the recordings' own, 44.1 kHz 16-bit
// mono. Files in other formats are converted to it once, when they open.
struct OutputFormat {
    int rate = 44100; // frames a second
    int channels = 1;
    int sample_bytes = 2; // signed, in the machine's byte order
};

inline constexpr OutputFormat output_format{};
