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

// While it lives, a screen reader is not told of the window itself taking the
// focus: a passing bounce of the focus through the window, which a reader would
// otherwise announce with the window's labels. Qt's focus is left as it is; the
// window's controls taking the focus are still told.
class UnspokenFocus {
public:
    explicit UnspokenFocus(QWidget &window);
    ~UnspokenFocus();
    UnspokenFocus(const UnspokenFocus &) = delete;
    UnspokenFocus &operator=(const UnspokenFocus &) = delete;
};
