// Writes the recordings' report for the docs: the generator's table, and a
// contact sheet of their spectrograms drawn from the files themselves.
//   media_report <program folder> <table> <docs folder>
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
#include <vector>

namespace {

constexpr int rate = 44100;
constexpr int window = 8192; // 5.4 Hz bins: the partials of D1 stand apart
constexpr int hop = 512;
constexpr double low_hz = 25, high_hz = 11000;
constexpr int panel_w = 180, panel_h = 120, label_h = 18, columns = 5;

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
    return QColor::fromHsvF(std::fmod(0.75 + 0.4 * v, 1.0), 1.0 - 0.7 * v * v * v, std::min(1.0, 1.6 * v));
}

double key_hz(const QString &key)
{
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
            const std::size_t at = centre + std::size_t(i);
            const double w = 0.5 - 0.5 * std::cos(2 * M_PI * i / window);
            buffer[std::size_t(i)] =
                at >= std::size_t(window / 2) && at - window / 2 < samples.size() ? w * samples[at - window / 2] : 0.0;
        }
        transform(buffer);
        for (int y = 0; y < panel_h; ++y) {
            auto hz = [](double row) { return low_hz * std::pow(high_hz / low_hz, 1 - row / panel_h); };
            const auto lo = std::size_t(hz(y + 1) * window / rate), hi = std::size_t(hz(y) * window / rate);
            double power = 0;
            for (std::size_t k = lo; k <= hi; ++k)
                power = std::max(power, std::norm(buffer[k]));
            db[std::size_t(x)][std::size_t(y)] = 10 * std::log10(power + 1e-20);
            top = std::max(top, db[std::size_t(x)][std::size_t(y)]);
        }
    }
    for (int x = 0; x < panel_w; ++x)
        for (int y = 0; y < panel_h; ++y)
            image.setPixelColor(x, y, heat((db[std::size_t(x)][std::size_t(y)] - top + 70) / 70));
    QPainter p(&image);
    p.setPen(QColor(0, 220, 255));
    for (int h = 1; h <= 8; ++h) {
        const double y = panel_h * (1 - std::log(h * f0 / low_hz) / std::log(high_hz / low_hz));
        p.drawLine(QPointF(0, y), QPointF(h == 1 ? 8 : 4, y));
    }
    return image;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: media_report <program folder> <table> <docs folder>\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QDir program(QString::fromLocal8Bit(argv[1]));
    QFile table_file(QString::fromLocal8Bit(argv[2]));
    const QDir docs(QString::fromLocal8Bit(argv[3]));
    if (!table_file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "media_report: cannot read %s\n", argv[2]);
        return 1;
    }
    const QString table = QString::fromUtf8(table_file.readAll());
    QStringList keys;
    for (const auto &m :
         QRegularExpression(R"(^\| ([a-g][1-5])\.wav )", QRegularExpression::MultilineOption).globalMatch(table))
        keys << m.captured(1);

    const int rows = int((keys.size() + columns - 1) / columns);
    QImage sheet(columns * (panel_w + 4) + 4, rows * (panel_h + label_h + 4) + 4, QImage::Format_RGB32);
    sheet.fill(QColor(40, 40, 40));
    QPainter p(&sheet);
    p.setPen(Qt::white);
    p.setFont(QFont("DejaVu Sans", 9));
    for (int i = 0; i < keys.size(); ++i) {
        const std::vector<float> samples = read_wav(program.filePath(keys[i] + ".wav"));
        if (samples.empty()) {
            std::fprintf(stderr, "media_report: cannot read %s.wav\n", qPrintable(keys[i]));
            return 1;
        }
        const int x = 4 + (i % columns) * (panel_w + 4), y = 4 + (i / columns) * (panel_h + label_h + 4);
        p.drawText(QRect(x, y, panel_w, label_h), Qt::AlignLeft | Qt::AlignVCenter,
                   QString("%1.wav  %2 Hz").arg(keys[i]).arg(key_hz(keys[i]), 0, 'f', 1));
        p.drawImage(x, y + label_h, spectrogram(samples, key_hz(keys[i])));
    }
    p.end();
    QDir().mkpath(docs.path());
    // A palette keeps the committed picture small.
    if (!sheet.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither)
             .save(docs.filePath("recordings.png"))) {
        std::fprintf(stderr, "media_report: cannot write the contact sheet\n");
        return 1;
    }
    const QByteArray text =
        ("# The recordings\n\n"
         "Made at build time by tools/make_media from Debian's FluidR3 General MIDI soundfont and measured "
         "on the files written. Pitch is the median, against equal temperament (A4 = 440 Hz), of the "
         "time-mean frequencies of the partials within 25 dB of the strongest; the partial spread is the "
         "largest disagreement among the partials within 12 dB. Where the note's own key plays a sample "
         "whose partials disagree, a neighbouring key is bent to the note. `make media-report` prints this "
         "table and redraws this page.\n\n"
         + table
         + "\n## Spectrograms\n\n0 to 2.5 s across, 25 Hz to 11 kHz up (log scale), 70 dB of range; the ticks "
           "on the left mark the note's first eight partials.\n\n![Spectrograms of the nineteen "
           "recordings](recordings.png)\n")
            .toUtf8();
    QFile out(docs.filePath("recordings.md"));
    if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size()) {
        std::fprintf(stderr, "media_report: cannot write recordings.md\n");
        return 1;
    }
    return 0;
}
