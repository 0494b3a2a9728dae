/*
 * Feeds short RTF strings to read_rtf and inspects the QTextDocument it fills: first the text,
 * then character formats, then paragraph formats. The helpers find a word in the document and
 * return the format that applies to it, so each sample names its words after the formatting they
 * carry. The last test covers read_plain_text, which guesses the encoding and refuses binary data.
 */
#include "media/rtf.h"

#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace {

// A refusal becomes a marker text, so that accepted and refused inputs can be compared in the same
// way.
QString text_of(const char *rtf)
{
    QTextDocument document;
    if (!read_rtf(QByteArray(rtf), document))
        return "<not RTF>";
    // Raw text keeps line breaks and no-break spaces as they are.
    return document.toRawText().replace(QChar::ParagraphSeparator, QChar('\n'));
}

// The character format in force at the first occurrence of a word.
QTextCharFormat format_at(QTextDocument &document, const QString &word)
{
    QTextCursor cursor(&document);
    // charFormat() describes the character before the cursor, so the cursor goes one past the
    // word's first letter.
    cursor.setPosition(int(document.toPlainText().indexOf(word)) + 1);
    return cursor.charFormat();
}

QTextBlockFormat block_with(QTextDocument &document, const QString &word)
{
    return document.find(word).block().blockFormat();
}

} // namespace

TEST(Rtf, Text)
{
    const struct {
        const char *rtf;
        const char *text; // UTF-8
    } cases[] = {
        {"{\\rtf1 Un\\par Deux}", "Un\nDeux"},
        {"{\\rtf1 Un\\line Deux}", "Un\u2028Deux"},
        {"{\\rtf1 A\\tab B}", "A\tB"},
        {"{\\rtf1 ligne\r\ncoup\\\nsuite}", "lignecoup\nsuite"},
        {"{\\rtf1 \\'e9t\\'e9 \\'80 \\'9c}", "été € œ"},
        {"{\\rtf1 \\u233?t\\u233?}", "été"},
        {"{\\rtf1\\uc0 \\u233 t}", "ét"},
        {"{\\rtf1\\uc2 \\u8364\\'80\\'80!}", "€!"},
        {"{\\rtf1 \\u-4064?}", "\uf020"},
        {"{\\rtf1 \\{ \\} \\\\ a\\~b}", "{ } \\ a\u00a0b"},
        {"{\\rtf1 \\ldblquote x\\rdblquote  \\emdash  \\bullet}", "\u201cx\u201d \u2014 \u2022"},
        {"{\\rtf1{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red1\\green2\\blue3;}{\\stylesheet{\\s0 Normal;}}"
         "{\\info{\\title Titre}}{\\*\\generator Riched20;}{\\*\\inconnu \\par texte}Seul}",
         "Seul"},
        {"{\\rtf1 a{\\pict\\pngblip 89504e47}b{\\*\\fldinst HYPERLINK x}{\\fldrslt lien}}", "ablien"},
        {"{\\rtf1 a\\bin4 }}}}b}", "ab"},
        {"{\\rtf1 sans fin", "sans fin"},
        {"{\\rtf1 dedans} dehors", "dedans"},
        {"{\\rtf1 \\motinconnu12 x}", "x"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(text_of(c.rtf), QString::fromUtf8(c.text)) << c.rtf;
}

TEST(Rtf, WhatIsNotRtf)
{
    // An unclosed group alone is accepted, as "sans fin" shows above; it is the thousand nested
    // levels that get this one refused.
    std::string deep = "{\\rtf1 ";
    for (int i = 0; i < 1000; ++i)
        deep += '{';
    for (const std::string &bytes :
         {std::string(""), std::string("Bonjour"), std::string("{\\rt"), std::string(" {\\rtf1 x}"), deep})
        EXPECT_EQ(text_of(bytes.c_str()), "<not RTF>") << bytes.substr(0, 20);
}

TEST(Rtf, CharacterFormats)
{
    QTextDocument document;
    // The colour table opens with an empty entry, the automatic colour, so index 1 is red and
    // index 2 is blue. Closing a group brings back the format from before it, which is why each
    // word carries its own formatting alone.
    ASSERT_TRUE(read_rtf("{\\rtf1\\deff0{\\fonttbl{\\f0\\fswiss Arial;}{\\f1\\froman\\fcharset0 Times New Roman;}}"
                         "{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}"
                         "normal {\\b gras} {\\i italique} {\\ul souligne}\\ul0  {\\b\\i\\b0 seulitalique} "
                         "{\\f1 times} {\\fs40 grand} {\\cf2 bleu} {\\highlight1 surligne} {\\b\\plain simple}}",
                         document));
    EXPECT_EQ(format_at(document, "normal").fontWeight(), QFont::Normal);
    EXPECT_EQ(format_at(document, "normal").fontFamilies().toStringList(), QStringList{"Arial"});
    EXPECT_EQ(format_at(document, "gras").fontWeight(), QFont::Bold);
    EXPECT_TRUE(format_at(document, "italique").fontItalic());
    EXPECT_TRUE(format_at(document, "souligne").fontUnderline());
    EXPECT_FALSE(format_at(document, "seulitalique").fontWeight() == QFont::Bold);
    EXPECT_TRUE(format_at(document, "seulitalique").fontItalic());
    EXPECT_EQ(format_at(document, "times").fontFamilies().toStringList(), QStringList{"Times New Roman"});
    // \fs counts half points, so 40 is 20 points.
    EXPECT_EQ(format_at(document, "grand").fontPointSize(), 20.0);
    EXPECT_EQ(format_at(document, "bleu").foreground().color(), QColor(0, 0, 255));
    EXPECT_EQ(format_at(document, "surligne").background().color(), QColor(255, 0, 0));
    EXPECT_FALSE(format_at(document, "bleu").fontUnderline()); // \ul0 ended it
    EXPECT_EQ(format_at(document, "simple").fontWeight(), QFont::Normal);
}

TEST(Rtf, ParagraphFormats)
{
    QTextDocument document;
    // RTF measures in twips, 1440 to the inch; at 96 pixels per inch 15 twips make a pixel, so
    // \li720 is 48 and \fi-360 is -24. \pard resets the paragraph, without which the margins of
    // "liste" would carry on into "gauche".
    ASSERT_TRUE(read_rtf("{\\rtf1\\qc centre\\par\\pard\\qr droite\\par\\pard\\qj justifie\\par"
                         "\\pard\\li720\\ri360\\fi-360\\sb120\\sa240 liste\\par\\pard gauche}",
                         document));
    EXPECT_EQ(block_with(document, "centre").alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_EQ(block_with(document, "droite").alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    EXPECT_EQ(block_with(document, "justifie").alignment() & Qt::AlignHorizontal_Mask, Qt::AlignJustify);
    const QTextBlockFormat list = block_with(document, "liste");
    EXPECT_EQ(list.leftMargin(), 48.0);
    EXPECT_EQ(list.rightMargin(), 24.0);
    EXPECT_EQ(list.textIndent(), -24.0);
    EXPECT_EQ(list.topMargin(), 8.0);
    EXPECT_EQ(list.bottomMargin(), 16.0);
    // The hanging first line's tab lands where the following lines start.
    ASSERT_EQ(list.tabPositions().size(), 1);
    EXPECT_EQ(list.tabPositions()[0].position, 24.0);
    const QTextBlockFormat left = block_with(document, "gauche");
    EXPECT_EQ(left.alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
    EXPECT_EQ(left.leftMargin(), 0.0);
}

TEST(PlainText, EncodingsAndBinary)
{
    EXPECT_EQ(read_plain_text("Cl\xc3\xa9"), QString::fromUtf8("Clé"));
    // A lone 0xE9 is not valid UTF-8, so the bytes are read as Windows-1252, where 0x80 is the
    // euro sign.
    EXPECT_EQ(read_plain_text("Cl\xe9 \x80"), QString::fromUtf8("Clé €"));
    EXPECT_EQ(read_plain_text(""), QString());
    // The explicit length keeps the NUL inside the array; a NUL marks the data as binary, and the
    // result is no text rather than an empty one.
    EXPECT_EQ(read_plain_text(QByteArray("a\0b", 3)), std::nullopt);
}
