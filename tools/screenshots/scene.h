#pragma once

#include <QString>

#include <functional>

class ProgramWindows;

// What every screenshot shows: the program's windows with their media from
// `program_folder`, a clock stopped at one time of day. Once the windows are
// made, since the menu's creation names the folder of the running program.
void set_the_scene(const QString &program_folder);
// From the menu, an exercise on three notes with every option on, after one
// right answer and a press of the play button; `shown` is called while it is
// open, and the exercise then closes.
void open_the_exercise(ProgramWindows &windows, const std::function<void()> &shown);
// Events handled for a while, as a user would let a window settle.
void settle(int ms);
