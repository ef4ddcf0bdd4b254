/*
 * Builds a location from raw numbers and turns it into display text, copy text and a map link.
 * Creation refuses unusable numbers first, then brings coordinates, accuracy, time, place and
 * source into one normal form. Replacing the place later goes through the same normalisation. The
 * text and link methods only read the stored fields and share one number format, so a location
 * shows the same digits everywhere.
 */
#include "TovraCore/NoteLocation.h"

#include "TovraFoundation/ISODate.h"
#include "TovraCore/RecordHash.h"

#include <cmath>

namespace tovra {

namespace {

bool isSeparator(char32_t scalar)
{
    // White_Space property plus the controls (Cc).
    switch (scalar) {
    case 0x0009: case 0x000A: case 0x000B: case 0x000C: case 0x000D: case 0x0020: case 0x0085:
    case 0x00A0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        break;
    }
    if (scalar >= 0x2000 && scalar <= 0x200A)
        return true;
    // The space, 0x20, lies just outside this control range and is matched in the switch above.
    return scalar < 0x20 || (scalar >= 0x7F && scalar <= 0x9F);
}

} // namespace

double NoteLocation::round(double coordinate)
{
    // An exact half goes up, towards positive infinity, on both sides of zero: 0.0625 becomes
    // 0.063 and -0.0625 becomes -0.062.
    const double r = std::floor(coordinate * 1000.0 + 0.5) / 1000.0;
    return r == 0 ? 0.0 : r;
}

std::optional<NoteLocation> NoteLocation::make(double latitude, double longitude, double accuracy,
                                               Instant capturedAt, std::optional<QString> place,
                                               const QString &source)
{
    // Must come before the range checks: each comparison with NaN is false, so a NaN would pass
    // them.
    if (!std::isfinite(latitude) || !std::isfinite(longitude) || !std::isfinite(accuracy))
        return std::nullopt;
    if (std::fabs(latitude) > 90 || std::fabs(longitude) > 180 || accuracy < 0
        || accuracy > maximumAccuracy)
        return std::nullopt;
    NoteLocation location;
    location.latitude = round(latitude);
    location.longitude = round(longitude);
    // Rounded up so the stored radius never claims more precision than was given: 12.1 becomes 13,
    // unless the minimum is larger.
    const double whole = std::ceil(accuracy);
    location.accuracy = whole <= minimumAccuracy ? minimumAccuracy : whole;
    location.capturedAt = capturedAt;
    if (std::isfinite(capturedAt.secondsSince1970)) {
        // Writing the time out and parsing it back leaves only the precision the text form holds,
        // so the value in memory matches one read from that text. If parsing fails, the given time
        // stays.
        if (auto rounded = ISODate::parse(ISODate::string(capturedAt)))
            location.capturedAt = *rounded;
    }
    if (place)
        location.place = normalizedPlace(*place);
    location.source = normalizedSource(source);
    return location;
}

NoteLocation NoteLocation::withPlace(const std::optional<QString> &newPlace) const
{
    NoteLocation copy = *this;
    // A name with nothing but separators clears the place, just as passing none does.
    copy.place = newPlace ? normalizedPlace(*newPlace) : std::nullopt;
    return copy;
}

std::optional<QString> NoteLocation::normalizedPlace(const QString &text)
{
    QString out;
    out.reserve(text.size());
    bool pendingSpace = false;
    for (qsizetype i = 0; i < text.size();) {
        char32_t scalar = text.at(i).unicode();
        qsizetype width = 1;
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            scalar = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            width = 2;
        }
        if (isSeparator(scalar)) {
            // A run of separators is only remembered here and written as one space once more text
            // follows. Leading and trailing runs therefore vanish: a tab, "Rue", two spaces, "12"
            // and a newline give "Rue 12".
            pendingSpace = !out.isEmpty();
        } else {
            // The limit counts UTF-16 units. A pending space and its scalar are added together or
            // not at all, so the cut neither splits a surrogate pair nor leaves a space at the
            // end.
            const qsizetype needed = (pendingSpace ? 1 : 0) + width;
            if (out.size() + needed > maxPlaceLength)
                break;
            if (pendingSpace)
                out.append(QLatin1Char(' '));
            pendingSpace = false;
            out.append(QStringView(text).mid(i, width));
        }
        i += width;
    }
    while (out.endsWith(QLatin1Char(' ')))
        out.chop(1);
    if (out.isEmpty())
        return std::nullopt;
    return out;
}

QString NoteLocation::normalizedSource(const QString &source)
{
    const QByteArray utf8 = source.toUtf8();
    // The empty check comes first because the first byte is read right after it. Accepted are 1 to
    // 32 lower-case ASCII letters and digits, starting with a letter.
    bool ok = !utf8.isEmpty() && utf8.size() <= 32 && utf8[0] >= 'a' && utf8[0] <= 'z';
    for (char c : utf8)
        ok = ok && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'));
    return ok ? source : QStringLiteral("unknown");
}

namespace {

// Three decimals with a full stop whatever the locale.
QString decimal(double value)
{
    return QString::number(value, 'f', NoteLocation::decimals);
}

QString signedPair(const NoteLocation &l, const QString &between)
{
    return decimal(l.latitude) + between + decimal(l.longitude);
}

} // namespace

QString NoteLocation::coordinateText() const
{
    // The hemisphere letter replaces the sign, hence the absolute values: -33.5 and 151.25 read as
    // 33.500° S, 151.250° E. Zero counts as N and E.
    return QStringLiteral("%1\u00B0 %2, %3\u00B0 %4")
        .arg(decimal(std::fabs(latitude)), latitude < 0 ? QStringLiteral("S") : QStringLiteral("N"),
             decimal(std::fabs(longitude)), longitude < 0 ? QStringLiteral("W") : QStringLiteral("E"));
}

QString NoteLocation::displayText() const
{
    return place.value_or(coordinateText());
}

QString NoteLocation::copyText() const
{
    const QString coordinate = signedPair(*this, QStringLiteral(", "));
    return place ? *place + QStringLiteral(" (") + coordinate + QLatin1Char(')') : coordinate;
}

QUrl NoteLocation::mapsURL() const
{
    // Everything outside the unreserved set and these separators is escaped, "&", "=", "+"
    // and "#" included, so a place name can't add query items.
    const QByteArray kept = ",:@/?!$'()*;";
    // Each value is escaped on its own before joining, so only the separators written here divide
    // the query: the place "A & B" becomes A%20%26%20B. Without a place, q carries the coordinate
    // text.
    const QByteArray query = "ll=" + QUrl::toPercentEncoding(signedPair(*this, QStringLiteral(",")), kept)
        + "&q=" + QUrl::toPercentEncoding(displayText(), kept);
    return QUrl::fromEncoded(QByteArray(mapsBase) + '?' + query, QUrl::StrictMode);
}

std::size_t NoteLocation::hash() const
{
    return RecordHash().add(latitude).add(longitude).add(accuracy).add(capturedAt).add(place).add(source).value();
}

void PrintTo(const NoteLocation &l, std::ostream *os)
{
    *os << "NoteLocation(" << l.latitude << ", " << l.longitude << ", acc " << l.accuracy << ", "
        << ISODate::string(l.capturedAt).toStdString() << ", "
        << (l.place ? l.place->toStdString() : std::string("<no place>")) << ", "
        << l.source.toStdString() << ")";
}

} // namespace tovra
