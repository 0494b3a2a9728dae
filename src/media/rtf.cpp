/*
 * Turns the bytes of a text file into something Qt can show: Rich Text Format into a
 * QTextDocument, or other text into a QString. The RTF side is a single pass: run() splits the
 * bytes into braces, control words and plain characters, and character() sends each character to
 * the text, the font table, the colour table or nowhere, as the current group's destination says.
 * Text waits in pending_ until flush() inserts it with the format in state_, so a change of format
 * has to come after a flush. Opening a group saves state_ on a stack, and closing it brings it
 * back.
 */
#include "media/rtf.h"

#include <QColor>
#include <QHash>
#include <QStringDecoder>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextOption>

#include <algorithm>
#include <vector>

namespace {

// One Windows-1252 byte as Unicode.
QChar windows_1252(unsigned char byte)
{
    // 0x80-0x9F differ from Latin-1; the five unassigned bytes keep their code.
    // clang-format off
    static constexpr char16_t high[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
        0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    // clang-format on
    if (byte >= 0x80 && byte < 0xA0)
        return QChar(high[byte - 0x80]);
    return QChar(byte);
}

} // namespace

std::optional<QString> read_plain_text(const QByteArray &bytes)
{
    if (bytes.contains('\0'))
        return std::nullopt;
    // Stateless, so a sequence cut off by the end of the bytes counts as an error instead of being
    // held for a next call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() converts only when its result becomes a QString, so hasError() means something only
    // after this assignment; with auto it would be asked too soon.
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    text.clear();
    text.reserve(bytes.size());
    for (char c : bytes)
        text.append(windows_1252(static_cast<unsigned char>(c)));
    return text;
}

namespace {

// Groups that may be open at once: opening a 201st makes run() return false, which bounds the
// stack.
constexpr int max_depth = 200;
constexpr qlonglong max_value = 1 << 24;
constexpr int largest_indent = 31680;     // twips: 22 inches, wider than any page
constexpr int largest_half_points = 2000; // a 1000-point font

enum class Destination { Text, FontTable, ColorTable, Skip };

struct CharState {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    int font = -1;
    int half_points = 0; // 0: the control's own size
    int color = 0;       // index in the colour table; 0 is "auto"
    int highlight = 0;
};

struct ParaState {
    Qt::Alignment alignment = Qt::AlignLeft;
    int left = 0, right = 0, first = 0, before = 0, after = 0; // twips
};

// What a brace saves and restores, copied whole. The font and colour tables stay outside it
// because they serve the entire document.
struct GroupState {
    Destination destination = Destination::Text;
    CharState chars;
    ParaState para;
    int unicode_skip = 1;
};

// Destinations whose content is never text to show.
bool is_hidden_destination(const QByteArray &word)
{
    // clang-format off
    static const QByteArray hidden[] = {
        "stylesheet", "info",     "pict",       "header",      "footer",        "headerl",
        "headerr",    "headerf",  "footerl",    "footerr",     "footerf",       "object",
        "fldinst",    "themedata", "colorschememapping", "latentstyles", "datastore",
        "xmlnstbl",   "listtable", "listoverridetable",  "rsidtbl",      "generator",
        "filetbl",    "revtbl",   "pgdsctbl",   "bkmkstart",   "bkmkend",       "footnote",
        "annotation", "comment",  "private",    "userprops",   "xe",            "tc"};
    // clang-format on
    for (const auto &h : hidden)
        if (word == h)
            return true;
    return false;
}

double twips_to_pixels(int twips)
{
    return twips / 15.0; // 1440 twips an inch, 96 pixels an inch
}

class Reader {
public:
    Reader(const QByteArray &bytes, QTextDocument &document) : in_(bytes), document_(document), cursor_(&document) {}

    bool run()
    {
        if (!in_.startsWith("{\\rtf"))
            return false;
        document_.clear();
        cursor_ = QTextCursor(&document_);
        // One edit for the whole text: outside an edit, every insert lays out its
        // paragraph again, which is quadratic in a long one.
        cursor_.beginEditBlock();
        // A file cut off before its last brace simply runs out of bytes here, and the text read so
        // far is kept.
        while (pos_ < in_.size()) {
            const char c = in_[pos_];
            if (c == '{') {
                ++pos_;
                if (!open_group())
                    return false;
            } else if (c == '}') {
                ++pos_;
                if (close_group())
                    break; // the outer group is closed: the document ends
            } else if (c == '\\') {
                ++pos_;
                control();
            } else {
                ++pos_;
                if (c != '\r' && c != '\n')
                    character(c == '\t' ? QChar('\t') : windows_1252(static_cast<unsigned char>(c)));
            }
        }
        end_paragraph(false);
        cursor_.endEditBlock();
        return true;
    }

private:
    bool open_group()
    {
        flush();
        if (int(stack_.size()) >= max_depth)
            return false;
        stack_.push_back(state_);
        skip_ = 0;
        return true;
    }

    // Returns true when the outermost group has closed.
    bool close_group()
    {
        // The text of this group still needs this group's format, so it goes in before the outer
        // state comes back.
        flush();
        // A last font name may lack its semicolon. The destination has to be tested before state_
        // is replaced below.
        if (state_.destination == Destination::FontTable && font_index_ >= 0 && !font_name_.isEmpty())
            store_font();
        if (stack_.empty())
            return true;
        state_ = stack_.back();
        stack_.pop_back();
        skip_ = 0;
        return stack_.empty();
    }

    // Reads what follows a backslash, which run() has already passed. A non-letter is a symbol of
    // one character; otherwise the letters make the word, an optional signed number its value, and
    // one space after them is swallowed as a separator. For \fs24 and a space, the word is fs and
    // the value 24; a second space would be text.
    void control()
    {
        if (pos_ >= in_.size())
            return;
        const char c = in_[pos_];
        if (!std::isalpha(static_cast<unsigned char>(c))) {
            ++pos_;
            symbol(c);
            return;
        }
        const qsizetype start = pos_;
        while (pos_ < in_.size() && std::isalpha(static_cast<unsigned char>(in_[pos_])))
            ++pos_;
        const QByteArray word = in_.mid(start, pos_ - start);
        bool has_value = false;
        int value = 0;
        const qsizetype digits = pos_;
        if (pos_ < in_.size() && (in_[pos_] == '-' || std::isdigit(static_cast<unsigned char>(in_[pos_])))) {
            ++pos_;
            while (pos_ < in_.size() && std::isdigit(static_cast<unsigned char>(in_[pos_])))
                ++pos_;
            bool ok = false;
            // Twelve characters at most, sign included, so the conversion itself cannot overflow;
            // a lone minus fails it and counts as no value.
            const qlonglong parsed = in_.mid(digits, std::min<qsizetype>(pos_ - digits, 12)).toLongLong(&ok);
            // Values are 16-bit in the format; larger ones are clamped, so no
            // arithmetic on them can overflow.
            value = int(std::clamp<qlonglong>(parsed, -max_value, max_value));
            has_value = ok;
        }
        if (pos_ < in_.size() && in_[pos_] == ' ')
            ++pos_;
        control_word(word, has_value, value);
    }

    void symbol(char c)
    {
        switch (c) {
        case '\'': {
            bool ok = false;
            // Two hex digits: e9 is 233, which gives U+00E9. When they are not hex, both bytes are
            // passed over and nothing is shown.
            const int byte = in_.mid(pos_, 2).toInt(&ok, 16);
            pos_ = std::min<qsizetype>(pos_ + 2, in_.size());
            if (ok)
                character(windows_1252(static_cast<unsigned char>(byte)));
            return;
        }
        case '*':
            starred_ = true;
            return;
        case '~':
            character(QChar(0x00A0));
            return;
        case '_':
            character(QChar(0x2011));
            return;
        case '-': // optional hyphen: shown only at a line end, which we leave to Qt
            return;
        case '\r':
        case '\n':
            // A backslash at a line end is a paragraph break. With \r\n the \r makes it, and run()
            // then drops the bare \n.
            paragraph();
            return;
        default: // \\ \{ \} and anything else stand for themselves
            character(QChar(c));
        }
    }

    void control_word(const QByteArray &w, bool has_value, int value)
    {
        const bool starred = std::exchange(starred_, false);
        if (state_.destination == Destination::Skip) {
            // Raw bytes may hold braces and backslashes, so they are jumped over even in a hidden
            // group such as pict. max() keeps a negative count from moving pos_ back.
            if (w == "bin" && has_value)
                pos_ = std::min<qsizetype>(pos_ + std::max(value, 0), in_.size());
            return;
        }
        if (w == "u") {
            character(QChar(static_cast<char16_t>(value < 0 ? value + 65536 : value)));
            skip_ = state_.unicode_skip;
            return;
        }
        skip_ = 0;
        // From here on a word may change the format, and the text before it must keep the old one.
        flush();
        // A starred word is skipped even when its name is known. close_group() brings back the
        // outer destination, so only the rest of this group is hidden.
        if (starred || is_hidden_destination(w)) {
            state_.destination = Destination::Skip;
            return;
        }
        // For switches such as \b: no number or a nonzero one turns them on, and \b0 turns them
        // off.
        const bool on = !has_value || value != 0;
        CharState &ch = state_.chars;
        ParaState &pa = state_.para;
        // One control word a line: the chain reads as a table.
        // clang-format off
        if (w == "fonttbl") state_.destination = Destination::FontTable;
        else if (w == "colortbl") state_.destination = Destination::ColorTable;
        else if (w == "deff") default_font_ = value;
        else if (w == "f") {
            if (state_.destination == Destination::FontTable) {
                font_index_ = value;
                font_name_.clear();
            } else {
                ch.font = value;
            }
        }
        else if (w == "red") red_ = value;
        else if (w == "green") green_ = value;
        else if (w == "blue") blue_ = value;
        else if (w == "fs") ch.half_points = has_value ? std::clamp(value, 0, largest_half_points) : 24;
        else if (w == "b") ch.bold = on;
        else if (w == "i") ch.italic = on;
        else if (w == "ul") ch.underline = on;
        else if (w == "ulnone") ch.underline = false;
        else if (w == "cf") ch.color = value;
        else if (w == "highlight" || w == "cb") ch.highlight = value;
        else if (w == "plain") ch = CharState{};
        else if (w == "pard") pa = ParaState{};
        else if (w == "ql") pa.alignment = Qt::AlignLeft;
        else if (w == "qc") pa.alignment = Qt::AlignHCenter;
        else if (w == "qr") pa.alignment = Qt::AlignRight;
        else if (w == "qj") pa.alignment = Qt::AlignJustify;
        else if (w == "li") pa.left = std::clamp(value, -largest_indent, largest_indent);
        else if (w == "ri") pa.right = std::clamp(value, -largest_indent, largest_indent);
        else if (w == "fi") pa.first = std::clamp(value, -largest_indent, largest_indent);
        else if (w == "sb") pa.before = std::clamp(value, -largest_indent, largest_indent);
        else if (w == "sa") pa.after = std::clamp(value, -largest_indent, largest_indent);
        else if (w == "uc") state_.unicode_skip = std::max(value, 0);
        else if (w == "par" || w == "row" || w == "sect" || w == "page") paragraph();
        else if (w == "line") character(QChar::LineSeparator);
        else if (w == "tab" || w == "cell") character(QChar('\t'));
        else if (w == "emdash") character(QChar(0x2014));
        else if (w == "endash") character(QChar(0x2013));
        else if (w == "bullet") character(QChar(0x2022));
        else if (w == "lquote") character(QChar(0x2018));
        else if (w == "rquote") character(QChar(0x2019));
        else if (w == "ldblquote") character(QChar(0x201C));
        else if (w == "rdblquote") character(QChar(0x201D));
        else if (w == "bin" && has_value) pos_ = std::min<qsizetype>(pos_ + std::max(value, 0), in_.size());
        // clang-format on
        // Every other word is a property we do not render.
    }

    void character(QChar c)
    {
        if (skip_ > 0) { // the stand-in that follows a \uN
            --skip_;
            return;
        }
        switch (state_.destination) {
        case Destination::Text:
            pending_.append(c);
            return;
        case Destination::FontTable:
            if (c == QChar(';'))
                store_font();
            else
                font_name_.append(c);
            return;
        case Destination::ColorTable:
            if (c == QChar(';')) {
                // Entries are numbered by their place, so one without a \red still takes a slot,
                // as empty. A lone semicolon followed by \red255\green0\blue0; gives nothing at
                // index 0 and red at index 1.
                colors_.push_back(red_ < 0 ? std::optional<QColor>()
                                           : QColor(red_, std::max(green_, 0), std::max(blue_, 0)));
                red_ = green_ = blue_ = -1;
            }
            return;
        case Destination::Skip:
            return;
        }
    }

    void store_font()
    {
        if (font_index_ >= 0)
            fonts_.insert(font_index_, font_name_.trimmed());
        font_index_ = -1;
        font_name_.clear();
    }

    QTextCharFormat char_format() const
    {
        const CharState &ch = state_.chars;
        QTextCharFormat format;
        format.setFontWeight(ch.bold ? QFont::Bold : QFont::Normal);
        format.setFontItalic(ch.italic);
        format.setFontUnderline(ch.underline);
        const int font = ch.font >= 0 ? ch.font : default_font_;
        if (const auto found = fonts_.find(font); found != fonts_.end() && !found->isEmpty())
            format.setFontFamilies({*found});
        if (ch.half_points > 0)
            format.setFontPointSize(ch.half_points / 2.0);
        if (auto c = color(ch.color))
            format.setForeground(*c);
        if (auto c = color(ch.highlight))
            format.setBackground(*c);
        return format;
    }

    std::optional<QColor> color(int index) const
    {
        if (index <= 0 || index >= int(colors_.size()))
            return std::nullopt;
        return colors_[std::size_t(index)];
    }

    QTextBlockFormat block_format() const
    {
        const ParaState &pa = state_.para;
        QTextBlockFormat format;
        format.setAlignment(pa.alignment);
        format.setLeftMargin(twips_to_pixels(pa.left));
        format.setRightMargin(twips_to_pixels(pa.right));
        // With \li720 and \fi-360 the left margin is 48 pixels and the first line starts 24 to its
        // left; the tab stop set below at 24 then lands on the margin.
        format.setTextIndent(twips_to_pixels(pa.first));
        // A hanging first line tabs to the paragraph's indent, as in a list (Qt
        // counts tab stops from where the first line starts).
        if (pa.first < 0 && pa.left > 0)
            format.setTabPositions({QTextOption::Tab(twips_to_pixels(-pa.first), QTextOption::LeftTab)});
        format.setTopMargin(twips_to_pixels(pa.before));
        format.setBottomMargin(twips_to_pixels(pa.after));
        return format;
    }

    void flush()
    {
        if (pending_.isEmpty())
            return;
        cursor_.insertText(pending_, char_format());
        pending_.clear();
    }

    void paragraph()
    {
        // A break inside a table or a hidden group must not reach the document.
        if (state_.destination == Destination::Text)
            end_paragraph(true);
    }

    void end_paragraph(bool another)
    {
        // Text first: inserted after the new block, it would land in the next paragraph.
        flush();
        // Paragraph properties count as they stand when the paragraph ends, even if set after its
        // first words; a following block starts with the same ones.
        cursor_.setBlockFormat(block_format());
        if (another)
            cursor_.insertBlock(block_format(), char_format());
    }

    const QByteArray &in_;
    qsizetype pos_ = 0;
    QTextDocument &document_;
    QTextCursor cursor_;

    GroupState state_;
    std::vector<GroupState> stack_;
    bool starred_ = false;
    int skip_ = 0;
    QString pending_;

    QHash<int, QString> fonts_;
    int default_font_ = -1;
    int font_index_ = -1;
    QString font_name_;

    std::vector<std::optional<QColor>> colors_;
    int red_ = -1, green_ = -1, blue_ = -1;
};

} // namespace

bool read_rtf(const QByteArray &bytes, QTextDocument &document)
{
    return Reader(bytes, document).run();
}
