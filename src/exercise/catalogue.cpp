/*
 * Holds the exercises as one constant table and answers look-ups in it by type. The short rule
 * names above the table are the building blocks of its draw columns. Callers get a span or pointer
 * into static storage, so a row stays valid for the whole run and nobody frees it.
 */
#include "exercise/catalogue.h"

#include <algorithm>

namespace {

constexpr PassRule unchanged{PassOctave::Unchanged, 0};
// With "112345", tens digit 3 picks index 3 and so octave '3'. The digit 0 here is filler, since
// only Fixed reads it.
constexpr PassRule by_tens{PassOctave::ByTens, 0};
constexpr PassRule fixed(char octave)
{
    return {PassOctave::Fixed, octave};
}
// The null octave string is what marks the absence of a draw; the other two values only fill the
// aggregate.
constexpr DrawRule no_draw{nullptr, unchanged, {}};

// clang-format off
constexpr ExerciseRow catalogue[] = {
    {1, "SpeedButton1",  Notes::None,    "intro.bmp",   "intro.rtf",   {},
     {no_draw, no_draw, no_draw}},
    {2, "SpeedButton2",  Notes::LaRe,    "lare.bmp",    "lare.rtf",    {"d1", "d1", "a1", "d1", "a2", "d2"},
     {{"111122", unchanged, {}},           {"111122", unchanged, {}},           no_draw}},
    {3, "SpeedButton3",  Notes::LaRe,    "lare.bmp",    "lare.rtf",    {"d1", "d1", "a3", "d3", "a3", "d3"},
     {{"113333", fixed('1'), {}},          {"113333", fixed('1'), {}},          no_draw}},
    {4, "SpeedButton4",  Notes::LaRe,    "lare.bmp",    "lare.rtf",    {"d1", "d1", "a1", "d2", "a2", "d1"},
     {{"515225", fixed('2'), {}},          {"515225", fixed('2'), {}},          no_draw}},
    {5, "SpeedButton5",  Notes::LaRe,    "lare.bmp",    "lare.rtf",    {"d1", "d1", "a2", "d3", "a4", "d5"},
     {{"112345", by_tens, {}},             {"112345", by_tens, {}},             no_draw}},
    {6, "SB_jouer1",     Notes::LaReSol, "laresol.bmp", "laresol.rtf", {"a1", "g1", "d1", "a1", "g2", "d2"},
     {{"111222", by_tens, {'d', 'g'}},     {"111122", unchanged, {'a', 'g'}},   {"111122", unchanged, {'g', 'd'}}}},
    {7, "SpeedButton11", Notes::LaReSol, "laresol.bmp", "laresol.rtf", {"a1", "g1", "d3", "a3", "g3", "d3"},
     {{"113333", fixed('1'), {'a', 'd'}},  {"113333", fixed('1'), {'a', 'd'}},  {"113333", fixed('1'), {'a', 'd'}}}},
    {8, "SpeedButton6",  Notes::LaReSol, "laresol.bmp", "laresol.rtf", {"g1", "g1", "d1", "a2", "g2", "d1"},
     {{"515225", fixed('2'), {'g', 'a'}},  {"512225", fixed('2'), {'a', 'd'}},  {"515225", fixed('2'), {'d', 'a'}}}},
    {9, "SpeedButton7",  Notes::LaReSol, "laresol.bmp", "laresol.rtf", {"g1", "a1", "g2", "d3", "a4", "g5"},
     {{"112345", by_tens, {'a', 'g'}},     {"112345", by_tens, {'a', 'g'}},     {"112345", by_tens, {'a', 'g'}}}},
};
// clang-format on

} // namespace

std::span<const ExerciseRow> exercises()
{
    return catalogue;
}

const ExerciseRow *exercise_of_type(int type)
{
    // A linear search, so if two rows shared a type the first would win.
    const auto *row =
        std::find_if(std::begin(catalogue), std::end(catalogue), [&](const ExerciseRow &e) { return e.type == type; });
    // The end pointer is no row and must not be dereferenced, hence nullptr.
    return row == std::end(catalogue) ? nullptr : row;
}

char menu_key(const ExerciseRow &exercise)
{
    // Type 3 gives '3'. Without the upper bound, type 10 would give ':', the character after '9'.
    // The 0 tests as false, which lets the menu skip assigning a key.
    return exercise.type >= 1 && exercise.type <= 9 ? char('0' + exercise.type) : 0;
}
