#include "TovraImportFormats/ENEX.h"

#include "TovraFoundation/ISODate.h"
#include "TovraPlatform/Unicode.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QIODevice>
#include <QtCore/QMimeDatabase>
#include <QtCore/QTextBoundaryFinder>
#include <QtCore/QTimeZone>
#include <QtCore/QUuid>
#include <QtCore/QXmlStreamReader>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovra {

namespace XMLFilter {

namespace {
constexpr QByteArrayView kOpen("<![CDATA[");
constexpr QByteArrayView kSplit("]]><![CDATA[");
constexpr QByteArrayView kTextSplit("<!---->");
constexpr qint64 kSectionBytes = 1048576;
// "&#x10FFFF;" and the longest named references fit well within it.
constexpr qint64 kLongestReference = 64;

bool startsCharacter(unsigned char byte) { return byte < 0x80 || byte > 0xBF; }
} // namespace

bool declaresUTF8(QByteArrayView head)
{
    if (head.startsWith("\xEF\xBB\xBF"))
        head = head.sliced(3);
    if (!head.startsWith("<?xml"))
        return true;
    const qsizetype end = head.indexOf("?>");
    const QByteArrayView declaration = head.first(end < 0 ? head.size() : end);
    const qsizetype at = declaration.indexOf("encoding");
    if (at < 0)
        return true;
    qsizetype open = at;
    while (open < declaration.size() && declaration[open] != '"' && declaration[open] != '\'')
        ++open;
    if (open == declaration.size())
        return true;
    const qsizetype close = declaration.indexOf(declaration[open], open + 1);
    const QByteArrayView name = declaration.sliced(open + 1, (close < 0 ? declaration.size() : close) - open - 1);
    return name.compare("UTF-8", Qt::CaseInsensitive) == 0 || name.compare("UTF8", Qt::CaseInsensitive) == 0;
}

void filter(State &state, QByteArrayView chunk, QByteArray &out)
{
    using Mode = State::Mode;
    // Written through a pointer into room made first, with the state in a local: an append a
    // byte, and the state read back after every write, cost more than the filtering itself.
    // A piece adds at most one split for each section it begins.
    State s = std::move(state);
    const qsizetype had = out.size();
    const qsizetype splits = chunk.size() / kSectionBytes + 1;
    out.resize(had + s.section.size() + chunk.size() + splits * std::max(kSplit.size(), kTextSplit.size()));
    char *const begin = out.data();
    char *w = begin + had;
    const auto put = [&w](QByteArrayView bytes) {
        std::memcpy(w, bytes.data(), std::size_t(bytes.size()));
        w += bytes.size();
    };
    // The text run, CDATA piece, attribute value or comment under way is written in place from
    // `piece` on, after what earlier chunks left of it in `section`, and taken back when its end
    // shows it isn't UTF-8 (a CDATA piece keeps its closing "]]", a comment its "--"): one bad
    // byte empties that field and the reader goes on.
    char *piece = w;
    const auto flush = [&](qsizetype keep) {
        if (const qsizetype held = s.section.size(); held > 0) {
            std::memmove(piece + held, piece, std::size_t(w - piece));
            std::memcpy(piece, s.section.constData(), std::size_t(held));
            w += held;
            s.section.clear();
        }
        if (!s.checkUTF8 || QByteArrayView(piece, w - piece).isValidUtf8())
            return;
        keep = std::min<qsizetype>(keep, w - piece);
        std::memmove(piece, w - keep, std::size_t(keep));
        w = piece + keep;
    };
    for (const char c : chunk) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 && byte != 0x09 && byte != 0x0A && byte != 0x0D)
            continue;
        const Mode was = s.mode;
        bool opensValue = false;
        switch (s.mode) {
        case Mode::text:
            if (c == '<') {
                flush(0);
                s.mode = Mode::open;
                s.inReference = false;
                break;
            }
            if (s.sectionBytes >= kSectionBytes && !s.inReference && startsCharacter(byte) && c != '&') {
                flush(0);
                put(kTextSplit);
                piece = w;
                s.sectionBytes = 0;
            }
            ++s.sectionBytes;
            if (c == '&') {
                s.inReference = true;
                s.referenceBytes = 0;
            } else if (c == ';') {
                s.inReference = false;
            } else if (s.inReference && ++s.referenceBytes > kLongestReference) {
                // No reference is this long: the text is broken there, and a run held for its
                // check must still split at its size.
                s.inReference = false;
            }
            break;
        case Mode::open:
            s.mode = c == '!' ? Mode::bang : c == '?' ? Mode::instruction : Mode::tag;
            s.questionMark = false;
            s.quote = 0;
            if (s.mode == Mode::tag && c == '>')
                s.mode = Mode::text;
            break;
        case Mode::bang:
            if (c == '-') {
                s.mode = Mode::bangDash;
            } else if (c == '[') {
                s.mode = Mode::cdataOpen;
                s.matched = 3;
            } else {
                s.mode = c == '>' ? Mode::text : Mode::declaration;
                s.brackets = 0;
                s.quote = 0;
            }
            break;
        case Mode::bangDash:
            s.mode = c == '-' ? Mode::comment : Mode::declaration;
            s.closingBrackets = 0;
            s.brackets = 0;
            s.quote = 0;
            break;
        case Mode::cdataOpen:
            if (c == kOpen[s.matched]) {
                if (++s.matched == kOpen.size()) {
                    s.mode = Mode::cdata;
                    s.inCDATA = true;
                    s.closingBrackets = 0;
                    s.sectionBytes = 0;
                    s.matched = 0;
                }
            } else { // a conditional section of a declaration
                s.mode = Mode::declaration;
                s.brackets = 1;
                s.quote = 0;
                s.matched = 0;
            }
            break;
        case Mode::tag:
            if (s.quote) {
                if (c == s.quote) {
                    flush(0);
                    s.quote = 0;
                }
            } else if (c == '"' || c == '\'') {
                s.quote = c;
                opensValue = true;
            } else if (c == '>') {
                s.mode = Mode::text;
                s.sectionBytes = 0;
            }
            break;
        case Mode::comment:
            if (c == '>' && s.closingBrackets >= 2) {
                flush(2);
                s.mode = Mode::text;
                s.sectionBytes = 0;
            }
            s.closingBrackets = c == '-' ? s.closingBrackets + 1 : 0;
            break;
        case Mode::instruction:
            if (c == '>' && s.questionMark) {
                s.mode = Mode::text;
                s.sectionBytes = 0;
            }
            s.questionMark = c == '?';
            break;
        case Mode::declaration:
            if (s.quote) {
                if (c == s.quote)
                    s.quote = 0;
            } else if (c == '"' || c == '\'') {
                s.quote = c;
            } else if (c == '[') {
                ++s.brackets;
            } else if (c == ']') {
                s.brackets = std::max(0, s.brackets - 1);
            } else if (c == '>' && s.brackets == 0) {
                s.mode = Mode::text;
                s.sectionBytes = 0;
            }
            break;
        case Mode::cdata:
            if (c == '>' && s.closingBrackets >= 2) {
                flush(2);
                s.mode = Mode::text;
                s.inCDATA = false;
                s.closingBrackets = 0;
                s.sectionBytes = 0;
                break;
            }
            if (s.sectionBytes >= kSectionBytes && s.closingBrackets == 0 && startsCharacter(byte) && c != ']') {
                flush(0);
                put(kSplit);
                piece = w;
                s.sectionBytes = 0;
            }
            s.closingBrackets = c == ']' ? s.closingBrackets + 1 : 0;
            ++s.sectionBytes;
            break;
        }
        *w++ = c;
        if (opensValue || (s.mode != was && (s.mode == Mode::text || s.mode == Mode::cdata || s.mode == Mode::comment)))
            piece = w;
    }
    if (s.mode == Mode::text || s.mode == Mode::cdata || s.mode == Mode::comment || (s.mode == Mode::tag && s.quote)) {
        s.section.append(piece, w - piece);
        w = piece;
    }
    state = std::move(s);
    out.truncate(w - begin);
}

void finish(State &state, QByteArray &out)
{
    if (!state.checkUTF8 || QByteArrayView(state.section).isValidUtf8())
        out += state.section;
    state.section.clear();
}

} // namespace XMLFilter

namespace ResourceName {

QString sanitize(const std::optional<QString> &name, const QString &fallback)
{
    QString out;
    const QString source = name.value_or(QString());
    out.reserve(source.size());
    for (const QChar c : source) {
        const char16_t u = c.unicode();
        const bool cut = u == '/' || u == '\\' || u == ':' || u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028
                      || u == 0x2029;
        out.append(cut ? QChar(u'-') : c);
    }
    qsizetype start = 0, end = out.size();
    const auto trimmed = [](QChar c) { return c == u' ' || c == u'\t' || c == u'.'; };
    while (start < end && trimmed(out.at(start)))
        ++start;
    while (end > start && trimmed(out.at(end - 1)))
        --end;
    out = out.mid(start, end - start);
    if (out.isEmpty())
        return fallback;
    if (out.toUtf8().size() <= 200)
        return out;
    // Whole characters off the end until it fits.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, out);
    graphemes.toEnd();
    while (out.toUtf8().size() > 200) {
        const qsizetype previous = graphemes.toPreviousBoundary();
        if (previous <= 0)
            return fallback;
        out.truncate(previous);
    }
    return out;
}

} // namespace ResourceName

namespace ENEX {

ReadError::ReadError(Kind kind, QString message)
    : AppError(kind == Kind::notENEX ? std::string("not an ENEX file") : "malformed ENEX file: " + message.toStdString()),
      m_kind(kind), m_message(std::move(message))
{
}

ReadError ReadError::malformed(const QString &message) { return ReadError(Kind::malformed, message); }
ReadError ReadError::notENEX() { return ReadError(Kind::notENEX, {}); }

std::optional<Instant> date(const QString &text)
{
    const QByteArray t = text.trimmed().toUtf8();
    if (t.size() != 16 || t[8] != 'T' || t[15] != 'Z')
        return std::nullopt;
    const auto number = [&](int from, int count) -> int {
        int value = 0;
        for (int i = from; i < from + count; ++i) {
            if (t[i] < '0' || t[i] > '9')
                return -1;
            value = value * 10 + (t[i] - '0');
        }
        return value;
    };
    const int year = number(0, 4), month = number(4, 2), day = number(6, 2);
    const int hour = number(9, 2), minute = number(11, 2);
    int second = number(13, 2);
    if (year < 0 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0
        || minute > 59 || second < 0 || second > 60)
        return std::nullopt;
    const std::int64_t days = ISODate::days(year, month, day);
    const CivilDate civil = ISODate::civil(days);
    if (civil.year != year || civil.month != month || civil.day != day)
        return std::nullopt;
    if (second == 60)
        second = 59;
    return Instant(double(((days * 24 + hour) * 60 + minute) * 60 + second));
}

std::optional<When> due(const std::optional<QString> &text, const std::optional<QString> &option,
                        const std::optional<QString> &zone)
{
    const auto at = text ? date(*text) : std::nullopt;
    if (!at || at->secondsSince1970 < LocalDate::supportedMin || at->secondsSince1970 > LocalDate::supportedMax)
        return std::nullopt;
    const QString id = zone && When::isValidTimeZone(*zone) ? *zone : QString::fromUtf8(QTimeZone::systemTimeZoneId());
    if (option && option->toLower() == QLatin1String("date_only")) {
        QTimeZone tz(id.toUtf8());
        if (!tz.isValid())
            tz = QTimeZone::utc();
        return When::date(LocalDate::in(*at, tz), id);
    }
    return When::instant(*at, id);
}

QString fallbackName(const QString &mime)
{
    static const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForName(mime);
    QString suffix = type.isValid() ? type.preferredSuffix() : QString();
    if (suffix.isEmpty())
        suffix = QStringLiteral("bin");
    return (mime.startsWith(QLatin1String("image/")) ? QStringLiteral("Image.") : QStringLiteral("Attachment.")) + suffix;
}

namespace {

constexpr qint64 kChunk = 65536;
// In characters, never splitting one.
constexpr qsizetype kTitleLength = 1000;
constexpr qsizetype kTagLength = 200;

// UTF-8 bytes of UTF-16 text, without encoding it.
qint64 utf8Length(QStringView text)
{
    qint64 n = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u < 0x80)
            n += 1;
        else if (u < 0x800)
            n += 2;
        else if (QChar::isHighSurrogate(u) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            n += 4;
            ++i;
        } else
            n += 3;
    }
    return n;
}

} // namespace

std::optional<QByteArray> base64(QStringView text)
{
    // Room is made for whole groups only: a partial one is refused, not decoded past the end.
    if (text.size() % 4 != 0)
        return std::nullopt;
    static const auto table = [] {
        std::array<signed char, 128> t{};
        t.fill(-1);
        const char *alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i)
            t[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
        return t;
    }();
    QByteArray out(text.size() / 4 * 3, Qt::Uninitialized);
    char *w = out.data();
    for (qsizetype i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            const char16_t c = text[i + k].unicode();
            if (c == '=' && last && k >= 2) {
                v[k] = 0;
                ++pad;
                continue;
            }
            if (pad > 0 || c >= 128 || table[c] < 0)
                return std::nullopt;
            v[k] = table[c];
        }
        const std::uint32_t bits = (std::uint32_t(v[0]) << 18) | (std::uint32_t(v[1]) << 12) | (std::uint32_t(v[2]) << 6)
                                 | std::uint32_t(v[3]);
        *w++ = char(bits >> 16);
        if (pad < 2)
            *w++ = char((bits >> 8) & 0xFF);
        if (pad < 1)
            *w++ = char(bits & 0xFF);
    }
    out.truncate(w - out.constData());
    return out;
}

namespace {

// The attachment being read, its open scratch file and its finished file.
struct PendingResource {
    QString mime = QStringLiteral("application/octet-stream");
    std::optional<QString> filename;
};
struct Data {
    int fd = -1;
    QString path;
    QCryptographicHash md5{QCryptographicHash::Md5};
    std::int64_t bytes = 0;
    QString carry;
    bool tooLarge = false;
};
struct Decoded {
    QString path;
    QString md5;
    std::int64_t bytes = 0;
};

class Reader {
public:
    Reader(QString scratch, std::int64_t maxResourceBytes, std::int64_t maxContentBytes)
        : m_scratch(std::move(scratch)), m_maxResourceBytes(maxResourceBytes), m_maxContentBytes(maxContentBytes)
    {
    }
    ~Reader()
    {
        if (m_data && m_data->fd >= 0)
            ::close(m_data->fd);
    }
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;

    std::vector<Note> notes;
    bool sawExport = false;

    void start(const QString &name)
    {
        m_path.push_back(name);
        clearText();
        if (name == QLatin1String("en-export")) {
            sawExport = true;
        } else if (name == QLatin1String("note")) {
            if (m_path.size() == 2)
                m_note = Note();
        } else if (name == QLatin1String("resource")) {
            if (m_note)
                m_resource = PendingResource();
        } else if (name == QLatin1String("data")) {
            if (m_resource)
                openResource();
        } else if (name == QLatin1String("task")) {
            if (m_note) {
                m_task = Task();
                m_taskZone.reset();
                m_dueText.reset();
                m_dueOption.reset();
            }
        }
    }

    void characters(QStringView text)
    {
        if (m_data) {
            appendBase64(text);
            return;
        }
        if (!m_textOverflowed) {
            const qint64 more = utf8Length(text);
            if (m_textBytes + more <= m_maxContentBytes) {
                m_text.append(text);
                m_textBytes += more;
                return;
            }
        }
        m_textOverflowed = true;
        if (m_note)
            m_note->oversized = true;
    }

    void end(const QString &name)
    {
        const QString value = m_text.trimmed();
        const QString parent = m_path.size() >= 2 ? m_path[m_path.size() - 2] : QString();
        if (m_task)
            endTaskElement(name, value, parent);
        else
            endElement(name, value, parent);
        if (!m_path.empty())
            m_path.pop_back();
        clearText();
    }

    // Finishes an attachment whose data a cut-off document left open.
    void closeResource()
    {
        if (!m_data)
            return;
        Data &data = *m_data;
        if (!data.carry.isEmpty() && !data.tooLarge) {
            while (data.carry.size() % 4 != 0)
                data.carry.append(QLatin1Char('='));
            decodeInto(data, data.carry);
        }
        ::close(data.fd);
        data.fd = -1;
        if (data.tooLarge) {
            if (m_note)
                m_note->oversized = true;
            m_decodedTooLarge = true;
            QFile::remove(data.path);
        } else if (data.bytes == 0) {
            QFile::remove(data.path);
        } else {
            m_decoded = Decoded{data.path, QString::fromLatin1(data.md5.result().toHex()), data.bytes};
        }
        m_data.reset();
    }

private:
    void clearText()
    {
        m_text.clear();
        m_textBytes = 0;
        m_textOverflowed = false;
    }

    void endElement(const QString &name, const QString &value, const QString &parent)
    {
        const bool inNote = parent == QLatin1String("note");
        if (name == QLatin1String("note")) {
            if (m_note) {
                notes.push_back(std::move(*m_note));
                m_note.reset();
            }
        } else if (name == QLatin1String("data")) {
            closeResource();
        } else if (name == QLatin1String("resource")) {
            finishResource();
        } else if (m_resource && name == QLatin1String("mime") && parent == QLatin1String("resource")) {
            m_resource->mime = value.toLower();
        } else if (m_resource && name == QLatin1String("file-name") && parent == QLatin1String("resource-attributes")) {
            m_resource->filename = value.isEmpty() ? std::nullopt : std::optional(value);
        } else if (!m_note) {
            return;
        } else if (inNote && name == QLatin1String("title")) {
            m_note->title = Unicode::graphemePrefix(value, kTitleLength);
        } else if (inNote && name == QLatin1String("created")) {
            m_note->created = date(value);
        } else if (inNote && name == QLatin1String("updated")) {
            m_note->updated = date(value);
        } else if (inNote && name == QLatin1String("tag")) {
            if (!value.isEmpty())
                m_note->tags.push_back(Unicode::graphemePrefix(value, kTagLength));
        } else if (inNote && name == QLatin1String("content")) {
            if (m_textOverflowed || m_text.size() > maxContentUnits) {
                m_note->content.clear();
                m_note->contentTooLarge = true;
            } else {
                m_note->content = m_text;
            }
        } else if (parent == QLatin1String("note-attributes")) {
            if (name == QLatin1String("source-url"))
                m_note->sourceURL = value.isEmpty() ? std::nullopt : std::optional(value);
            else if (name == QLatin1String("latitude"))
                m_note->latitude = number(value);
            else if (name == QLatin1String("longitude"))
                m_note->longitude = number(value);
        }
    }

    static std::optional<double> number(const QString &value)
    {
        bool ok = false;
        const double d = value.toDouble(&ok);
        return ok ? std::optional(d) : std::nullopt;
    }

    void endTaskElement(const QString &name, const QString &value, const QString &parent)
    {
        const bool direct = parent == QLatin1String("task");
        if (name == QLatin1String("task")) {
            m_task->due = due(m_dueText, m_dueOption, m_taskZone);
            if (!m_task->title.isEmpty() && m_note)
                m_note->tasks.push_back(std::move(*m_task));
            m_task.reset();
        } else if (direct && name == QLatin1String("title")) {
            m_task->title = Unicode::graphemePrefix(value, kTitleLength);
        } else if (name == QLatin1String("taskStatus")) {
            m_task->completed = value.toLower() == QLatin1String("completed");
        } else if (name == QLatin1String("taskFlag")) {
            m_task->flagged = value.toLower() == QLatin1String("true");
        } else if (direct && name == QLatin1String("created")) {
            m_task->created = date(value);
        } else if (direct && name == QLatin1String("updated")) {
            m_task->updated = date(value);
        } else if (name == QLatin1String("dueDate")) {
            m_dueText = value;
        } else if (name == QLatin1String("dueDateUIOption")) {
            m_dueOption = value.toLower();
        } else if (direct && name == QLatin1String("timeZone")) {
            m_taskZone = value;
        } else if (name == QLatin1String("taskGroupNoteLevelID")) {
            m_task->groupID = value.toLower();
        } else if (name == QLatin1String("reminderDate")) {
            if (const auto at = date(value))
                m_task->reminders.push_back(*at);
        }
    }

    void openResource()
    {
        const QString folder = m_scratch + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0)
            return;
        const QString path = folder + QLatin1Char('/') + ResourceName::sanitize(m_resource->filename, fallbackName(m_resource->mime));
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return;
        if (m_data) // a second data element: the first file stays unreferenced
            closeResource();
        m_data.emplace();
        m_data->fd = fd;
        m_data->path = path;
    }

    void appendBase64(QStringView text)
    {
        if (!m_data || m_data->tooLarge)
            return;
        // The characters but spaces, written in place: an append a character was most of the decode.
        QString &carry = m_data->carry;
        const qsizetype had = carry.size();
        carry.resize(had + text.size());
        QChar *const begin = carry.data();
        QChar *w = begin + had;
        for (const QChar c : text)
            if (!c.isSpace())
                *w++ = c;
        carry.truncate(w - begin);
        const qsizetype n = carry.size() / 4 * 4;
        if (n == 0)
            return;
        decodeInto(*m_data, QStringView(carry).left(n));
        carry.remove(0, n);
    }

    void decodeInto(Data &data, QStringView text)
    {
        const auto bytes = base64(text);
        if (!bytes)
            return; // those characters are lost
        data.bytes += bytes->size();
        if (data.bytes > m_maxResourceBytes) {
            data.tooLarge = true;
            return;
        }
        data.md5.addData(*bytes);
        qsizetype done = 0;
        while (done < bytes->size()) {
            const ssize_t n = ::write(data.fd, bytes->constData() + done, size_t(bytes->size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break; // a write error leaves a short file, as a full disk would
            done += n;
        }
    }

    void finishResource()
    {
        if (!m_resource)
            return;
        const QString name = ResourceName::sanitize(m_resource->filename, fallbackName(m_resource->mime));
        if (m_decoded) {
            QString path = m_decoded->path;
            const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
            if (path.mid(slash + 1) != name) {
                const QString renamed = path.left(slash + 1) + name;
                if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(renamed).constData()) == 0)
                    path = renamed;
            }
            if (m_note)
                m_note->resources.push_back(Resource{path, m_decoded->md5, m_resource->mime, m_resource->filename, m_decoded->bytes});
        } else if (m_note) {
            m_note->droppedFiles.push_back(name);
            if (m_decodedTooLarge)
                m_note->tooLargeFiles.push_back(name);
        }
        m_decodedTooLarge = false;
        m_decoded.reset();
        m_resource.reset();
    }

    const QString m_scratch;
    const std::int64_t m_maxResourceBytes;
    const std::int64_t m_maxContentBytes;
    std::vector<QString> m_path;
    std::optional<Note> m_note;
    QString m_text;
    qint64 m_textBytes = 0;
    bool m_textOverflowed = false;
    std::optional<PendingResource> m_resource;
    std::optional<Data> m_data;
    std::optional<Decoded> m_decoded;
    bool m_decodedTooLarge = false;
    std::optional<Task> m_task;
    std::optional<QString> m_taskZone;
    std::optional<QString> m_dueText;
    std::optional<QString> m_dueOption;
};

} // namespace

Export readExport(QIODevice &source, const QString &scratch, std::int64_t maxResourceBytes, std::int64_t maxContentBytes)
{
    if (!QDir().mkpath(scratch))
        throw std::system_error(errno ? errno : EACCES, std::generic_category(), "Couldn't create the scratch folder");
    if (!source.isOpen() && !source.open(QIODevice::ReadOnly))
        throw ReadError::notENEX();

    Reader reader(QDir(scratch).absolutePath(), maxResourceBytes, maxContentBytes);
    QXmlStreamReader xml;
    xml.setNamespaceProcessing(false);
    XMLFilter::State state;
    QByteArray chunk(kChunk, Qt::Uninitialized);
    QByteArray filtered;
    bool sourceEnded = false;
    bool readAny = false;
    bool ended = false;
    for (;;) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::Invalid) {
            if (xml.error() != QXmlStreamReader::PrematureEndOfDocumentError || sourceEnded)
                break;
            const qint64 n = source.read(chunk.data(), kChunk);
            if (n <= 0) {
                sourceEnded = true;
                filtered.clear();
                XMLFilter::finish(state, filtered);
                xml.addData(filtered);
                continue;
            }
            if (!readAny)
                state.checkUTF8 = XMLFilter::declaresUTF8(QByteArrayView(chunk.constData(), n));
            readAny = true;
            filtered.clear();
            XMLFilter::filter(state, QByteArrayView(chunk.constData(), n), filtered);
            xml.addData(filtered);
            continue;
        }
        switch (token) {
        case QXmlStreamReader::StartElement:
            reader.start(xml.qualifiedName().toString());
            break;
        case QXmlStreamReader::EndElement:
            reader.end(xml.qualifiedName().toString());
            break;
        case QXmlStreamReader::Characters:
            reader.characters(xml.text());
            break;
        default:
            break;
        }
        if (token == QXmlStreamReader::EndDocument) {
            ended = true;
            break;
        }
    }
    reader.closeResource();
    if (!reader.sawExport)
        throw ReadError::notENEX();
    const bool ok = ended && !xml.hasError();
    if (!ok && reader.notes.empty())
        throw ReadError::malformed(xml.errorString().isEmpty() ? QStringLiteral("unreadable") : xml.errorString());
    return Export{std::move(reader.notes), ok};
}

Export readExport(const QString &file, const QString &scratch, std::int64_t maxResourceBytes, std::int64_t maxContentBytes)
{
    QFile source(file);
    if (!source.open(QIODevice::ReadOnly))
        throw ReadError::notENEX();
    return readExport(source, scratch, maxResourceBytes, maxContentBytes);
}

namespace {
std::vector<Note> completeNotes(Export exported)
{
    if (!exported.complete)
        throw ReadError::malformed(QStringLiteral("the file ends early or is damaged"));
    return std::move(exported.notes);
}
} // namespace

std::vector<Note> read(QIODevice &source, const QString &scratch, std::int64_t maxResourceBytes, std::int64_t maxContentBytes)
{
    return completeNotes(readExport(source, scratch, maxResourceBytes, maxContentBytes));
}

std::vector<Note> read(const QString &file, const QString &scratch, std::int64_t maxResourceBytes, std::int64_t maxContentBytes)
{
    return completeNotes(readExport(file, scratch, maxResourceBytes, maxContentBytes));
}

} // namespace ENEX

} // namespace tovra
