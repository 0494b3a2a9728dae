#pragma once

#include <QString>
#include <QWidget>

#include <cstdlib>

// A window's control by its layout name, for the tests and tools that drive a
// window from outside, without reaching into its layout. Never null: a name
// the layout does not hold ends the program.
template <class Control>
Control *control_named(QWidget &window, const char *name)
{
    auto *control = window.findChild<Control *>(QString::fromLatin1(name));
    if (!control)
        std::abort();
    return control;
}
