#pragma once

#include <QWidget>

// Says a short text to a screen reader without showing anything. Qt 6.8 and
// later send an announcement. Qt 6.4 has no announcement call, and the reader
// ignores the name changes it sends: there this is a widget of no size whose
// accessible role is a notification, shown again with each text, which a
// screen reader reads when it appears.
class Announcer : public QWidget {
    Q_OBJECT

public:
    explicit Announcer(QWidget *parent);

    void announce(const QString &text);
};
