#pragma once

#include "media/picture.h"

#include <QByteArray>

#include <memory>

// Parses a JPEG file's header now and decodes its pixels when first drawn.
// A header libjpeg cannot parse throws MediaError "Erreur JPEG #n".
std::shared_ptr<const Picture> read_jpeg(QByteArray bytes);

// The text of a libjpeg failure, by its message number.
QString jpeg_error_text(int message_number);
