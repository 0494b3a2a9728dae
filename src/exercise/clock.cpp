#include "exercise/clock.h"

#include <QLocale>
#include <QRegularExpression>

#include <utility>

QString time_text(const QTime &time, const QString &short_format)
{
    // The hour as the format writes it, and the separator that follows it.
    const qsizetype at = short_format.indexOf(QRegularExpression(QStringLiteral("[Hh]")));
    QString hour_token = QStringLiteral("H");
    QString separator = QStringLiteral(":");
    if (at >= 0) {
        qsizetype end = at;
        while (end < short_format.size() && short_format[end] == short_format[at])
            ++end;
        hour_token = short_format.mid(at, end - at);
        const qsizetype minutes = short_format.indexOf(QChar('m'), end);
        if (minutes > end)
            separator = short_format.mid(end, minutes - end);
    }
    const bool twelve_hour = hour_token.startsWith(QChar('h'))
                             && short_format.contains(QRegularExpression(QStringLiteral("[aA][pP]?")));
    int hour = time.hour();
    if (twelve_hour) {
        hour %= 12;
        if (hour == 0)
            hour = 12;
    }
    const QString hours = hour_token.size() >= 2 ? QStringLiteral("%1").arg(hour, 2, 10, QChar('0'))
                                                 : QString::number(hour);
    return hours + separator + QStringLiteral("%1").arg(time.minute(), 2, 10, QChar('0')) + separator
           + QStringLiteral("%1").arg(time.second(), 2, 10, QChar('0'));
}

namespace {

TimeSource &source()
{
    static TimeSource current = [] { return QTime::currentTime(); };
    return current;
}

} // namespace

QString time_text_now()
{
    static const QString format = QLocale::system().timeFormat(QLocale::ShortFormat);
    return time_text(source()(), format);
}

TimeSource set_time_source(TimeSource next)
{
    return std::exchange(source(), std::move(next));
}
