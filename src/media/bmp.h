#pragma once

#include "media/picture.h"

#include <QByteArray>

#include <memory>

// Decodes a Windows bitmap file. An empty file is an empty picture (nullptr);
// a bad file throws MediaError with the user's message.
std::shared_ptr<const Picture> read_bmp(QByteArray bytes);
