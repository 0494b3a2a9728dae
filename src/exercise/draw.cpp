#include "exercise/draw.h"

#include "exercise/catalogue.h"
#include "exercise/clock.h"

namespace {

// An answer draws its next note in two stages: the draw stage reads the
// answer's clock reading; while the key drawn equals the previous question's,
// each pass of the re-draw loop reads the clock again.
enum class Stage { Draw = 0, Pass = 1 };

// Three notes: the letter for units 1 to 9 runs through this cycle (1, 4 and 7
// draw Sol; 2, 5 and 8 La; 3, 6 and 9 Ré). Two notes: even units La, odd Ré.
constexpr char three_note_cycle[] = {'g', 'a', 'd'};

// A worked example. Type 6, the La button, clock reading "10:23:47": units 7
// gives three_note_cycle[(7 - 1) % 3] = 'g', tens 4 gives the La handler's
// octaves in the catalogue, "111222"[4] = '2',
// so the key drawn is g2. Were the previous question g2, the clock is read again,
// say "10:23:48": units 8 gives 'a' and, the pass octave being by_tens, tens 4
// gives '2' again: a2.

int digit(QChar c)
{
    return c.digitValue();
}

QString letter(Notes notes, const DrawRule &rule, Stage stage, QChar units)
{
    const int u = digit(units);
    if (notes == Notes::LaRe)
        return u % 2 == 0 ? QStringLiteral("a") : QStringLiteral("d");
    if (u == 0)
        return QString(QChar(rule.zero_letter[int(stage)]));
    return QString(QChar(three_note_cycle[(u - 1) % 3]));
}

QString octave(const DrawRule &rule, QChar tens)
{
    return QString(QChar(rule.octave_by_tens[digit(tens)]));
}

// The exercise of the type, where it asks notes and the digit is one of 0 to highest.
const ExerciseRow *drawing(int type, QChar digit_char, int highest)
{
    const ExerciseRow *exercise = exercise_of_type(type);
    const int d = digit(digit_char);
    return exercise && exercise->notes != Notes::None && d >= 0 && d <= highest ? exercise : nullptr;
}

} // namespace

QString answer_letter(Answer answer)
{
    static const char *letters[] = {"a", "d", "g"};
    return QString::fromLatin1(letters[int(answer)]);
}

std::optional<SoundKey> first_note(int type, QChar tens)
{
    const ExerciseRow *exercise = drawing(type, tens, 5);
    if (!exercise)
        return std::nullopt;
    const QString key = QString::fromLatin1(exercise->first_notes[digit(tens)]);
    return SoundKey{key.left(1), key.mid(1)};
}

std::optional<SoundKey> next_note(int type, Answer answer, QChar units, QChar tens, const QString &previous_sound,
                                  const std::function<QString()> &read_time_text)
{
    const ExerciseRow *exercise = drawing(type, units, 9);
    if (!exercise || !drawing(type, tens, 5))
        return std::nullopt;
    const DrawRule &rule = exercise->draws[std::size_t(answer)];
    if (!rule.octave_by_tens)
        return std::nullopt;

    SoundKey key{letter(exercise->notes, rule, Stage::Draw, units), octave(rule, tens)};
    while (key.sound() == previous_sound) {
        const QString reading = read_time_text();
        key.note = letter(exercise->notes, rule, Stage::Pass, units_digit(reading));
        switch (rule.pass_octave.kind) {
        case PassOctave::Unchanged:
            break;
        case PassOctave::ByTens:
            key.octave = octave(rule, tens_digit(reading));
            break;
        case PassOctave::Fixed:
            key.octave = QString(QChar(rule.pass_octave.digit));
            break;
        }
    }
    return key;
}
