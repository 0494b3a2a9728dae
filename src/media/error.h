#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// The one failure type: it carries the text the user reads.
class MediaError : public std::exception {
public:
    explicit MediaError(QString message);
    const QString &message() const { return message_; }
    const char *what() const noexcept override { return utf8_.constData(); }

private:
    QString message_;
    QByteArray utf8_;
};
