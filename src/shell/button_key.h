#pragma once

#include <QChar>

class QAbstractButton;

// Gives the button a key of its own, typed alone anywhere in its window: the
// key clicks the button as the pointer does, and leaves the focus where it
// is. It does nothing while the button is disabled or hidden, while its window
// is not the active one, or while a modal window (an exercise, an error box)
// holds the input. A screen reader reads the key as the button's shortcut.
void give_key(QAbstractButton &button, QChar key);

// The key given to the button, or a null character.
QChar key_of(const QAbstractButton &button);

// Makes the button told to screen readers with its key; for the classes whose
// buttons may be given one, before any of their buttons is told.
void tell_keys_of_buttons();
