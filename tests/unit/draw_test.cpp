/*
 * Checks how a clock reading is written as text and how its last two digits choose the notes of an
 * exercise. The first note comes from the tens digit; the next one comes from both digits and,
 * when it repeats the previous key, from further clock readings until it differs. Scripted clocks
 * stand in for the real time, so each draw can be repeated and its waiting measured. Worked cases
 * and reachable keys are tested first; then tables written out by hand, with a small second
 * implementation of the rules, are compared with the program cell by cell, including how often it
 * reads the clock.
 */
#include "exercise/catalogue.h"
#include "exercise/clock.h"
#include "exercise/draw.h"
#include "support.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// A clock that reads the same second a few times, then moves on by one.
struct ScriptedClock {
    explicit ScriptedClock(int second) : second(second) {}
    QString read()
    {
        // The fifth reading moves the second on and is itself the first reading of the new one,
        // hence the reset to 1. Started at 37, the clock gives 37 four times, then 38. Past 59 the
        // time carries into the minutes while `second` keeps counting, so waits can be found by
        // subtraction.
        if (++reads_this_second > reads_per_second) {
            ++second;
            reads_this_second = 1;
        }
        return time_text(QTime(10, 0, 0).addSecs(second), "HH:mm");
    }
    int second;
    int reads_this_second = 0;
    int reads_per_second = 4;
};

QChar units(int second)
{
    return QChar('0' + second % 10);
}
// The remainder is taken before the division, so 75 counts as second 15 and gives "1".
QChar tens(int second)
{
    return QChar('0' + second % 60 / 10);
}

struct Draw {
    QString key;
    int last_second; // the second of the last clock reading
};

// The digits and the clock start on the same second, so the first re-draws see the digits that
// gave the repeat. A draw that needs no reading ends in the second it began; one that gives no
// note has an empty key.
Draw draw(int type, Answer answer, int second, const QString &previous)
{
    ScriptedClock clock(second);
    const auto key = next_note(type, answer, units(second), tens(second), previous, [&] { return clock.read(); });
    return {key ? key->sound() : QString(), clock.second};
}

std::set<QString> keys(std::initializer_list<const char *> list)
{
    std::set<QString> s;
    for (const char *k : list)
        s.insert(k);
    return s;
}

// Every key a next-note draw can give, by type; the set is the same for each handler of a type.
// Types 2 to 5 use only a and d, and types 6 to 9 add g. The test below also takes its previous
// keys from here.
const std::map<int, std::set<QString>> next_keys = {
    {2, keys({"a1", "a2", "d1", "d2"})},
    {3, keys({"a1", "a3", "d1", "d3"})},
    {4, keys({"a1", "a2", "a5", "d1", "d2", "d5"})},
    {5, keys({"a1", "a2", "a3", "a4", "a5", "d1", "d2", "d3", "d4", "d5"})},
    {6, keys({"a1", "a2", "d1", "d2", "g1", "g2"})},
    {7, keys({"a1", "a3", "d1", "d3", "g1", "g3"})},
    {8, keys({"a1", "a2", "a5", "d1", "d2", "d5", "g1", "g2", "g5"})},
    {9, keys({"a1", "a2", "a3", "a4", "a5", "d1", "d2", "d3", "d4", "d5", "g1", "g2", "g3", "g4", "g5"})},
};

} // namespace

TEST(TimeText, HoursSeparatorTwoDigitMinutesAndSecondsNoMarker)
{
    const QTime t(9, 5, 7);
    EXPECT_EQ(time_text(t, "HH:mm"), "09:05:07");
    EXPECT_EQ(time_text(t, "H:mm"), "9:05:07");
    // An unquoted AP switches to the 12-hour clock, yet the marker itself is left out of the
    // result. Midnight is then hour 12, as the next line shows.
    EXPECT_EQ(time_text(QTime(21, 5, 7), "h:mm AP"), "9:05:07");
    EXPECT_EQ(time_text(QTime(0, 0, 59), "hh:mm ap"), "12:00:59");
    // The text between hours and minutes is used again before the seconds, which the format does
    // not mention.
    EXPECT_EQ(time_text(t, "HH.mm"), "09.05.07");
    // Quoted text in a format is its literal text, not the quotes.
    EXPECT_EQ(time_text(t, "HH 'h' mm"), "09 h 05 h 07");
    EXPECT_EQ(time_text(t, "HH'h'mm"), "09h05h07");
    EXPECT_EQ(time_text(t, "H''mm"), "9'05'07");
    EXPECT_EQ(time_text(QTime(21, 5, 7), "HH 'am' mm"), "21 am 05 am 07"); // a quoted "am" is no marker
    EXPECT_EQ(time_text(QTime(21, 5, 7), "hh:mm 'Uhr' AP"), "09:05:07");
    EXPECT_EQ(units_digit("09:05:37"), QChar('7'));
    EXPECT_EQ(tens_digit("09:05:37"), QChar('3'));
}

TEST(FirstNote, EachTypeStartsOnlyOnItsKeys)
{
    // The distinct keys of each type's row in first_note_table: type 3 has d1, d1, a3, d3, a3, d3,
    // which leaves three. A first note may reach fewer keys than the next ones: a1 is missing here
    // for type 3 but is in next_keys.
    const std::map<int, std::set<QString>> expected = {
        {2, keys({"a1", "a2", "d1", "d2"})},       {3, keys({"a3", "d1", "d3"})},
        {4, keys({"a1", "a2", "d1", "d2"})},       {5, keys({"a2", "a4", "d1", "d3", "d5"})},
        {6, keys({"a1", "d1", "d2", "g1", "g2"})}, {7, keys({"a1", "a3", "d3", "g1", "g3"})},
        {8, keys({"a2", "d1", "g1", "g2"})},       {9, keys({"a1", "a4", "d3", "g1", "g2", "g5"})},
    };
    for (const auto &[type, set] : expected) {
        std::set<QString> got;
        for (char t = '0'; t <= '5'; ++t)
            got.insert(first_note(type, QChar(t))->sound());
        EXPECT_EQ(got, set) << "type " << type;
        EXPECT_EQ(first_note(type, QChar('1'))->octave, "1"); // tens "1" is octave 1 everywhere
    }
    EXPECT_FALSE(first_note(1, QChar('0'))) << "the explanation page draws no note";
    // Seconds have no tens digit above 5, so a "6" must give no note.
    EXPECT_FALSE(first_note(2, QChar('6')));
    EXPECT_EQ(first_note(5, QChar('5'))->sound(), "d5");
    EXPECT_EQ(first_note(9, QChar('5'))->sound(), "g5");
}

TEST(NextNote, TheWorkedCases)
{
    // clang-format off
    const struct {
        int type;
        Answer answer;
        int second;
        const char *previous;
        const char *key;
        int ends_at; // the second in which the draw ended
    } cases[] = {
        {2, Answer::La, 37, "d1", "a1", 38},
        {3, Answer::La, 24, "a3", "a1", 24},
        {4, Answer::Re, 5, "a1", "d5", 5},
        {4, Answer::Re, 5, "d5", "d2", 5},
        {5, Answer::La, 51, "d5", "a5", 52},
        {6, Answer::La, 20, "a5", "d1", 20},
        {6, Answer::Re, 20, "a5", "a1", 20},
        {6, Answer::Sol, 20, "a5", "g1", 20},
        {6, Answer::La, 29, "d1", "g2", 30},
        {6, Answer::Re, 29, "d1", "g1", 30},
        {7, Answer::La, 9, "d1", "g1", 11},
        {7, Answer::Re, 9, "d1", "g1", 11},
        {7, Answer::Sol, 9, "d1", "g1", 11},
        {8, Answer::Re, 29, "d2", "g2", 31},
        {6, Answer::Sol, 9, "d1", "g1", 11},
    };
    // clang-format on
    for (const auto &c : cases) {
        // In the first case second 37 gives d1, which repeats the previous key. The four readings
        // of 37 give d1 again, and 38 gives a1. For type 7, La, at 9, the readings of 9 and of 10
        // all give d1, so g1 comes only at 11. For type 4 at 5 the pass changes the octave from 5
        // to 2, so the first reading is enough and the second does not change.
        const Draw d = draw(c.type, c.answer, c.second, c.previous);
        EXPECT_EQ(d.key, c.key) << "type " << c.type << " second " << c.second;
        EXPECT_EQ(d.last_second, c.ends_at) << "type " << c.type << " second " << c.second;
    }
}

TEST(NextNote, EveryTypeGivesItsKeysNeverTheSameTwiceAndWaitsNoLongerThanItsBound)
{
    // The longest wait of the re-draw loop, in seconds, by type: La, Ré, Sol.
    const std::map<int, std::array<int, 3>> bound = {
        {2, {1, 1, 0}}, {3, {1, 1, 0}}, {4, {1, 1, 0}}, {5, {1, 1, 0}},
        {6, {1, 1, 2}}, {7, {2, 2, 2}}, {8, {1, 2, 1}}, {9, {1, 1, 1}},
    };
    for (const auto &[type, set] : next_keys) {
        for (Answer answer : {Answer::La, Answer::Re, Answer::Sol}) {
            // Types 2 to 5 have no Sol handler and must give no note, so the third bound of those
            // types is never looked up.
            if (answer == Answer::Sol && type < 6) {
                EXPECT_FALSE(next_note(type, answer, '1', '1', "a1", [] { return QString("10:00:11"); }));
                continue;
            }
            std::set<QString> got;
            int longest = 0;
            for (const QString &previous : set) {
                for (int second = 0; second < 60; ++second) {
                    const Draw d = draw(type, answer, second, previous);
                    EXPECT_NE(d.key, previous);
                    got.insert(d.key);
                    longest = std::max(longest, d.last_second - second);
                }
            }
            // Equality checks both directions: no key outside the set appears, and each key in it
            // is reached from some previous key and second.
            EXPECT_EQ(got, set) << "type " << type << " handler " << int(answer);
            // The handler's value is the index into the bounds, so Answer must keep the order La,
            // Ré, Sol, counted from 0.
            EXPECT_LE(longest, bound.at(type)[std::size_t(answer)]) << "type " << type << " handler " << int(answer);
        }
    }
}

namespace {

// The draw tables as the rules of the game give them, cell by cell.
// First note: by type 2 to 9, the keys for the tens digits "0" to "5".
// clang-format off
const char *const first_note_table[8][6] = {
    {"d1", "d1", "a1", "d1", "a2", "d2"}, {"d1", "d1", "a3", "d3", "a3", "d3"},
    {"d1", "d1", "a1", "d2", "a2", "d1"}, {"d1", "d1", "a2", "d3", "a4", "d5"},
    {"a1", "g1", "d1", "a1", "g2", "d2"}, {"a1", "g1", "d3", "a3", "g3", "d3"},
    {"g1", "g1", "d1", "a2", "g2", "d1"}, {"g1", "a1", "g2", "d3", "a4", "g5"},
};
// clang-format on

// One handler in one type: the letter for units "0" (draw stage, pass) in types
// 6 to 9, the draw-stage octaves for tens "0" to "5", and what a pass does to
// the octave: "same", "tens" (the pass's tens through the octaves), or a digit.
struct NextRow {
    int type;
    Answer answer;
    // The first character serves the draw itself and the second each re-draw: with "dg", units "0"
    // give d at first and g in a pass.
    const char *zero; // draw stage then pass; "" in types 2 to 5
    const char *octaves;
    const char *pass;
};

const NextRow next_table[] = {
    {2, Answer::La, "", "111122", "same"},    {2, Answer::Re, "", "111122", "same"},
    {3, Answer::La, "", "113333", "1"},       {3, Answer::Re, "", "113333", "1"},
    {4, Answer::La, "", "515225", "2"},       {4, Answer::Re, "", "515225", "2"},
    {5, Answer::La, "", "112345", "tens"},    {5, Answer::Re, "", "112345", "tens"},
    {6, Answer::La, "dg", "111222", "tens"},  {6, Answer::Re, "ag", "111122", "same"},
    {6, Answer::Sol, "gd", "111122", "same"}, {7, Answer::La, "ad", "113333", "1"},
    {7, Answer::Re, "ad", "113333", "1"},     {7, Answer::Sol, "ad", "113333", "1"},
    {8, Answer::La, "ga", "515225", "2"},     {8, Answer::Re, "ad", "512225", "2"},
    {8, Answer::Sol, "da", "515225", "2"},    {9, Answer::La, "ag", "112345", "tens"},
    {9, Answer::Re, "ag", "112345", "tens"},  {9, Answer::Sol, "ag", "112345", "tens"},
};

// Types 2 to 5 return before `zero` is read, since it is empty for them. For the others, units 5
// takes the fifth letter of the string, a.
QString letter_of(const NextRow &row, bool pass, int units)
{
    if (row.type <= 5)
        return units % 2 == 0 ? "a" : "d";
    if (units == 0)
        return QString(QChar(row.zero[pass ? 1 : 0]));
    // Units "1" to "9": g, a, d, g, a, d, g, a, d.
    return QString(QChar(QStringLiteral("gadgadgad")[units - 1]));
}

// The next note by the rules, reading the seconds given in turn.
struct Expected {
    QString key;
    int readings;
};

Expected expected_next(const NextRow &row, int second, const QString &previous, int first_pass_second)
{
    QString note = letter_of(row, false, second % 10);
    QString octave = QString(QChar(row.octaves[second / 10]));
    int readings = 0;
    // Each pass uses up one reading, and s advances a second at a time, wrapping at 60. For type
    // 8, Ré, second 29 gives d2; if that was the previous key and the first pass is also at 29,
    // then 29 and 30 give d2 again and 31 gives g2, after 3 readings. In the "same" rows only the
    // letter can end the loop.
    for (int s = first_pass_second; note + octave == previous; ++s, ++readings) {
        note = letter_of(row, true, s % 60 % 10);
        if (QByteArray(row.pass) == "tens")
            octave = QString(QChar(row.octaves[s % 60 / 10]));
        else if (QByteArray(row.pass) != "same")
            octave = QString::fromLatin1(row.pass);
    }
    return {note + octave, readings};
}

QString time_at(int second)
{
    return QStringLiteral("10:00:%1").arg(second % 60, 2, 10, QChar('0'));
}

} // namespace

TEST(FirstNote, EveryCell)
{
    for (const ExerciseRow &exercise : exercises()) {
        const int type = exercise.type;
        if (exercise.notes == Notes::None) {
            EXPECT_FALSE(first_note(type, QChar('0'))) << "type " << type << " asks no note";
            continue;
        }
        // The table is indexed by type - 2, so a type outside 2 to 9 must stop here, before the
        // lookup; it is still reported as a failure.
        if (type < 2 || type > 9) {
            ADD_FAILURE() << "type " << type << " has no first notes written here";
            continue;
        }
        for (int tens = 0; tens <= 5; ++tens)
            EXPECT_EQ(first_note(type, QChar('0' + tens))->sound(), first_note_table[type - 2][tens])
                << "type " << type << " tens " << tens;
    }
}

// Every exercise that asks notes has its next-note draws written out here: a
// new row of the catalogue fails until its draws are.
TEST(NextNote, EveryExerciseOfTheMenuHasItsDrawsWrittenHere)
{
    std::set<std::pair<int, Answer>> written;
    for (const NextRow &row : next_table)
        written.insert({row.type, row.answer});
    for (const ExerciseRow &exercise : exercises()) {
        if (exercise.notes == Notes::None)
            continue;
        // Only La and Ré are asked for, because the exercises of types 2 to 5 have no Sol handler.
        for (Answer answer : {Answer::La, Answer::Re})
            EXPECT_TRUE(written.count({exercise.type, answer}))
                << "type " << exercise.type << " handler " << int(answer) << " is not written here";
        EXPECT_TRUE(next_keys.count(exercise.type)) << "type " << exercise.type << " has no keys written here";
    }
}

// Every type, handler, units and tens digit of the draw stage; and for each, a
// repeat of the previous key with every reading the first pass can see.
TEST(NextNote, EveryCellOfTheDrawAndOfThePasses)
{
    int wrong = 0;
    for (const NextRow &row : next_table) {
        // Once 20 errors are counted, no further second or row is started, which keeps the output
        // readable when a whole rule is off. The loop over first passes does not check the count
        // and may go beyond it.
        for (int second = 0; second < 60 && wrong < 20; ++second) {
            const QChar units('0' + second % 10), tens('0' + second / 10);
            int readings = 0;
            // "x9" is no key of the game, so nothing can repeat it: this isolates the draw stage,
            // which must not read the clock at all.
            const auto no_repeat = next_note(row.type, row.answer, units, tens, "x9", [&] {
                ++readings;
                return time_at(second);
            });
            const Expected plain = expected_next(row, second, "x9", 0);
            if (!no_repeat || no_repeat->sound() != plain.key || readings != 0) {
                ADD_FAILURE() << "type " << row.type << " handler " << int(row.answer) << " second " << second << ": "
                              << (no_repeat ? no_repeat->sound().toStdString() : "nothing") << ", not "
                              << plain.key.toStdString();
                ++wrong;
                continue;
            }
            // The first pass may fall on any second, not only near the draw's own. With 20 rows
            // and 60 seconds each, that makes 72,000 repeats.
            for (int first_pass = 0; first_pass < 60; ++first_pass) {
                int next_reading = first_pass;
                readings = 0;
                const auto key = next_note(row.type, row.answer, units, tens, plain.key, [&] {
                    ++readings;
                    // Unlike ScriptedClock, each reading is a new second, as expected_next
                    // assumes; the two counts of readings can then be compared exactly.
                    return time_at(next_reading++);
                });
                const Expected e = expected_next(row, second, plain.key, first_pass);
                if (!key || key->sound() != e.key || readings != e.readings) {
                    ADD_FAILURE() << "type " << row.type << " handler " << int(row.answer) << " second " << second
                                  << ", repeat, first pass at second " << first_pass << ": "
                                  << (key ? key->sound().toStdString() : "nothing") << " after " << readings
                                  << " readings, not " << e.key.toStdString() << " after " << e.readings;
                    ++wrong;
                }
            }
        }
    }
}
