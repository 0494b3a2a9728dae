#pragma once

#include <QChar>
#include <QString>
#include <QTime>

#include <functional>

// The time text: hours, the separator, two-digit minutes, the separator and
// two-digit seconds, in the style of the given short time format ("HH:mm",
// "h:mm AP", "HH.mm"...). No morning or afternoon marker follows the seconds.
QString time_text(const QTime &time, const QString &short_format);

// The current local time as the time text, in the user's own format.
QString time_text_now();

// The clock digits: the units and the tens of the seconds of a time text.
inline QChar units_digit(const QString &text)
{
    return text.at(text.size() - 1);
}
inline QChar tens_digit(const QString &text)
{
    return text.at(text.size() - 2);
}

// The clock as a repeated draw reads it: the first reading at once, each later
// one once the time text has moved on from the one before. Until then the UI
// thread sleeps on a timer in an event loop of its own, which paints and runs
// timers but leaves the user's input queued, in order, for after the draw.
std::function<QString()> clock_readings();

// Where the local time comes from; tests put a scripted clock in its place.
using TimeSource = std::function<QTime()>;
TimeSource set_time_source(TimeSource source);
