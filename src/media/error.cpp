/*
 * Stores a failure's message with the UTF-8 copy that what() points into.
 */
#include "media/error.h"

MediaError::MediaError(QString message) : message_(std::move(message)), utf8_(message_.toUtf8()) {}
