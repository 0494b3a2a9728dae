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

enum Stage { draw_stage, pass };

// What a pass of the re-draw loop does to the octave.
constexpr char unchanged = '=';
constexpr char by_tens = 'T'; // the pass's tens digit through the draw-stage octaves

struct HandlerTables {
    const char *octave_by_tens; // the draw-stage octave for tens "0" to "5"; nullptr: no draw
    char pass_octave;           // unchanged, by_tens or a fixed digit
    char zero_letter[2];        // types 6 to 9: the letter for units "0", by stage
};

// By type (2 to 9), then by handler: La, Ré, Sol.
constexpr std::array<std::array<HandlerTables, 3>, 8> next_tables = {{
    {{{"111122", unchanged, {}}, {"111122", unchanged, {}}, {nullptr, 0, {}}}},       // 2
    {{{"113333", '1', {}}, {"113333", '1', {}}, {nullptr, 0, {}}}},                   // 3
    {{{"515225", '2', {}}, {"515225", '2', {}}, {nullptr, 0, {}}}},                   // 4
    {{{"112345", by_tens, {}}, {"112345", by_tens, {}}, {nullptr, 0, {}}}},           // 5
    {{{"111222", by_tens, {'d', 'g'}}, {"111122", unchanged, {'a', 'g'}}, {"111122", unchanged, {'g', 'd'}}}}, // 6
    {{{"113333", '1', {'a', 'd'}}, {"113333", '1', {'a', 'd'}}, {"113333", '1', {'a', 'd'}}}},                 // 7
    {{{"515225", '2', {'g', 'a'}}, {"512225", '2', {'a', 'd'}}, {"515225", '2', {'d', 'a'}}}},                 // 8
    {{{"112345", by_tens, {'a', 'g'}}, {"112345", by_tens, {'a', 'g'}}, {"112345", by_tens, {'a', 'g'}}}},     // 9
}};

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
        return QString(QChar(tables.zero_letter[stage]));
    return QString(QChar("gad"[(u - 1) % 3]));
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

SoundKey first_note(int type, QChar tens)
{
    if (!valid(type, tens, 5))
        return {};
    const QString key = QString::fromLatin1(first_notes[std::size_t(type - 2)][std::size_t(digit(tens))]);
    return {key.left(1), key.mid(1)};
}

std::optional<SoundKey> next_note(int type, Answer answer, QChar units, QChar tens, const QString &previous_sound,
                                  const std::function<QString()> &read_time_text)
{
    if (!valid(type, units, 9) || !valid(type, tens, 5))
        return std::nullopt;
    const HandlerTables &tables = next_tables[std::size_t(type - 2)][std::size_t(answer)];
    if (!tables.octave_by_tens)
        return std::nullopt;

    SoundKey key{letter(type, tables, draw_stage, units), octave(tables, tens)};
    while (key.sound() == previous_sound) {
        const QString reading = read_time_text();
        key.note = letter(type, tables, pass, units_digit(reading));
        if (tables.pass_octave == by_tens)
            key.octave = octave(tables, tens_digit(reading));
        else if (tables.pass_octave != unchanged)
            key.octave = QString(QChar(tables.pass_octave));
    }
    return key;
}
