/*
 * Turns failures into French messages and sends them through one replaceable sink, a modal error
 * box until set_failure_sink swaps it.
 */
#include "shell/failure.h"

#include <QApplication>
#include <QMessageBox>

#include <new>

QString unexpected_failure_text(const std::exception *failure)
{
    if (dynamic_cast<const std::bad_alloc *>(failure))
        return QStringLiteral("Mémoire insuffisante pour terminer l'opération");
    return QStringLiteral("Erreur interne du programme : l'opération a été interrompue");
}

QString with_full_stop(const QString &message)
{
    // Compares character codes: "e" gains a stop, while ".", "!" and ")" stay as they are; back()
    // needs the empty check first.
    if (!message.isEmpty() && message.back() > QChar('.'))
        return message + QChar('.');
    return message;
}

namespace {

void show_error_box(const QString &message)
{
    QMessageBox box(QMessageBox::Critical, QString::fromLatin1(application_title), message, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
}

FailureSink &sink()
{
    // Built at the first call, so a sink can be set before any failure is reported.
    static FailureSink current = show_error_box;
    return current;
}

} // namespace

void report_failure(const QString &message)
{
    sink()(with_full_stop(message));
}

FailureSink set_failure_sink(FailureSink next)
{
    return std::exchange(sink(), std::move(next));
}
