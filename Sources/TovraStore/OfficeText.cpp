/*
 * Pulls plain text out of office documents and measures or unpacks ZIP packages. The DOCX and ODT
 * readers fetch one XML part through ZipDirectory::entry and walk it as a stream of events, adding
 * tabs, spaces and line breaks where the markup asks for them. RTF is scanned byte by byte with a
 * stack of group states. Word 97-2003 files first go through CompoundFile, which must parse its
 * sector tables before a named stream can be read; doc then follows the piece table from the table
 * stream back into the main stream. No state outlives a call, and failures to open or decode a
 * container come back as an empty optional.
 */
#include "TovraStore/OfficeText.h"

#include "TovraCore/ZipArchive.h"

#include <QtCore/QFile>
#include <QtCore/QSet>
#include <QtCore/QStringDecoder>
#include <QtCore/QXmlStreamReader>
#include <QtCore/QtEndian>

#include <algorithm>
#include <cctype>
#include <system_error>

#include <vector>

namespace tovra {

namespace {

// Both readers accept a pointer at whatever alignment, which the packed header and table offsets
// below need. They check no bounds, so the caller must have proved that two or four bytes are
// there.
quint16 le16(const char *p) { return qFromLittleEndian<quint16>(reinterpret_cast<const uchar *>(p)); }
quint32 le32(const char *p) { return qFromLittleEndian<quint32>(reinterpret_cast<const uchar *>(p)); }

// The archive's members; none when it can't be listed.
std::optional<std::vector<ZipArchive::Entry>> listing(const QString &path)
{
    try {
        return ZipArchive::entries(path);
    } catch (const ZipArchive::ZipError &) {
        // Refused archives and system errors both become an empty optional; other exceptions, such
        // as running out of memory, still reach the caller.
        return std::nullopt;
    } catch (const std::system_error &) {
        return std::nullopt;
    }
}

// A run of spaces as text:c counts it, clamped as the document reader clamps it.
int spaces(const QXmlStreamReader &reader)
{
    // A missing or unreadable count converts to 0 and is raised to 1, so a bare text:s is one
    // space. A count of 5000 becomes 1000, which keeps a tiny element from growing into a huge
    // string.
    return std::clamp(reader.attributes().value(QStringLiteral("text:c")).toInt(), 1, 1000);
}

// Keeps character data only while inside textElement, and adds a newline when an element in breaks
// closes, so the newline follows the paragraph's text. With docx's arguments, a paragraph holding
// the text a, a tab element and the text b becomes a, tab, b, newline. Names are compared with
// their prefix, as written in the XML.
QString xmlText(const QByteArray &xml, const QString &textElement, const QSet<QString> &breaks,
                const QSet<QString> &tabs, const QString &space)
{
    QXmlStreamReader reader(xml);
    QString out;
    bool inText = false;
    // The cap is tested between events, so reading stops early on a huge part, and XML after that
    // point is not examined for errors.
    while (!reader.atEnd() && out.size() < OfficeText::maxSearchCharacters) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            const QString name = reader.qualifiedName().toString();
            if (name == textElement)
                inText = true;
            else if (tabs.contains(name))
                out += QLatin1Char('\t');
            else if (name == space)
                out += QString(spaces(reader), QLatin1Char(' '));
            else if (name == QLatin1String("w:br") || name == QLatin1String("w:cr")
                     || name == QLatin1String("text:line-break"))
                out += QLatin1Char('\n');
            break;
        }
        case QXmlStreamReader::EndElement: {
            const QString name = reader.qualifiedName().toString();
            if (name == textElement)
                inText = false;
            else if (breaks.contains(name))
                out += QLatin1Char('\n');
            break;
        }
        case QXmlStreamReader::Characters:
            if (inText || textElement.isEmpty())
                out += reader.text();
            break;
        default:
            break;
        }
    }
    if (reader.hasError())
        return {};
    // One event can append a long run of text and overshoot the cap that the loop tests, so the
    // excess is cut here.
    out.truncate(OfficeText::maxSearchCharacters);
    return out;
}

} // namespace

namespace ZipDirectory {

std::optional<std::int64_t> uncompressedSize(const QString &path, const std::function<bool(const QString &)> &counting)
{
    const auto entries = listing(path);
    if (!entries)
        return std::nullopt;
    std::int64_t total = 0;
    // The predicate sees lower-cased names, so it must compare against lower-case text. If it
    // accepts nothing, the total is 0, which differs from the empty optional for an archive that
    // can't be listed.
    for (const ZipArchive::Entry &e : *entries)
        if (counting(e.name.toLower()))
            total += std::int64_t(e.uncompressedSize);
    return total;
}

std::optional<QByteArray> entry(const QString &path, const QString &name, std::int64_t maxBytes)
{
    const auto entries = listing(path);
    if (!entries)
        return std::nullopt;
    for (const ZipArchive::Entry &e : *entries) {
        // Names match without regard to case. The first match decides the result: if reading it
        // fails, a later entry of the same name is not tried.
        if (e.name.toLower() != name.toLower())
            continue;
        try {
            return ZipArchive::read(path, e, maxBytes); // the declared size and the actual output count
        } catch (const ZipArchive::ZipError &) {
            return std::nullopt;
        } catch (const std::system_error &) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

} // namespace ZipDirectory

namespace OfficeText {

std::optional<QString> docx(const QString &path)
{
    const auto xml = ZipDirectory::entry(path, QStringLiteral("word/document.xml"), maxPackageXMLBytes);
    if (!xml)
        return std::nullopt;
    // Text counts only inside w:t, so field instructions and other character data in the part stay
    // out of the result.
    return xmlText(*xml, QStringLiteral("w:t"), {QStringLiteral("w:p")}, {QStringLiteral("w:tab")}, QString());
}

std::optional<QString> odt(const QString &path)
{
    const auto xml = ZipDirectory::entry(path, QStringLiteral("content.xml"), maxPackageXMLBytes);
    if (!xml)
        return std::nullopt;
    // Text sits directly in paragraphs and headings; the other character data is layout.
    QXmlStreamReader reader(*xml);
    QString out;
    // A counter rather than a flag, because a paragraph can hold a text box with paragraphs of its
    // own. When the inner one closes, depth drops from 2 to 1 and the rest of the outer paragraph
    // is still collected.
    int depth = 0; // open text:p / text:h
    while (!reader.atEnd() && out.size() < OfficeText::maxSearchCharacters) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            const QString name = reader.qualifiedName().toString();
            if (name == QLatin1String("text:p") || name == QLatin1String("text:h"))
                ++depth;
            else if (name == QLatin1String("text:s"))
                out += QString(spaces(reader), QLatin1Char(' '));
            else if (name == QLatin1String("text:tab"))
                out += QLatin1Char('\t');
            else if (name == QLatin1String("text:line-break"))
                out += QLatin1Char('\n');
            break;
        }
        case QXmlStreamReader::EndElement: {
            const QString name = reader.qualifiedName().toString();
            if ((name == QLatin1String("text:p") || name == QLatin1String("text:h")) && depth > 0) {
                --depth;
                out += QLatin1Char('\n');
            }
            break;
        }
        case QXmlStreamReader::Characters:
            if (depth > 0)
                out += reader.text();
            break;
        default:
            break;
        }
    }
    if (reader.hasError())
        return std::nullopt;
    // The last event may have carried the text past the cap, so the result is cut to the exact
    // limit.
    out.truncate(maxSearchCharacters);
    return out;
}

std::optional<QString> rtf(const QByteArray &bytes)
{
    if (!bytes.startsWith("{\\rtf"))
        return std::nullopt;
    // Control words whose group holds tables, metadata, pictures or page furniture instead of body
    // text. Meeting one hides the rest of its group, including the groups nested in it.
    static const QSet<QByteArray> skipped{"fonttbl", "colortbl", "stylesheet", "info", "pict", "header", "footer",
                                          "headerl", "headerr", "footerl", "footerr", "object", "themedata",
                                          "datastore", "latentstyles", "listtable", "listoverridetable",
                                          "rsidtbl", "generator", "xmlnstbl", "mmathPr", "filetbl", "revtbl"};
    struct Group {
        bool skipping = false;
        int unicodeSkip = 1;
    };
    std::vector<Group> stack{Group{}};
    QString out;
    QStringDecoder cp1252("windows-1252");
    int pendingSkip = 0; // fallback characters after \uN
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        const char c = bytes[i];
        if (c == '{') {
            // The stack begins with one entry for the text outside all braces, so 512 nested
            // groups are accepted and one more rejects the input. This bounds the memory that a
            // run of opening braces can take.
            if (stack.size() > 512)
                return std::nullopt;
            stack.push_back(stack.back());
            ++i;
            continue;
        }
        if (c == '}') {
            // The bottom entry stays even when there are too many closing braces, because
            // stack.back() below needs an element.
            if (stack.size() > 1)
                stack.pop_back();
            ++i;
            // Fallback characters end with their group, so a count left over must not swallow text
            // after the brace.
            pendingSkip = 0;
            continue;
        }
        // The reference is taken after the brace branches, which are the ones that push or pop.
        // Nothing below resizes the stack while g is in use.
        Group &g = stack.back();
        if (c == '\\') {
            ++i;
            if (i >= n)
                break;
            const char d = bytes[i];
            if (d == '\\' || d == '{' || d == '}') {
                if (pendingSkip > 0) --pendingSkip;
                else if (!g.skipping) out += QLatin1Char(d);
                ++i;
                continue;
            }
            if (d == '*') {
                // \* marks a destination that a reader may ignore if it doesn't know it; here the
                // whole rest of the group is hidden.
                g.skipping = true;
                ++i;
                continue;
            }
            if (d == '\'') {
                // Both hex digits must lie inside the input. For example, \'e9 is byte 0xE9, which
                // windows-1252 decodes to é. A pending fallback count uses up the escape as one
                // character.
                if (i + 2 < n) {
                    bool ok = false;
                    const int value = bytes.mid(i + 1, 2).toInt(&ok, 16);
                    if (ok && !g.skipping) {
                        if (pendingSkip > 0) --pendingSkip;
                        else out += cp1252.decode(QByteArray(1, char(value)));
                    }
                }
                i += 3;
                continue;
            }
            if (!std::isalpha(uchar(d))) { // control symbols: \~ \- \_ and friends
                if (d == '~' && !g.skipping) out += QChar(0xA0);
                ++i;
                continue;
            }
            qsizetype j = i;
            while (j < n && std::isalpha(uchar(bytes[j])))
                ++j;
            const QByteArray word = bytes.mid(i, j - i);
            qsizetype k = j;
            if (k < n && (bytes[k] == '-' || std::isdigit(uchar(bytes[k])))) {
                ++k;
                // At most 12 characters go into the parameter, sign included, so the conversion to
                // a 64-bit number can't overflow however many digits follow.
                while (k < n && std::isdigit(uchar(bytes[k])) && k - j < 12)
                    ++k;
            }
            const bool hasParam = k > j;
            const long long param = hasParam ? bytes.mid(j, k - j).toLongLong() : 0;
            // One space after a control word is its delimiter and not text; a second space would
            // be kept.
            if (k < n && bytes[k] == ' ')
                ++k;
            i = k;
            if (skipped.contains(word)) {
                g.skipping = true;
            } else if (word == "uc" && hasParam) {
                g.unicodeSkip = int(std::clamp<long long>(param, 0, 8));
            } else if (word == "u" && hasParam) {
                long long v = param < 0 ? param + 65536 : param;
                if (!g.skipping && v > 0 && v < 65536)
                    out += QChar(char16_t(v));
                pendingSkip = g.unicodeSkip;
            } else if (!g.skipping) {
                if (word == "par" || word == "line" || word == "sect" || word == "row")
                    out += QLatin1Char('\n');
                else if (word == "tab" || word == "cell")
                    out += QLatin1Char('\t');
                else if (word == "emdash") out += QChar(0x2014);
                else if (word == "endash") out += QChar(0x2013);
                else if (word == "lquote") out += QChar(0x2018);
                else if (word == "rquote") out += QChar(0x2019);
                else if (word == "ldblquote") out += QChar(0x201C);
                else if (word == "rdblquote") out += QChar(0x201D);
                else if (word == "bullet") out += QChar(0x2022);
            }
            continue;
        }
        // Raw line ends only wrap the RTF source. Breaks in the text come from control words such
        // as \par, so these bytes neither print nor use up a fallback character.
        if (c == '\r' || c == '\n') {
            ++i;
            continue;
        }
        if (pendingSkip > 0)
            --pendingSkip;
        else if (!g.skipping)
            out += cp1252.decode(QByteArray(1, c));
        ++i;
    }
    return out;
}

namespace {

// A compound file (the container of Word 97-2003 files): its streams by name, read
// through the sector chains with every index checked and every chain bounded.
class CompoundFile {
public:
    explicit CompoundFile(QByteArray bytes) : m_bytes(std::move(bytes)) {}

    // Must succeed before stream is called. The steps depend on each other: the header gives the
    // list of FAT sectors, the FAT lets chains be followed, the directory chain gives the root
    // entry, and the root entry locates the mini stream.
    bool parse()
    {
        // The 512 bytes cover all fixed header reads below, including the list of 109 sector
        // numbers, which ends at 76 + 109 * 4 = 512.
        if (m_bytes.size() < 512 || !m_bytes.startsWith(QByteArray::fromHex("d0cf11e0a1b11ae1")))
            return false;
        const char *h = m_bytes.constData();
        const int shift = le16(h + 30), miniShift = le16(h + 32);
        if ((shift != 9 && shift != 12) || miniShift != 6)
            return false;
        m_sector = 1 << shift;
        const quint32 fatSectors = le32(h + 44);
        m_directoryStart = le32(h + 48);
        m_miniCutoff = le32(h + 56);
        const quint32 miniFatStart = le32(h + 60);
        quint32 difat = le32(h + 68);
        const quint32 difatCount = le32(h + 72);
        std::vector<quint32> fatList;
        for (int i = 0; i < 109 && fatList.size() < fatSectors; ++i)
            fatList.push_back(le32(h + 76 + i * 4));
        // Files with more than 109 FAT sectors continue the list in linked sectors. With 512-byte
        // sectors each holds 127 numbers, and its last four bytes name the next list sector. The
        // loop also ends once the list is full, so links that form a circle can't keep it running.
        for (quint32 d = 0; d < difatCount && fatList.size() < fatSectors && difat < 0xFFFFFFFA; ++d) {
            const char *s = sectorAt(difat);
            if (!s)
                return false;
            for (int i = 0; i < m_sector / 4 - 1 && fatList.size() < fatSectors; ++i)
                fatList.push_back(le32(s + i * 4));
            difat = le32(s + m_sector - 4);
        }
        for (quint32 f : fatList) {
            const char *s = sectorAt(f);
            if (!s)
                return false;
            for (int i = 0; i < m_sector / 4; ++i)
                m_fat.push_back(le32(s + i * 4));
        }
        const auto directory = chain(m_directoryStart, m_fat, false);
        if (!directory)
            return false;
        m_directory = *directory;
        // A chain whose start is an end marker gives an empty array, not a failure. This check
        // covers that case and makes entry(0) readable.
        if (m_directory.size() < 128)
            return false;
        const auto root = entry(0);
        const auto miniFat = chain(miniFatStart, m_fat, false);
        // A missing mini FAT or mini stream doesn't fail the parse; large streams can still be
        // read, while a small one is refused when its chain is followed.
        if (miniFat)
            for (qsizetype i = 0; i + 4 <= miniFat->size(); i += 4)
                m_miniFat.push_back(le32(miniFat->constData() + i));
        if (root.start < 0xFFFFFFFA) {
            const auto mini = chain(root.start, m_fat, false);
            if (mini)
                m_miniStream = *mini;
        }
        return true;
    }

    std::optional<QByteArray> stream(const QString &name) const
    {
        for (qsizetype i = 0; i < m_directory.size() / 128; ++i) {
            const Entry e = entry(i);
            // Storages and the root share the directory with streams, so the type is tested as
            // well as the exact name.
            if (e.type != 2 || e.name != name)
                continue;
            // Streams below the cutoff live in 64-byte units inside the mini stream, the others in
            // full sectors. With a cutoff of 4096, a stream of 4095 bytes is mini and one of 4096
            // is not.
            const bool mini = e.size < m_miniCutoff;
            auto bytes = mini ? chain(e.start, m_miniFat, true) : chain(e.start, m_fat, false);
            if (!bytes || bytes->size() < qint64(e.size))
                return std::nullopt;
            // Chains deliver whole sectors: a 1000-byte mini stream arrives as 16 units, or 1024
            // bytes, and loses the last 24 here.
            bytes->truncate(qsizetype(e.size));
            return bytes;
        }
        return std::nullopt;
    }

private:
    struct Entry {
        QString name;
        int type = 0;
        quint32 start = 0;
        quint64 size = 0;
    };

    // Directory entries are 128 bytes each, and the caller must keep index below
    // m_directory.size() / 128.
    Entry entry(qsizetype index) const
    {
        const char *p = m_directory.constData() + index * 128;
        Entry e;
        // The stored length is in bytes and counts the terminating zero: WordDocument has 26,
        // which gives 26 / 2 - 1 = 12 characters. The clamp holds the read inside the 64-byte name
        // field, and a length of 0 gives an empty name.
        const int nameBytes = std::clamp<int>(le16(p + 64), 0, 64);
        e.name = QString::fromUtf16(reinterpret_cast<const char16_t *>(p), std::max(0, nameBytes / 2 - 1));
        e.type = uchar(p[66]);
        e.start = le32(p + 116);
        e.size = le32(p + 120);
        return e;
    }

    const char *sectorAt(quint32 index) const
    {
        // Sector 0 comes after the header, which takes up one sector's space: with 512-byte
        // sectors, sector 2 starts at byte 1536. The 64-bit product can't wrap. The pointer
        // returned refers to m_bytes and lasts only as long as this object.
        const qint64 offset = (qint64(index) + 1) * m_sector;
        if (index >= 0xFFFFFFFA || offset + m_sector > m_bytes.size())
            return nullptr;
        return m_bytes.constData() + offset;
    }

    std::optional<QByteArray> chain(quint32 start, const std::vector<quint32> &table, bool mini) const
    {
        QByteArray out;
        const int size = mini ? 64 : m_sector;
        // A chain without repeats visits each table entry at most once, plus one final sector
        // outside the table.
        const std::size_t limit = table.size() + 1; // a longer chain loops
        std::size_t steps = 0;
        // Values from 0xFFFFFFFA up end the chain, so a start in that range yields an empty array
        // instead of a failure.
        for (quint32 s = start; s < 0xFFFFFFFA; s = s < table.size() ? table[s] : 0xFFFFFFFE) {
            if (++steps > limit)
                return std::nullopt;
            if (mini) {
                const qint64 offset = qint64(s) * 64;
                if (offset + 64 > m_miniStream.size())
                    return std::nullopt;
                out.append(m_miniStream.constData() + offset, 64);
            } else {
                const char *p = sectorAt(s);
                if (!p)
                    return std::nullopt;
                out.append(p, size);
            }
            if (s >= table.size())
                break;
        }
        return out;
    }

    QByteArray m_bytes;
    int m_sector = 512;
    quint32 m_directoryStart = 0;
    quint32 m_miniCutoff = 4096;
    std::vector<quint32> m_fat, m_miniFat;
    QByteArray m_directory, m_miniStream;
};

} // namespace

std::optional<QString> doc(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    CompoundFile cf(file.readAll());
    if (!cf.parse())
        return std::nullopt;
    const auto word = cf.stream(QStringLiteral("WordDocument"));
    // The minimum size makes the furthest header read below valid: four bytes at 0x01A6 end at
    // 0x01AA.
    if (!word || word->size() < 0x01AA || le16(word->constData()) != 0xA5EC)
        return std::nullopt;
    const quint16 flags = le16(word->constData() + 0x0A);
    if (flags & 0x0100) // encrypted
        return std::nullopt;
    // A file can carry two table streams; this flag says which one belongs to the current text.
    const auto table = cf.stream((flags & 0x0200) ? QStringLiteral("1Table") : QStringLiteral("0Table"));
    if (!table)
        return std::nullopt;
    const quint32 fcClx = le32(word->constData() + 0x01A2), lcbClx = le32(word->constData() + 0x01A6);
    // The sum is taken in 64 bits, so two large 32-bit values can't wrap around and pass the
    // check.
    if (qint64(fcClx) + lcbClx > table->size() || lcbClx == 0)
        return std::nullopt;
    const char *clx = table->constData() + fcClx;
    qint64 pos = 0;
    while (pos < lcbClx && clx[pos] == 0x01) { // property modifiers before the piece table
        if (pos + 3 > lcbClx)
            return std::nullopt;
        // Each modifier block is a marker byte, a two-byte length and that many bytes. A length
        // that runs past the end is caught by the next check, before clx is read at pos.
        pos += 3 + le16(clx + pos + 1);
    }
    if (pos + 5 > lcbClx || clx[pos] != 0x02)
        return std::nullopt;
    const quint32 lcb = le32(clx + pos + 1);
    pos += 5;
    // The table holds n + 1 character positions of 4 bytes and n descriptors of 8 bytes, so its
    // size is 4 + 12n. A size of 28 means two pieces: 12 bytes of positions, then 16 of
    // descriptors.
    if (lcb < 4 || pos + lcb > lcbClx || (lcb - 4) % 12 != 0)
        return std::nullopt;
    const quint32 pieces = (lcb - 4) / 12;
    const char *cps = clx + pos;
    const char *pcds = cps + (pieces + 1) * 4;
    QString out;
    QStringDecoder cp1252("windows-1252");
    for (quint32 i = 0; i < pieces; ++i) {
        const quint32 from = le32(cps + i * 4), to = le32(cps + (i + 1) * 4);
        // Positions must not decrease, since the unsigned difference would wrap to a huge length.
        // The upper bound also limits the text of a single piece.
        if (to < from || to - from > 0x4000000)
            return std::nullopt;
        const quint32 fc = le32(pcds + i * 8 + 2);
        const bool compressed = fc & 0x40000000;
        // Compressed pieces store one byte per character and double their offset. For ten
        // characters, 0x40000800 means 10 bytes at 1024, while 0x800 means 20 bytes at 2048.
        const qint64 offset = compressed ? (fc & 0x3FFFFFFF) / 2 : fc;
        const qint64 length = qint64(to - from) * (compressed ? 1 : 2);
        if (offset + length > word->size())
            return std::nullopt;
        // A copy, so the UTF-16 units are aligned whatever the piece's offset.
        const QByteArray piece = word->mid(offset, length);
        out += compressed ? cp1252.decode(piece)
                          : QString::fromUtf16(reinterpret_cast<const char16_t *>(piece.constData()),
                                               qsizetype(to - from));
    }
    // Paragraph, cell and page marks become breaks; field codes go, their results stay.
    QString text;
    // One flag per open field, true until the field's separator arrives. A field with the code
    // PAGE and the result 3 leaves just the 3. Separators and end marks without an open field are
    // ignored.
    std::vector<bool> inCode;
    for (const QChar ch : out) {
        const char16_t c = ch.unicode();
        if (c == 0x13) { inCode.push_back(true); continue; }
        if (c == 0x14) { if (!inCode.empty()) inCode.back() = false; continue; }
        if (c == 0x15) { if (!inCode.empty()) inCode.pop_back(); continue; }
        if (!inCode.empty() && inCode.back())
            continue;
        if (c == 0x0D || c == 0x0B || c == 0x0C) text += QLatin1Char('\n');
        else if (c == 0x07) text += QLatin1Char('\t');
        else if (c >= 0x20 || c == 0x09) text += ch;
    }
    return text;
}

} // namespace OfficeText

} // namespace tovra
