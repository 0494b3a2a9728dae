#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class QTextDocument;

// Fills the document from Rich Text Format bytes: groups, paragraphs, line breaks,
// tabs, bold, italic, underline, fonts and sizes, colours, alignment, indents and
// spacing, \'hh (Windows-1252) and \uN escapes; destinations it does not know are
// skipped. Returns false, leaving the document unspecified, when the bytes are
// not RTF it can read.
bool read_rtf(const QByteArray &bytes, QTextDocument &document);

// The bytes as plain text (UTF-8 when they are valid UTF-8, Windows-1252
// otherwise); nothing when they hold a NUL byte, which no text file does.
std::optional<QString> read_plain_text(const QByteArray &bytes);
