// Writes the program's page from its template, with a row for each exercise
// of the catalogue: its caption as the menu's layout gives it, and the notes
// and octaves it asks.
//   make_page TEMPLATE MENU_LAYOUT OUTPUT
#include "exercise/catalogue.h"

#include <QFile>
#include <QMap>
#include <QSaveFile>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>

#include <cstdio>
#include <set>

namespace {

// Where the rows go in the template.
const QString rows_mark = QStringLiteral("<!-- exercise rows -->");

// Each widget's "text" property in a Qt Designer layout, by the widget's name.
QMap<QString, QString> captions_of(const QByteArray &layout)
{
    // The widget names form a stack, pushed at a start tag and popped at its end tag, so a text
    // property goes to the innermost widget around it.
    QMap<QString, QString> captions;
    QXmlStreamReader xml(layout);
    QStringList widgets; // the widgets open around the reader
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("widget"))
            widgets << xml.attributes().value(QLatin1String("name")).toString();
        else if (xml.isEndElement() && xml.name() == QLatin1String("widget"))
            widgets.removeLast();
        else if (xml.isStartElement() && xml.name() == QLatin1String("property")
                 && xml.attributes().value(QLatin1String("name")) == QLatin1String("text") && !widgets.isEmpty()) {
            const QString owner = widgets.last();
            // The caption is the string element inside the property; a property without one is
            // passed over. A later text property under the same widget replaces the earlier
            // caption.
            if (xml.readNextStartElement() && xml.name() == QLatin1String("string"))
                captions[owner] = xml.readElementText();
        }
    }
    // Malformed XML drops even the captions already read; main takes the empty map as an
    // unreadable layout.
    return xml.hasError() ? QMap<QString, QString>() : captions;
}

// Every octave an exercise can sound: its first notes' and its draws'.
std::set<char> octaves_of(const ExerciseRow &exercise)
{
    // As a set, it counts an octave reached several ways once and hands the digits to heard() in
    // ascending order.
    std::set<char> octaves;
    // The octave is the key's second character: "a4" gives '4'. Null entries are skipped.
    for (const char *key : exercise.first_notes)
        if (key)
            octaves.insert(key[1]);
    for (const DrawRule &draw : exercise.draws) {
        // A draw without this string adds nothing, not even its fixed pass octave.
        if (!draw.octave_by_tens)
            continue;
        for (const char *digit = draw.octave_by_tens; *digit; ++digit)
            octaves.insert(*digit);
        if (draw.pass_octave.kind == PassOctave::Fixed)
            octaves.insert(draw.pass_octave.digit);
    }
    return octaves;
}

QString heard(const ExerciseRow &exercise)
{
    if (exercise.notes == Notes::None)
        return QStringLiteral("L'explication de la méthode, des options et des touches ; aucune note à reconnaître.");
    const QString notes = exercise.notes == Notes::LaRe ? QStringLiteral("La et Ré") : QStringLiteral("La, Ré et Sol");
    const std::set<char> octaves = octaves_of(exercise);
    if (octaves == std::set<char>{'1', '2', '3', '4', '5'})
        return notes + QStringLiteral(" à toutes les octaves, de 1 à 5.");
    QStringList numbers;
    for (char octave : octaves)
        numbers << QString(QChar::fromLatin1(octave));
    // The last digit comes off the list to follow "et": 2, 3 and 4 give "aux octaves 2, 3 et 4."
    // An exercise with notes must therefore have at least one octave, since takeLast() needs an
    // element.
    const QString last = numbers.takeLast();
    return notes + QStringLiteral(" aux octaves ") + numbers.join(QStringLiteral(", ")) + QStringLiteral(" et ") + last
           + QChar('.');
}

// An empty file and a failed open both return no bytes; `ok` tells them apart.
QByteArray read_file(const char *path, bool &ok)
{
    QFile file(QString::fromLocal8Bit(path));
    ok = file.open(QIODevice::ReadOnly);
    return ok ? file.readAll() : QByteArray();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s TEMPLATE MENU_LAYOUT OUTPUT\n", argv[0]);
        return 2;
    }
    bool read_template = false, read_layout = false;
    QString page = QString::fromUtf8(read_file(argv[1], read_template));
    const QMap<QString, QString> captions = captions_of(read_file(argv[2], read_layout));
    // When both files fail, the message names the template.
    if (!read_template || !read_layout || captions.isEmpty()) {
        std::fprintf(stderr, "make_page: cannot read %s\n", read_template ? argv[2] : argv[1]);
        return 1;
    }
    QStringList rows;
    for (const ExerciseRow &exercise : exercises()) {
        const QString button = QString::fromLatin1(exercise.button);
        if (!captions.contains(button)) {
            std::fprintf(stderr, "make_page: the menu's layout has no button %s\n", exercise.button);
            return 1;
        }
        // One arg() call fills both places, so a "%2" inside a caption stays plain text; chained
        // calls would substitute into it.
        rows << QStringLiteral("  <tr><td>%1</td><td>%2</td></tr>")
                    .arg(captions[button].toHtmlEscaped(), heard(exercise).toHtmlEscaped());
    }
    // Without a mark the page would come out with no rows, and with two the replacement below
    // would insert them twice.
    if (page.count(rows_mark) != 1) {
        std::fprintf(stderr, "make_page: %s has no single %s\n", argv[1], qPrintable(rows_mark));
        return 1;
    }
    page.replace(rows_mark, rows.join(QChar('\n')));
    // QSaveFile puts the new page in place only at commit(), so a failure before that leaves an
    // earlier output untouched.
    QSaveFile out(QString::fromLocal8Bit(argv[3]));
    if (!out.open(QIODevice::WriteOnly) || out.write(page.toUtf8()) < 0 || !out.commit()) {
        std::fprintf(stderr, "make_page: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
