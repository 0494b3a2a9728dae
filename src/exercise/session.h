#pragma once

#include <QString>

// The values of the exercise chosen, shared by the menu that chooses it and
// the window that runs it, named as the program has always named them.
struct ExerciseSession {
    qint32 exercise_type = 0; // the chosen exercise's type in the catalogue (exercise/catalogue.h)
    QString current_note;     // "a", "d" or "g"
    QString current_octave;   // "1" to "5"
    QString current_sound;    // current_note followed by current_octave
    qint32 attempt_count = 0; // answers given in this exercise
    qint32 correct_count = 0; // right answers in this exercise
};
