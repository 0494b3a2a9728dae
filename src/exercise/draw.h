#pragma once

#include <QChar>
#include <QString>

#include <functional>
#include <optional>

// The answer handlers, by the note they answer.
enum class Answer { La, Re, Sol };

struct SoundKey {
    QString note;   // "a", "d" or "g"
    QString octave; // "1" to "5"
    QString sound() const { return note + octave; }
};

// The first note of an exercise that asks notes, from the tens digit of the
// clock; nothing for another type or a tens digit past 5.
std::optional<SoundKey> first_note(int type, QChar tens);

// The note an answer draws next in an exercise that asks notes (Sol: three
// notes), from the units and tens digits of the answer's clock reading. While the drawn key
// equals the previous question's, the clock is read again (read_time_text gives
// a fresh time text, and may wait for the clock to move on) and the draw repeated.
// Nothing when the handler draws no note in that type.
std::optional<SoundKey> next_note(int type, Answer answer, QChar units, QChar tens, const QString &previous_sound,
                                  const std::function<QString()> &read_time_text);

// The letter an answer handler stands for: "a", "d" or "g".
QString answer_letter(Answer answer);
