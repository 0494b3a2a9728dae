#pragma once

#include <QWidget>

// Says a short text to a screen reader without showing anything: a widget of no
// size whose accessible role is a notification, shown again with each text. A
// screen reader reads a notification when it appears (Qt 6.4 has no
// announcement call, and the reader ignores the name changes it sends).
class Announcer : public QWidget {
    Q_OBJECT

public:
    explicit Announcer(QWidget *parent);

    void announce(const QString &text);
};
