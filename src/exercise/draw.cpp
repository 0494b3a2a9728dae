#include "exercise/draw.h"

#include "exercise/clock.h"

#include <array>

namespace {

// Sound key drawn at exercise start: by type (2 to 9), by the tens digit.
constexpr std::array<std::array<const char *, 6>, 8> first_notes = {{
    {"d1", "d1", "a1", "d1", "a2", "d2"}, // 2
    {"d1", "d1", "a3", "d3", "a3", "d3"}, // 3
    {"d1", "d1", "a1", "d2", "a2", "d1"}, // 4
    {"d1", "d1", "a2", "d3", "a4", "d5"}, // 5
    {"a1", "g1", "d1", "a1", "g2", "d2"}, // 6
    {"a1", "g1", "d3", "a3", "g3", "d3"}, // 7
    {"g1", "g1", "d1", "a2", "g2", "d1"}, // 8
    {"g1", "a1", "g2", "d3", "a4", "g5"}, // 9
}};

// An answer draws its next note in two stages: the draw stage reads the
// answer's clock reading; while the key drawn equals the previous question's,
// each pass of the re-draw loop reads the clock again.
enum class Stage { Draw = 0, Pass = 1 };

// What a pass does to the octave: keep the draw stage's, draw it again from the
// pass's tens digit, or set a fixed one.
enum class PassOctave { Unchanged, ByTens, Fixed };

struct PassRule {
    PassOctave kind;
    char digit; // the octave, for Fixed
};

constexpr PassRule unchanged{PassOctave::Unchanged, 0};
constexpr PassRule by_tens{PassOctave::ByTens, 0};
constexpr PassRule fixed(char octave)
{
    return {PassOctave::Fixed, octave};
}

struct HandlerTables {
    const char *octave_by_tens; // the draw-stage octave for tens "0" to "5"; nullptr: no draw
    PassRule pass_octave;
    char zero_letter[2]; // types 6 to 9: the letter for units "0", by stage
};

// By type (2 to 9), then by handler: La, Ré, Sol.
constexpr HandlerTables no_draw{nullptr, unchanged, {}};
constexpr std::array<std::array<HandlerTables, 3>, 8> next_tables = {{
    {{{"111122", unchanged, {}}, {"111122", unchanged, {}}, no_draw}},                                              // 2
    {{{"113333", fixed('1'), {}}, {"113333", fixed('1'), {}}, no_draw}},                                            // 3
    {{{"515225", fixed('2'), {}}, {"515225", fixed('2'), {}}, no_draw}},                                            // 4
    {{{"112345", by_tens, {}}, {"112345", by_tens, {}}, no_draw}},                                                  // 5
    {{{"111222", by_tens, {'d', 'g'}}, {"111122", unchanged, {'a', 'g'}}, {"111122", unchanged, {'g', 'd'}}}},      // 6
    {{{"113333", fixed('1'), {'a', 'd'}}, {"113333", fixed('1'), {'a', 'd'}}, {"113333", fixed('1'), {'a', 'd'}}}}, // 7
    {{{"515225", fixed('2'), {'g', 'a'}}, {"512225", fixed('2'), {'a', 'd'}}, {"515225", fixed('2'), {'d', 'a'}}}}, // 8
    {{{"112345", by_tens, {'a', 'g'}}, {"112345", by_tens, {'a', 'g'}}, {"112345", by_tens, {'a', 'g'}}}},          // 9
}};

// Types 6 to 9: the letter for units 1 to 9 runs through this cycle (1, 4 and 7
// draw Sol; 2, 5 and 8 La; 3, 6 and 9 Ré). Types 2 to 5: even units La, odd Ré.
constexpr char three_note_cycle[] = {'g', 'a', 'd'};

// A worked example. Type 6, the La button, clock reading "10:23:47": units 7
// gives three_note_cycle[(7 - 1) % 3] = 'g', tens 4 gives "111222"[4] = '2',
// so the key drawn is g2. Were the previous question g2, the clock is read again,
// say "10:23:48": units 8 gives 'a' and, the pass octave being by_tens, tens 4
// gives '2' again: a2.

int digit(QChar c)
{
    return c.digitValue();
}

QString letter(int type, const HandlerTables &tables, Stage stage, QChar units)
{
    const int u = digit(units);
    if (type <= 5)
        return u % 2 == 0 ? QStringLiteral("a") : QStringLiteral("d");
    if (u == 0)
        return QString(QChar(tables.zero_letter[int(stage)]));
    return QString(QChar(three_note_cycle[(u - 1) % 3]));
}

QString octave(const HandlerTables &tables, QChar tens)
{
    return QString(QChar(tables.octave_by_tens[digit(tens)]));
}

bool valid(int type, QChar digit_char, int highest)
{
    const int d = digit(digit_char);
    return type >= 2 && type <= 9 && d >= 0 && d <= highest;
}

} // namespace

QString answer_letter(Answer answer)
{
    static const char *letters[] = {"a", "d", "g"};
    return QString::fromLatin1(letters[int(answer)]);
}

std::optional<SoundKey> first_note(int type, QChar tens)
{
    if (!valid(type, tens, 5))
        return std::nullopt;
    const QString key = QString::fromLatin1(first_notes[std::size_t(type - 2)][std::size_t(digit(tens))]);
    return SoundKey{key.left(1), key.mid(1)};
}

std::optional<SoundKey> next_note(int type, Answer answer, QChar units, QChar tens, const QString &previous_sound,
                                  const std::function<QString()> &read_time_text)
{
    if (!valid(type, units, 9) || !valid(type, tens, 5))
        return std::nullopt;
    const HandlerTables &tables = next_tables[std::size_t(type - 2)][std::size_t(answer)];
    if (!tables.octave_by_tens)
        return std::nullopt;

    SoundKey key{letter(type, tables, Stage::Draw, units), octave(tables, tens)};
    while (key.sound() == previous_sound) {
        const QString reading = read_time_text();
        key.note = letter(type, tables, Stage::Pass, units_digit(reading));
        switch (tables.pass_octave.kind) {
        case PassOctave::Unchanged:
            break;
        case PassOctave::ByTens:
            key.octave = octave(tables, tens_digit(reading));
            break;
        case PassOctave::Fixed:
            key.octave = QString(QChar(tables.pass_octave.digit));
            break;
        }
    }
    return key;
}
