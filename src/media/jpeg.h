#pragma once

#include "media/picture.h"

#include <QByteArray>

#include <memory>

// Parses a JPEG file's header now and decodes its pixels when first drawn.
// A header libjpeg cannot parse throws MediaError "Erreur JPEG #n".
std::shared_ptr<const Picture> read_jpeg(QByteArray bytes);
