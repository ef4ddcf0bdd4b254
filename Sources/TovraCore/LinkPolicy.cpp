/*
 * Decides which link targets are admitted, repairs pasted ones and finds links in plain text.
 * Sanitising and detecting both run a target through repaired() first and isAllowed() last, so a
 * repair cannot bring in what the gate refuses. The gate tries the text as a note link before it
 * looks at the general schemes. Offsets and lengths are UTF-16 code units, and a refusal shows as
 * an absent value, false or an empty list.
 */
#include "TovraCore/LinkPolicy.h"

#include "TovraFoundation/ID.h"

#include <QtCore/QRegularExpression>

#include <ostream>

namespace tovra {

namespace {

const QLatin1String kNotePrefix("tovranotes://note/");

char16_t asciiLower(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }

bool hasPrefixFoldingAZ(QStringView text, QLatin1String prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (qsizetype i = 0; i < prefix.size(); ++i)
        if (asciiLower(text[i].unicode()) != char16_t(prefix[i].unicode()))
            return false;
    return true;
}

bool hasAdmittedScheme(QStringView text)
{
    static const QLatin1String schemes[] = {QLatin1String("http://"), QLatin1String("https://"),
                                            QLatin1String("mailto:"), QLatin1String("tel:")};
    for (const auto &s : schemes)
        if (hasPrefixFoldingAZ(text, s))
            return true;
    return false;
}

// White space, line breaks, controls and format characters: what pasting leaves around a link.
bool isTrimmable(char32_t c)
{
    if (c == 0x85 || c == 0x2028 || c == 0x2029)
        return true;
    if (QChar::isSpace(c))
        return true;
    const auto cat = QChar::category(c);
    return cat == QChar::Other_Control || cat == QChar::Other_Format;
}

// Works inwards from both ends by code point. A surrogate pair is joined before the test, because
// a format character above U+FFFF would otherwise look like two lone surrogates, which isTrimmable
// does not accept. Text made up entirely of trimmable characters gives an empty string.
QString trimmed(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end) {
        char32_t c = text[begin].unicode();
        qsizetype len = 1;
        if (QChar::isHighSurrogate(c) && begin + 1 < end && text[begin + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[begin], text[begin + 1]);
            len = 2;
        }
        if (!isTrimmable(c))
            break;
        begin += len;
    }
    while (end > begin) {
        char32_t c = text[end - 1].unicode();
        qsizetype len = 1;
        if (QChar::isLowSurrogate(c) && end - 2 >= begin && text[end - 2].isHighSurrogate()) {
            c = QChar::surrogateToUcs4(text[end - 2], text[end - 1]);
            len = 2;
        }
        if (!isTrimmable(c))
            break;
        end -= len;
    }
    return text.mid(begin, end - begin).toString();
}

// Sanitising steps 1 to 3, without the final admission test.
QString repaired(QStringView href)
{
    QString t = trimmed(href);
    QString out;
    out.reserve(t.size());
    // An interior space grows from one unit to three, so the length limit has to be tested on the
    // result, not on the input. Other interior controls pass through here and make isAllowed
    // refuse the target.
    for (QChar ch : t) {
        const char16_t c = ch.unicode();
        if (c == u'\t' || c == u'\n' || c == u'\r')
            continue;
        if (c == u' ')
            out += QLatin1String("%20");
        else
            out += ch;
    }
    return out;
}

} // namespace

// ---------------------------------------------------------------------------

QString NoteLink::href() const
{
    QString out = kNotePrefix + noteID;
    if (anchorID)
        out += QLatin1Char('#') + *anchorID;
    return out;
}

bool NoteLink::isCanonicalID(QStringView text) { return ID::isCanonical(text); }

// Splits at the first "#", so a second one lands in the anchor and is left to isCanonicalID. A bad
// anchor refuses the whole link instead of reducing it to a link to the note. The parts are
// copied, so the result does not depend on the buffer behind href.
std::optional<NoteLink> NoteLink::fromHref(QStringView href)
{
    if (!href.startsWith(kNotePrefix))
        return std::nullopt;
    const QStringView rest = href.mid(kNotePrefix.size());
    const qsizetype hash = rest.indexOf(u'#');
    const QStringView note = hash < 0 ? rest : rest.left(hash);
    if (!isCanonicalID(note))
        return std::nullopt;
    if (hash < 0)
        return NoteLink{note.toString(), std::nullopt};
    const QStringView anchor = rest.mid(hash + 1);
    if (!isCanonicalID(anchor))
        return std::nullopt;
    return NoteLink{note.toString(), anchor.toString()};
}

std::size_t NoteLink::hash() const
{
    std::size_t h = qHash(noteID);
    // Mixes in whether there is an anchor before the anchor's own hash, in step with operator==,
    // which tells an absent anchor from a present one.
    h = h * 31 + (anchorID ? 1 : 0);
    if (anchorID)
        h = h * 31 + qHash(*anchorID);
    return h;
}

void PrintTo(const NoteLink &link, std::ostream *os) { *os << link.href().toStdString(); }

// ---------------------------------------------------------------------------

bool LinkPolicy::isAllowed(QStringView href)
{
    if (href.isEmpty() || href.size() > maxLength)
        return false;
    if (NoteLink::fromHref(href))
        return true;
    if (!hasAdmittedScheme(href))
        return false;
    // Refuses the space, the controls below it and DEL; characters from 0x80 up are admitted.
    for (QChar ch : href) {
        const char16_t c = ch.unicode();
        if (c < 0x21 || c == 0x7F)
            return false;
    }
    return true;
}

std::optional<QString> LinkPolicy::sanitize(QStringView href)
{
    QString out = repaired(href);
    if (!isAllowed(out))
        return std::nullopt;
    return out;
}

std::vector<LinkPolicy::DetectedLink> LinkPolicy::detectLinks(const QString &text)
{
    std::vector<DetectedLink> out;
    if (text.isEmpty() || text.size() > maxDetectionLength)
        return out;

    // Our own link detector: web addresses with a scheme or "www.", mailto targets and bare
    // e-mail addresses. A match stops before white space and before trailing punctuation.
    static const QRegularExpression detector(
        QStringLiteral(
            R"((?<![\w@.])(?:(?:https?://|mailto:)[^\s<>"]+|www\.[^\s<>"]+|[\w.%+-]+@[\w-]+(?:\.[\w-]+)+))"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    if (!detector.isValid())
        return out;

    auto it = detector.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        qsizetype start = m.capturedStart();
        qsizetype length = m.capturedLength();
        // Sentence punctuation and unbalanced closing brackets at the end are not part of a link.
        while (length > 0) {
            const QChar last = text[start + length - 1];
            if (QStringLiteral(".,;:!?'").contains(last)) {
                --length;
                continue;
            }
            if (last == u')' || last == u']') {
                const QChar open = last == u')' ? u'(' : u'[';
                const QStringView body(text.constData() + start, length);
                // The bracket under test is counted too. "a_(b))" has one opening and two closing
                // brackets, so the last is dropped; "a_(b)" is then balanced and stays whole.
                if (body.count(open) < body.count(last)) {
                    --length;
                    continue;
                }
            }
            break;
        }
        if (length == 0)
            continue;
        const QString matched = text.mid(start, length);
        const QString lower = matched.toLower();
        QString candidate;
        if (lower.startsWith(QLatin1String("http://")) || lower.startsWith(QLatin1String("https://"))
            || lower.startsWith(QLatin1String("mailto:"))) {
            candidate = matched;
        } else if (lower.startsWith(QLatin1String("www."))) {
            candidate = QLatin1String("https://") + matched;
        } else if (matched.contains(u'@') && !matched.contains(u':')) {
            candidate = QLatin1String("mailto:") + matched;
        } else {
            // Trimming can eat into the prefix itself: "mailto:." shrinks to "mailto", which fits
            // none of the forms above.
            continue;
        }
        candidate = repaired(candidate);
        if (isAllowed(candidate))
            out.push_back(DetectedLink{start, length, candidate});
    }
    return out;
}

} // namespace tovra
