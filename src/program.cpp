#include "program.h"

#include "shell/widgets.h"
#include "version.h"

#include <QApplication>
#include <QFont>
#include <QIcon>

void set_up_application()
{
    // The title goes to the error boxes; Qt would append a display name to every
    // window caption, so none is set.
    QApplication::setApplicationName(QStringLiteral("tonavelle"));
    // The installed desktop entry's name, which Wayland matches the windows by.
    QApplication::setDesktopFileName(QStringLiteral("example.cordelune.Tonavelle"));
    QApplication::setApplicationVersion(QString::fromLatin1(program_version));
    // The layouts' fonts, where the machine lacks them, stand in by the closest of
    // the same kind: named here, so no search through every font is needed.
    const std::pair<const char *, QStringList> stand_ins[] = {
        {"MS Sans Serif", {"DejaVu Sans"}},
        {"Verdana", {"DejaVu Sans"}},
        {"Arial", {"Liberation Sans"}},
        {"Arial Black", {"DejaVu Sans"}},
    };
    for (const auto &[family, substitutes] : stand_ins)
        QFont::insertSubstitutions(QString::fromLatin1(family), substitutes);
}

ProgramWindows::ProgramWindows() : menu(session), exercise(session, &menu)
{
    F_une = &menu;
    F_jouer1 = &exercise;
    // Given before either window is shown, which is when Qt hands it on: the
    // 16-colour 32 px icon, and the same drawing at every other size a title
    // bar, task switcher or dock may ask for.
    QIcon icon(QStringLiteral(":/atom.png"));
    for (int size : {16, 22, 24, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icon-%1.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);
    // The sound server's connection is nothing the menu shows: made once it has.
    after_first_paint(menu, [this] { exercise.prepare_sound(); });
}

ProgramWindows::~ProgramWindows()
{
    F_jouer1 = nullptr;
    F_une = nullptr;
}
