#include "TovraCore/ProcessDiagram.h"

namespace tovra {

namespace {

bool isAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool isAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

} // namespace

QString rawValue(ProcessDirection direction)
{
    return direction == ProcessDirection::down ? QStringLiteral("down") : QStringLiteral("right");
}

std::optional<ProcessDirection> processDirection(QStringView raw)
{
    if (raw == u"right")
        return ProcessDirection::right;
    if (raw == u"down")
        return ProcessDirection::down;
    return std::nullopt;
}

const QStringList &processColorNames()
{
    static const QStringList names = {
        QStringLiteral("blue"),   QStringLiteral("teal"), QStringLiteral("green"),  QStringLiteral("yellow"),
        QStringLiteral("orange"), QStringLiteral("red"),  QStringLiteral("purple"), QStringLiteral("gray"),
    };
    return names;
}

QString rawValue(ProcessColor color) { return processColorNames().at(int(color)); }

std::optional<ProcessColor> processColor(QStringView raw)
{
    const QStringList &names = processColorNames();
    for (int i = 0; i < names.size(); ++i)
        if (names[i] == raw)
            return ProcessColor(i);
    return std::nullopt;
}

bool ProcessShape::isValidName(QStringView text)
{
    if (text.isEmpty() || text.size() > 32)
        return false;
    if (!(text[0].unicode() >= u'a' && text[0].unicode() <= u'z'))
        return false;
    for (QChar c : text.mid(1))
        if (!isAsciiLetter(c.unicode()) && !isAsciiDigit(c.unicode()))
            return false;
    return true;
}

bool ProcessDiagram::isValidID(QStringView text)
{
    // Only ASCII is accepted, so UTF-16 units count UTF-8 bytes.
    if (text.isEmpty() || text.size() > 32)
        return false;
    for (QChar qc : text) {
        const char16_t c = qc.unicode();
        if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != u'_' && c != u'-')
            return false;
    }
    return true;
}

QString ProcessDiagram::plainText() const
{
    QString out;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (i > 0)
            out += QLatin1Char('\n');
        out += steps[i].text;
    }
    return out;
}

} // namespace tovra
