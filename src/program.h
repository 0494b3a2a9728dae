#pragma once

#include "U_jouer1.h"
#include "U_une.h"

#include <QImage>

#include <future>
#include <vector>

// The window icon's pictures at every size, decoded in the background from the
// moment this is made (once the application is): the first picture read makes
// Qt look through all its image plugins, which need not hold up the windows.
class IconPictures {
public:
    IconPictures();
    std::vector<QImage> take();

private:
    std::future<std::vector<QImage>> decoding_;
};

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

private:
    IconPictures icon_; // decoded while the windows are built

public:
    TF_une menu;
    TF_jouer1 exercise;
};
