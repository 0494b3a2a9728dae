// Writes the recordings' report for the docs: the generator's table, a contact
// sheet of their spectrograms drawn from the files themselves, and one of
// their pitch over time, as the soundfont renders them and as written.
//   media_report <program folder> <table> <docs folder> <folder of the recordings as rendered>
#include "pitch_track.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Turns the generator's table and two folders of WAV files into two PNG sheets and a Markdown
// page. The keys found in the table decide which recordings are read and in what order they
// appear. For each key a panel function reads the samples and draws a small image, and the sheet
// builder sets these in a grid. An unreadable recording passes up as an empty vector, a null panel
// and a null sheet, and ends the run before anything is written.
constexpr int rate = 44100;
constexpr int window = 8192; // 5.4 Hz bins: the partials of D1 stand apart
constexpr int hop = 512;
// The upper limit must stay below half the sample rate, since bins are indexed straight from it:
// 11000 Hz falls in bin 2043 of the 4096 usable ones.
constexpr double low_hz = 25, high_hz = 11000;
constexpr int panel_w = 180, panel_h = 120, label_h = 18, columns = 5;
constexpr double track_range = 30; // cents either way on the pitch sheet
constexpr double held_from = 0.3, held_to = 1.9;

// Expects 16-bit mono at the rate above and does not check the header for it. Failure gives an
// empty vector.
std::vector<float> read_wav(const QString &path)
{
    QFile file(path);
    std::vector<float> out;
    if (!file.open(QIODevice::ReadOnly))
        return out;
    const QByteArray b = file.readAll();
    const qsizetype data = b.indexOf("data");
    if (!b.startsWith("RIFF") || data < 0)
        return out;
    // Skips the tag and the size field, four bytes each, then reads to the end of the file, so the
    // data chunk has to come last. Going through quint8 keeps a negative char from spreading its
    // sign: bytes 00 80 make 0x8000, which is -32768 and so -1.0.
    for (qsizetype i = data + 8; i + 1 < b.size(); i += 2)
        out.push_back(float(qint16(quint16(quint8(b[i])) | quint16(quint8(b[i + 1])) << 8)) / 32768.0f);
    return out;
}

// Recursive radix-2 transform; a.size() is a power of two.
void transform(std::vector<std::complex<double>> &a)
{
    const std::size_t n = a.size();
    if (n == 1)
        return;
    std::vector<std::complex<double>> even(n / 2), odd(n / 2);
    for (std::size_t i = 0; i < n / 2; ++i) {
        even[i] = a[2 * i];
        odd[i] = a[2 * i + 1];
    }
    transform(even);
    transform(odd);
    // The turning factor for k + n/2 is the negative of the one for k, so one product serves two
    // outputs.
    for (std::size_t k = 0; k < n / 2; ++k) {
        const auto t = std::polar(1.0, -2 * M_PI * double(k) / double(n)) * odd[k];
        a[k] = even[k] + t;
        a[k + n / 2] = even[k] - t;
    }
}

// Black through violet and orange to pale yellow, for 0..1.
QColor heat(double v)
{
    v = std::clamp(v, 0.0, 1.0);
    // The hue starts at 0.75 and wraps past 1.0 at v = 0.625, ending at 0.15. Brightness is full
    // from that same 0.625 on, so above it hue and falling saturation alone tell levels apart.
    return QColor::fromHsvF(std::fmod(0.75 + 0.4 * v, 1.0), 1.0 - 0.7 * v * v * v, std::min(1.0, 1.6 * v));
}

double key_hz(const QString &key)
{
    // Each letter stands at its semitone above C, with blanks for the sharps: a is at 9, so a4 is
    // 12 * 5 + 9 = 69, or 440 Hz. The pattern in main lets through only keys that fit this.
    static const QString letters = "c d ef g a b";
    const int midi = 12 * (key[1].digitValue() + 1) + int(letters.indexOf(key[0]));
    return 440.0 * std::pow(2.0, (midi - 69) / 12.0);
}

// One panel: time across, frequency up on a log scale, 70 dB of range; ticks
// on the left at the note's first eight partials.
QImage spectrogram(const std::vector<float> &samples, double f0)
{
    QImage image(panel_w, panel_h, QImage::Format_RGB32);
    image.fill(Qt::black);
    const int frames = std::max<int>(1, int(samples.size() / hop));
    std::vector<std::vector<double>> db(std::size_t(panel_w), std::vector<double>(panel_h, -200));
    double top = -200;
    std::vector<std::complex<double>> buffer(window);
    for (int x = 0; x < panel_w; ++x) {
        const auto centre = std::size_t(double(x) / panel_w * frames * hop);
        for (int i = 0; i < window; ++i) {
            // Runs half a window ahead of the sample it means. The type is unsigned, so it is
            // compared with window / 2 before the subtraction, which would otherwise wrap at the
            // start. Places outside the recording count as silence.
            const std::size_t at = centre + std::size_t(i);
            const double w = 0.5 - 0.5 * std::cos(2 * M_PI * i / window);
            buffer[std::size_t(i)] =
                at >= std::size_t(window / 2) && at - window / 2 < samples.size() ? w * samples[at - window / 2] : 0.0;
        }
        transform(buffer);
        for (int y = 0; y < panel_h; ++y) {
            auto hz = [](double row) { return low_hz * std::pow(high_hz / low_hz, 1 - row / panel_h); };
            // Row 0 is the top, at 11000 Hz. Near the bottom several rows share a bin, while the
            // top row spans about a hundred; including both ends gives each row at least one.
            const auto lo = std::size_t(hz(y + 1) * window / rate), hi = std::size_t(hz(y) * window / rate);
            double power = 0;
            // The strongest bin stands for the row, so a narrow partial is not averaged away where
            // a row spans many bins.
            for (std::size_t k = lo; k <= hi; ++k)
                power = std::max(power, std::norm(buffer[k]));
            db[std::size_t(x)][std::size_t(y)] = 10 * std::log10(power + 1e-20);
            top = std::max(top, db[std::size_t(x)][std::size_t(y)]);
        }
    }
    // A second pass, because shades are relative to the panel's loudest cell, known only now.
    // Shades therefore do not compare between panels.
    for (int x = 0; x < panel_w; ++x)
        for (int y = 0; y < panel_h; ++y)
            image.setPixelColor(x, y, heat((db[std::size_t(x)][std::size_t(y)] - top + 70) / 70));
    QPainter p(&image);
    p.setPen(QColor(0, 220, 255));
    for (int h = 1; h <= 8; ++h) {
        // Inverts the row formula above, so the two must change together: 440 Hz gives 120 * (1 -
        // 0.471), about 63.5.
        const double y = panel_h * (1 - std::log(h * f0 / low_hz) / std::log(high_hz / low_hz));
        p.drawLine(QPointF(0, y), QPointF(h == 1 ? 8 : 4, y));
    }
    return image;
}

// One panel: 0 to 2.5 s across, -30 to +30 cents up; the pitch as rendered in
// grey, as written in colour, each a 20 ms mean per column; the held part,
// where the swing is measured, a shade lighter.
QImage pitch_panel(const std::vector<float> &as_rendered, const std::vector<float> &written, double f0)
{
    QImage image(panel_w, panel_h, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter p(&image);
    const double seconds = 2.5;
    p.fillRect(QRectF(held_from / seconds * panel_w, 0, (held_to - held_from) / seconds * panel_w, panel_h),
               QColor(48, 48, 64));
    // Zero cents lies at 60, +30 at 0 and -30 at 120, so 10 cents take 20 pixels.
    const auto y_of = [](double cents) { return panel_h / 2.0 * (1 - cents / track_range); };
    p.setPen(QColor(70, 70, 90));
    for (double c : {-20.0, -10.0, 10.0, 20.0})
        p.drawLine(QPointF(0, y_of(c)), QPointF(panel_w, y_of(c)));
    p.setPen(QColor(110, 110, 140));
    p.drawLine(QPointF(0, y_of(0)), QPointF(panel_w, y_of(0)));
    p.setRenderHint(QPainter::Antialiasing);
    const auto draw = [&](const std::vector<float> &samples, const QColor &colour) {
        const std::vector<double> track = pitch_track(samples, rate, f0);
        const auto half = std::size_t(0.010 * rate);
        QPolygonF line;
        for (int x = 0; x < panel_w; ++x) {
            const auto centre = std::size_t((x + 0.5) / panel_w * seconds * rate);
            // Columns whose 20 ms window would leave the track are skipped, which shortens the
            // line at its ends. Column 0 centres on sample 306, short of the 441 needed, so the
            // line starts at column 1 at the earliest.
            if (centre < half || centre + half >= track.size())
                continue;
            double sum = 0;
            for (std::size_t i = centre - half; i < centre + half; ++i)
                sum += track[i];
            // Clamping makes a larger deviation run along the panel's edge, where its true size
            // cannot be read.
            line << QPointF(x + 0.5, y_of(std::clamp(sum / double(2 * half), -track_range, track_range)));
        }
        p.setPen(QPen(colour, 1.2));
        p.drawPolyline(line);
    };
    draw(as_rendered, QColor(150, 150, 150));
    draw(written, QColor(255, 190, 60));
    return image;
}

// Panels side by side under their labels, columns to a row; null when a
// panel cannot be drawn.
QImage sheet_of(const QStringList &keys, const std::function<QImage(const QString &)> &panel)
{
    // Rounds up so that a part-filled row gets its space: nineteen keys give 23 / 5 = 4 rows.
    const int rows = int((keys.size() + columns - 1) / columns);
    QImage sheet(columns * (panel_w + 4) + 4, rows * (panel_h + label_h + 4) + 4, QImage::Format_RGB32);
    sheet.fill(QColor(40, 40, 40));
    QPainter p(&sheet);
    p.setPen(Qt::white);
    p.setFont(QFont("DejaVu Sans", 9));
    for (int i = 0; i < keys.size(); ++i) {
        const QImage image = panel(keys[i]);
        if (image.isNull())
            return {};
        const int x = 4 + (i % columns) * (panel_w + 4), y = 4 + (i / columns) * (panel_h + label_h + 4);
        p.drawText(QRect(x, y, panel_w, label_h), Qt::AlignLeft | Qt::AlignVCenter,
                   QString("%1.wav  %2 Hz").arg(keys[i]).arg(key_hz(keys[i]), 0, 'f', 1));
        p.drawImage(x, y + label_h, image);
    }
    return sheet;
}

// A palette keeps the committed pictures small.
bool save_small(const QImage &sheet, const QString &path)
{
    return sheet.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither).save(path);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: media_report <program folder> <table> <docs folder> <folder of the recordings "
                             "as rendered>\n");
        return 2;
    }
    // Must precede the application object, which chooses its platform when constructed; offscreen
    // needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QDir program(QString::fromLocal8Bit(argv[1]));
    QFile table_file(QString::fromLocal8Bit(argv[2]));
    const QDir docs(QString::fromLocal8Bit(argv[3]));
    const QDir as_rendered(QString::fromLocal8Bit(argv[4]));
    if (!table_file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "media_report: cannot read %s\n", argv[2]);
        return 1;
    }
    const QString table = QString::fromUtf8(table_file.readAll());
    QStringList keys;
    // Matches rows that begin like "| a4.wav ", at the start of any line, and keeps the table's
    // order.
    for (const auto &m :
         QRegularExpression(R"(^\| ([a-g][1-5])\.wav )", QRegularExpression::MultilineOption).globalMatch(table))
        keys << m.captured(1);

    const auto samples_of = [](const QDir &folder, const QString &key) {
        const std::vector<float> samples = read_wav(folder.filePath(key + ".wav"));
        if (samples.empty())
            std::fprintf(stderr, "media_report: cannot read %s\n", qPrintable(folder.filePath(key + ".wav")));
        return samples;
    };
    const QImage spectrograms = sheet_of(keys, [&](const QString &key) {
        const std::vector<float> samples = samples_of(program, key);
        return samples.empty() ? QImage() : spectrogram(samples, key_hz(key));
    });
    const QImage pitch = sheet_of(keys, [&](const QString &key) {
        const std::vector<float> before = samples_of(as_rendered, key), after = samples_of(program, key);
        return before.empty() || after.empty() ? QImage() : pitch_panel(before, after, key_hz(key));
    });
    // Checked after both sheets were attempted, so one run can name unreadable files from either.
    if (spectrograms.isNull() || pitch.isNull())
        return 1;
    // Both pictures are complete in memory by now, so a failed drawing leaves the docs folder
    // untouched. If the folder cannot be made, the saves below fail and report it.
    QDir().mkpath(docs.path());
    if (!save_small(spectrograms, docs.filePath("recordings.png"))
        || !save_small(pitch, docs.filePath("recordings-pitch.png"))) {
        std::fprintf(stderr, "media_report: cannot write the contact sheets\n");
        return 1;
    }
    // The table goes in unchanged, but the prose around it is fixed: the held part, the axis
    // ranges, the count of nineteen and the picture names are typed out, so a change to the
    // constants or the save calls must be repeated here.
    const QByteArray text =
        ("# The recordings\n\n"
         "Made at build time by tools/make_media from Debian's FluidR3 General MIDI soundfont and measured "
         "on the files written. Pitch is the median, against equal temperament (A4 = 440 Hz), of the "
         "time-mean frequencies of the partials within 25 dB of the strongest; the partial spread is the "
         "largest disagreement among the partials within 12 dB. Where the note's own key plays a sample "
         "whose partials disagree, a neighbouring key is bent to the note.\n\n"
         "Every string of the soundfont carries vibrato. An open string cannot (no finger stops it), so the "
         "six open strings (the contrabass's A1, D2, G2 and the violin's G3, D4, A4) are read along a time "
         "warp that holds their strongest partial at the note's pitch at every instant. The samples' other "
         "partials wobble each their own way as they sweep the body's resonances, which no one warp undoes, "
         "so each is then kept at its own level with its phase held to its slow course. A stopped note keeps "
         "its vibrato, narrowed to 38 cents where it swung wider. The swing is the 10th to 90th percentile, "
         "over the held part (0.3 to 1.9 s), of the strongest partial's frequency smoothed over 20 ms. Below "
         "the note at the onset: the energy under 0.6 of the fundamental (at most 200 Hz) over the first "
         "250 ms, against the whole; a high-pass well under each fundamental takes the samples' onset thump "
         "away. `make media-report` prints this table and redraws this page.\n\n"
         + table
         + "\n## Spectrograms\n\n0 to 2.5 s across, 25 Hz to 11 kHz up (log scale), 70 dB of range; the ticks "
           "on the left mark the note's first eight partials.\n\n![Spectrograms of the nineteen "
           "recordings](recordings.png)\n"
           "\n## Pitch over time\n\n0 to 2.5 s across, -30 to +30 cents up (lines every 10 cents) against "
           "equal temperament: the strongest partial's frequency, a 20 ms mean per column, in grey as the "
           "soundfont renders the note and in orange as written; the lighter band is the held part.\n\n"
           "![Pitch over time of the nineteen recordings, as rendered and as written](recordings-pitch.png)\n")
            .toUtf8();
    QFile out(docs.filePath("recordings.md"));
    // Comparing byte counts makes a short write a failure too.
    if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size()) {
        std::fprintf(stderr, "media_report: cannot write recordings.md\n");
        return 1;
    }
    return 0;
}
