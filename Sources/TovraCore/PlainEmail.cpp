/*
 * Brings an address to one comparable form or refuses it. The text is trimmed and lowered byte by
 * byte, then cut at its single at sign, and the two halves go to separate checks. Those checks
 * accept only lowercase letters, so lowering has to come first.
 */
#include "TovraCore/PlainEmail.h"

#include <QtCore/QByteArrayList>

namespace tovra::PlainEmail {

namespace {

bool isLower(char c) { return c >= 'a' && c <= 'z'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Splitting at dots makes a leading, trailing or doubled dot show up as an empty segment: "a..b"
// gives "a", "" and "b" and is refused. An apostrophe may stand inside but not at the end.
bool isLocal(const QByteArray &local)
{
    if (local.isEmpty() || local.endsWith('\''))
        return false;
    for (const QByteArray &segment : local.split('.')) {
        if (segment.isEmpty())
            return false;
        for (const char c : segment) {
            if (!isLower(c) && !isDigit(c) && c != '_' && c != '\'' && c != '+' && c != '-')
                return false;
        }
    }
    return true;
}

bool isDomain(const QByteArray &domain)
{
    const QByteArrayList labels = domain.split('.');
    if (labels.size() < 2)
        return false;
    const QByteArray &last = labels.last();
    if (last.size() < 2)
        return false;
    for (const char c : last) {
        if (!isLower(c))
            return false;
    }
    for (qsizetype i = 0; i + 1 < labels.size(); ++i) {
        const QByteArray &label = labels[i];
        if (label.isEmpty() || !(isLower(label[0]) || isDigit(label[0])))
            return false;
        for (const char c : label) {
            if (!isLower(c) && !isDigit(c) && c != '-')
                return false;
        }
    }
    return true;
}

bool isTrimmed(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

} // namespace

std::optional<QString> normalized(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    qsizetype from = 0, to = bytes.size();
    while (from < to && isTrimmed(bytes[from]))
        ++from;
    while (to > from && isTrimmed(bytes[to - 1]))
        --to;
    bytes = bytes.mid(from, to - from);
    if (bytes.isEmpty() || bytes.size() > 254)
        return std::nullopt;
    // Working on UTF-8 bytes also refuses every non-ASCII character, since its bytes lie above
    // 0x7E. Inner spaces fall below 0x21.
    for (char &c : bytes) {
        const auto u = std::uint8_t(c);
        if (u < 0x21 || u > 0x7E)
            return std::nullopt;
        if (c >= 'A' && c <= 'Z')
            c = char(c + 0x20);
    }
    const qsizetype at = bytes.indexOf('@');
    if (at < 0 || bytes.indexOf('@', at + 1) >= 0)
        return std::nullopt;
    if (!isLocal(bytes.left(at)) || !isDomain(bytes.mid(at + 1)))
        return std::nullopt;
    return QString::fromLatin1(bytes);
}

// A refused address gives an empty optional, which never equals a text, so the result is false.
bool isPlain(const QString &text) { return normalized(text) == text; }

} // namespace tovra::PlainEmail
