/*
 * Checks how a failure reaches the user: the full stop added to a message, the wrapper that ends a
 * handler when something is thrown, and the error box itself. A handler passed through guarded
 * becomes a callable that reports what was thrown and returns normally, so the next one can run. A
 * FailureRecorder collects the messages where no box is wanted; the last test makes none and so
 * meets the real box.
 */
#include "shell/failure.h"
#include "support.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <functional>
#include <new>
#include <stdexcept>
#include <vector>

TEST(FullStopRule, AddsAStopOnlyAfterACharacterSortingAfterTheStop)
{
    // The order is that of character codes: "!", ")" and "-" come before the stop and "." is the
    // stop itself, so nothing is added; "/", digits, letters and "é" come after it. An empty
    // message stays empty.
    const struct {
        const char *message;
        const char *shown;
    } cases[] = {
        {"Erreur JPEG #42", "Erreur JPEG #42."},
        {"Impossible d'ouvrir le fichier /a/v.bmp", "Impossible d'ouvrir le fichier /a/v.bmp."},
        {"Extension de fichier graphique inconnue (.)", "Extension de fichier graphique inconnue (.)"},
        {"Déjà fini.", "Déjà fini."},
        {"Attention !", "Attention !"},
        {"trait-", "trait-"},
        {"dossier/", "dossier/."},
        {"2", "2."},
        {"accentué", "accentué."},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(with_full_stop(QString::fromUtf8(c.message)), QString::fromUtf8(c.shown)) << c.message;
}

TEST(Guard, AFailureEndsTheHandlerAtItsStepAndTheNextHandlerStillRuns)
{
    FailureRecorder failures;
    QStringList done;
    auto handler = guarded([&] {
        done << "first";
        throw MediaError("Image bitmap incorrecte");
        done << "after"; // never reached
    });
    handler();
    guarded([&] { done << "next handler"; })();
    EXPECT_EQ(done, (QStringList{"first", "next handler"}));
    EXPECT_EQ(failures.messages, QStringList{"Image bitmap incorrecte."});
}

// What escapes a handler besides a media error: the user is told in French and
// the program goes on (an exception crossing the event loop would end it).
TEST(Guard, AnyOtherFailureIsToldAndTheProgramGoesOn)
{
    const QString no_memory = QString::fromUtf8("Mémoire insuffisante pour terminer l'opération.");
    const QString internal = QString::fromUtf8("Erreur interne du programme : l'opération a été interrompue.");
    // The reserve asks for more elements than a vector may hold, which throws std::length_error
    // and not std::bad_alloc, so it gets the internal message and not the memory one.
    const struct {
        const char *what;
        std::function<void()> fail;
        QString told;
    } cases[] = {
        {"memory ran out", [] { throw std::bad_alloc(); }, no_memory},
        {"a vector too long", [] { std::vector<int>().reserve(std::size_t(-1) / 2); }, internal},
        {"a standard exception", [] { throw std::runtime_error("x"); }, internal},
        {"not an exception at all", [] { throw 42; }, internal},
    };
    for (const auto &c : cases) {
        // A new recorder for each case keeps its list to that case's single message.
        FailureRecorder failures;
        bool next = false;
        guarded(c.fail)();
        guarded([&] { next = true; })();
        EXPECT_EQ(failures.messages, QStringList{c.told}) << c.what;
        EXPECT_TRUE(next) << c.what;
    }
}

TEST(Guard, TheErrorBoxIsCriticalCaptionedWithTheTitleWithOneOk)
{
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // The timer can fire when no box is up yet, so it tries again at the next tick.
        if (!box)
            return;
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        buttons = int(box->buttons().size());
        box->button(QMessageBox::Ok)->click();
    });
    // The polling must start first: report_failure returns only once the box is closed, and the
    // click on Ok inside the timer is what closes it.
    poll.start(10);
    report_failure("Erreur au chargement de flux");
    EXPECT_EQ(title, "TONAVELLE ABSOLUE");
    EXPECT_EQ(text, "Erreur au chargement de flux.");
    EXPECT_EQ(icon, QMessageBox::Critical);
    EXPECT_EQ(buttons, 1);
}
