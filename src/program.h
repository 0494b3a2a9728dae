#pragma once

#include "U_jouer1.h"
#include "U_une.h"

// Names the application.
void set_up_application();

// The two windows, created once each and in this order, with the program's
// icon, and reachable through F_une and F_jouer1 while they live.
class ProgramWindows {
public:
    ProgramWindows();
    ~ProgramWindows();
    ProgramWindows(const ProgramWindows &) = delete;
    ProgramWindows &operator=(const ProgramWindows &) = delete;

    ExerciseSession session; // the exercise chosen, shared by both
    TF_une menu;
    TF_jouer1 exercise;
};
