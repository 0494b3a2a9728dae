/*
 * Formats the local time in the user's style and paces repeated draws by it. time_text takes only
 * the hour style and the separator from a format that parts_of has split up. The time comes from
 * one replaceable source, shared by single readings and by the closures of clock_readings, which
 * wait in time_text_after until the text changes.
 */
#include "exercise/clock.h"

#include <QAbstractEventDispatcher>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QLocale>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <optional>

#include <utility>
#include <vector>

namespace {

// A short time format read as Qt reads it: fields (runs of one field letter, or
// an AM/PM marker) and the literal text between them, quotes taken out.
struct FormatPart {
    bool field;
    QString text;
};

// "h:mm AP" becomes the field "h", the literal ":", the field "mm", the literal " " and the field
// "AP". A field's text is never empty, so callers may read its first character.
std::vector<FormatPart> parts_of(const QString &format)
{
    std::vector<FormatPart> parts;
    // Neighbouring literal characters join one part, whether quoted or not.
    auto literal = [&](QChar c) {
        if (parts.empty() || parts.back().field)
            parts.push_back({false, {}});
        parts.back().text.append(c);
    };
    const QString field_letters = QStringLiteral("hHmszapAPt");
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format[i];
        if (c == QChar('\'')) {
            if (i + 1 < format.size() && format[i + 1] == QChar('\'')) { // '' is a quote mark
                literal(c);
                i += 2;
                continue;
            }
            // A quote that is never closed makes the rest of the format literal.
            for (++i; i < format.size(); ++i) {
                if (format[i] == QChar('\'')) {
                    if (i + 1 < format.size() && format[i + 1] == QChar('\'')) {
                        // Takes the first mark of the pair; the loop's own step then passes the
                        // second.
                        literal(format[i++]);
                        continue;
                    }
                    // The break skips the loop's step, so the closing quote is passed here.
                    ++i;
                    break;
                }
                literal(format[i]);
            }
        } else if (field_letters.contains(c)) {
            qsizetype end = i + 1;
            if (c.toLower() == QChar('a') && end < format.size() && format[end].toLower() == QChar('p'))
                ++end; // "AP" is one marker
            else
                while (end < format.size() && format[end] == c)
                    ++end;
            parts.push_back({true, format.mid(i, end - i)});
            i = end;
        } else {
            literal(c);
            ++i;
        }
    }
    return parts;
}

} // namespace

QString time_text(const QTime &time, const QString &short_format)
{
    // The hour as the format writes it, and the text between it and the minutes.
    const std::vector<FormatPart> parts = parts_of(short_format);
    // These defaults stand when the format has no hour, or no literal text between hour and
    // minutes.
    QString hour_token = QStringLiteral("H");
    QString separator = QStringLiteral(":");
    bool marker = false;
    // The marker may come before the hour, so all parts are searched first.
    for (const FormatPart &p : parts)
        marker = marker || (p.field && p.text[0].toLower() == QChar('a'));
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (!parts[i].field || parts[i].text[0].toLower() != QChar('h'))
            continue;
        hour_token = parts[i].text;
        QString between;
        for (std::size_t j = i + 1; j < parts.size(); ++j) {
            if (parts[j].field) {
                // Only text leading straight to the minutes counts: "H'h'mm" gives "h", and so
                // 14h05h09.
                if (parts[j].text[0] == QChar('m') && !between.isEmpty())
                    separator = between;
                break;
            }
            between += parts[j].text;
        }
        break;
    }
    // A small h without a marker still means the 24-hour clock.
    const bool twelve_hour = hour_token.startsWith(QChar('h')) && marker;
    int hour = time.hour();
    if (twelve_hour) {
        // 13 becomes 1, while 0 and 12 both leave 0 and are written as 12.
        hour %= 12;
        if (hour == 0)
            hour = 12;
    }
    const QString hours =
        hour_token.size() >= 2 ? QStringLiteral("%1").arg(hour, 2, 10, QChar('0')) : QString::number(hour);
    // Seconds are padded to two digits and come last, which units_digit and tens_digit rely on.
    return hours + separator + QStringLiteral("%1").arg(time.minute(), 2, 10, QChar('0')) + separator
           + QStringLiteral("%1").arg(time.second(), 2, 10, QChar('0'));
}

namespace {

// Returns a reference so that set_time_source can replace the function in place.
TimeSource &source()
{
    static TimeSource current = [] { return QTime::currentTime(); };
    return current;
}

const QString &user_format()
{
    // Read once, at first use; a later change to the system's format is not picked up.
    static const QString format = QLocale::system().timeFormat(QLocale::ShortFormat);
    return format;
}

// Returns at once if the text has already moved on from `last`; otherwise sleeps towards the next
// second and reads again.
QString time_text_after(const QString &last)
{
    bool waited = false;
    for (;;) {
        const QTime time = source()();
        const QString text = time_text(time, user_format());
        // Any difference ends the wait, so a clock set back counts too.
        if (text != last) {
            // The input held back meanwhile is read at the next turn of the outer loop.
            if (waited)
                if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance())
                    dispatcher->wakeUp();
            return text;
        }
        // At 250 ms into the second it sleeps 750 ms. If it wakes early, the text is unchanged and
        // the loop sleeps again.
        const int sleep_ms = std::max(1000 - time.msec(), 1);
        // Started before the event loop, to show afterwards how much of the sleep is still owed.
        const QDeadlineTimer deadline(sleep_ms, Qt::PreciseTimer);
        QEventLoop loop;
        QTimer::singleShot(sleep_ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        // A loop started while the program is quitting returns at once.
        if (!deadline.hasExpired())
            QThread::msleep(std::max<qint64>(deadline.remainingTime(), 0));
        waited = true;
    }
}

} // namespace

QString time_text_now()
{
    return time_text(source()(), user_format());
}

std::function<QString()> clock_readings()
{
    // An empty `last` marks the first reading. It lives in the closure, so each call of
    // clock_readings starts afresh.
    return [last = std::optional<QString>()]() mutable {
        last = last ? time_text_after(*last) : time_text_now();
        return *last;
    };
}

TimeSource set_time_source(TimeSource next)
{
    // Hands back the previous source, so the caller can restore it.
    return std::exchange(source(), std::move(next));
}
