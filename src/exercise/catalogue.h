#pragma once

#include <span>

// The exercises the menu opens, one row each, read by both windows, the draws
// and the tests: a new exercise is one row here, its button in the menu's
// layout and its media.

// What a pass of the re-draw loop does to the octave: keep the draw stage's,
// draw it again from the pass's tens digit, or set a fixed one.
enum class PassOctave { Unchanged, ByTens, Fixed };

struct PassRule {
    PassOctave kind;
    char digit; // the octave, for Fixed
};

// The next-note draw of one answer handler.
struct DrawRule {
    const char *octave_by_tens; // the draw-stage octave for tens "0" to "5"; nullptr: no draw
    PassRule pass_octave;
    char zero_letter[2]; // three notes: the letter for units "0", by stage (draw, pass)
};

// The notes an exercise asks: none (the method's explanation), La and Ré, or
// La, Ré and Sol.
enum class Notes { None, LaRe, LaReSol };

struct ExerciseRow {
    int type;                   // `exercise_type` while it runs
    const char *button;         // the menu's button that opens it, by name
    Notes notes;                //
    const char *illustration;   // the exercise window's picture and text
    const char *text;           //
    const char *first_notes[6]; // the first sound key, by the clock's tens digit
    DrawRule draws[3];          // the next-note draw of the La, Ré and Sol handlers
};

std::span<const ExerciseRow> exercises();
// The row of a type; nullptr for a type no exercise has.
const ExerciseRow *exercise_of_type(int type);
// The key that opens the exercise from the menu: the digit of its type, for
// types 1 to 9; 0 for a type that has no digit of its own.
char menu_key(const ExerciseRow &exercise);
