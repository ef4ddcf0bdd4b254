/*
 * Writes one note as a JSON object and reads it back through a row of checks. Reading goes through
 * nesting depth, parsing, the format name and the two version numbers, then migrates and validates
 * the document; the note is filled in only once that has passed. Each of these refusals leaves as
 * an ImportError. Title, tags, pin state and dates are read leniently: a value of the wrong type
 * is skipped or replaced by a default. Both date helpers cut to whole milliseconds.
 */
#include "TovraCore/NoteJSON.h"

#include "TovraCore/DocumentSchema.h"
#include "TovraFoundation/ISODate.h"
#include "TovraCore/Migrations.h"

#include <QtCore/QRegularExpression>

#include <cmath>
#include <limits>

namespace tovra::NoteJSON {

namespace {

constexpr int maxDepth = 192;

QString dateText(Instant instant)
{
    if (!std::isfinite(instant.secondsSince1970))
        throw JSONError("Couldn't write a date that is not a finite time.");
    // The written form cuts finer fractions to whole milliseconds. A whole millisecond far from 1970
    // can come back from the double a hair below itself; it stays whole.
    const double ms = instant.secondsSince1970 * 1000.0;
    const double nearest = std::round(ms);
    // The slack grows with the size of the time: near 1.7e12 ms it is about 0.00075 ms. So
    // 1700000000000.9998 counts as 1700000000001, while 1700000000000.9 is cut to 1700000000000.
    const double slack = 2 * std::numeric_limits<double>::epsilon() * std::abs(ms);
    // Floor rather than truncation, so times before 1970 are also cut towards the past: -1.5 ms
    // becomes -2.
    const double whole = std::abs(ms - nearest) <= slack ? nearest : std::floor(ms);
    return ISODate::string(Instant::fromMillis(std::int64_t(whole)));
}

// RFC 3339 with a fractional part; a date without one is refused.
std::optional<Instant> readDate(const JSONValue *value)
{
    const auto text = value ? value->stringValue() : std::nullopt;
    // A missing or unreadable date just leaves the field absent; it never makes decode refuse the
    // file.
    if (!text)
        return std::nullopt;
    static const QRegularExpression form(QStringLiteral(
        "^(\\d{4})-(\\d{2})-(\\d{2})[Tt](\\d{2}):(\\d{2}):(\\d{2})\\.(\\d{1,9})([Zz]|([+-])(\\d{2}):(\\d{2}))$"));
    const auto m = form.match(*text);
    if (!m.hasMatch())
        return std::nullopt;
    auto num = [&](int group) { return m.capturedView(group).toInt(); };
    const int year = num(1), month = num(2), day = num(3), hour = num(4), minute = num(5), second = num(6);
    if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    // The range check above sets no upper limit on the day. Converting to a day count and back
    // does: 30 February comes back as a different date and is refused.
    const std::int64_t days = ISODate::days(year, month, day);
    if (ISODate::civil(days) != CivilDate{year, month, day})
        return std::nullopt;
    // Padded, then cut to three digits, so "5" means 500 ms and "123456" means 123 ms.
    const QString fraction = (m.captured(7) + QStringLiteral("00")).left(3);
    std::int64_t offsetMinutes = 0;
    // Group 9, the sign, is captured only for a numeric offset; with "Z" the offset stays 0.
    if (m.capturedLength(9) > 0) {
        const int oh = num(10), om = num(11);
        if (oh > 23 || om > 59)
            return std::nullopt;
        offsetMinutes = (oh * 60 + om) * (m.captured(9) == u"-" ? -1 : 1);
    }
    // The offset is subtracted to reach UTC: 10:00 at +02:00 has an offset of 120 minutes and
    // becomes 08:00.
    const std::int64_t millis =
        ((((days * 24 + hour) * 60 + minute) * 60 + second) - offsetMinutes * 60) * 1000 + fraction.toInt();
    return ISODate::writable(millis);
}

} // namespace

const char *ImportError::what() const noexcept
{
    switch (m_kind) {
    case Kind::newerFormat: return "newerFormat";
    case Kind::newerDocument: return "newerDocument";
    case Kind::invalidDocument: return "invalidDocument";
    case Kind::notANoteFile: return "notANoteFile";
    }
    return "ImportError";
}

void PrintTo(const ImportError &error, std::ostream *os)
{
    *os << error.what();
    if (error.kind() == ImportError::Kind::newerFormat || error.kind() == ImportError::Kind::newerDocument)
        *os << "(" << error.version() << ")";
    if (error.kind() == ImportError::Kind::invalidDocument)
        *os << "(\"" << error.reason().toStdString() << "\")";
}

QByteArray encode(const Note &note)
{
    JSONValue::Array tags;
    tags.reserve(note.tags.size());
    for (const QString &tag : note.tags)
        tags.emplace_back(tag);
    JSONValue::Object object{
        {QStringLiteral("format"), QString::fromLatin1(format)},
        {QStringLiteral("formatVersion"), JSONValue(std::int64_t(formatVersion))},
        {QStringLiteral("documentSchemaVersion"), DocumentSchema::currentVersion},
        {QStringLiteral("title"), note.title},
        {QStringLiteral("isPinned"), note.isPinned},
        {QStringLiteral("tags"), std::move(tags)},
        {QStringLiteral("document"), note.document.json()},
    };
    // Absent dates and location get no key at all, rather than a null, and decode reads a missing
    // date as absent again.
    if (note.createdAt)
        object.emplace(QStringLiteral("createdAt"), dateText(*note.createdAt));
    if (note.updatedAt)
        object.emplace(QStringLiteral("updatedAt"), dateText(*note.updatedAt));
    if (note.location)
        object.emplace(QStringLiteral("location"), note.location->json());
    return JSONValue(std::move(object)).encoded(/*pretty=*/true);
}

Note decode(const QByteArray &data)
{
    // Depth is measured on the raw bytes before any tree is built, so an overly nested file is
    // turned away without being parsed.
    if (JSONValue::nestingDepth(data) > maxDepth)
        throw ImportError::notANoteFile();
    JSONValue root;
    try {
        root = JSONValue::decode(data, maxDepth);
    } catch (const JSONError &) {
        throw ImportError::notANoteFile();
    } catch (const TooDeeplyNested &) {
        throw ImportError::notANoteFile();
    }
    if (!root.isObject())
        throw ImportError::notANoteFile();
    const JSONValue *formatValue = root.find(QStringLiteral("format"));
    if (!formatValue || formatValue->stringValue() != QString::fromLatin1(format))
        throw ImportError::notANoteFile();

    // Only a larger whole number is refused. A missing or non-integer version passes, since the
    // format name has already matched.
    if (const JSONValue *v = root.find(QStringLiteral("formatVersion"))) {
        if (const auto version = v->integerValue(); version && *version > formatVersion)
            throw ImportError::newerFormat(*version);
    }
    std::int64_t documentVersion = 1;
    if (const JSONValue *v = root.find(QStringLiteral("documentSchemaVersion")))
        documentVersion = v->integerValue().value_or(1);
    // Checked before the document is looked at, so a file from a newer schema is reported as newer
    // and not as invalid. It also keeps the version small enough for the cast to int below.
    if (documentVersion > DocumentSchema::currentVersion)
        throw ImportError::newerDocument(documentVersion);

    const JSONValue *documentValue = root.find(QStringLiteral("document"));
    if (!documentValue)
        throw ImportError::invalidDocument(QStringLiteral("missing document"));
    JSONValue upgraded;
    try {
        // Versions below 1 are raised to 1, because migrate throws for them; a file that says 0 is
        // treated like one with no version.
        upgraded = DocumentMigrations::migrate(*documentValue, int(std::max<std::int64_t>(documentVersion, 1)));
    } catch (const DocumentMigrations::MigrationError &) {
        throw ImportError::invalidDocument(QStringLiteral("cannot migrate"));
    } catch (const JSONError &) {
        throw ImportError::invalidDocument(QStringLiteral("cannot migrate"));
    }
    // Validation must follow migration, as it also brings older forms into the current one; the
    // steps themselves change nothing.
    DocumentValidationResult validated = DocumentSchema::validate(upgraded);
    if (!validated.isValid())
        throw ImportError::invalidDocument(validated.error().message());

    Note note;
    note.document = std::move(validated).document();
    if (const JSONValue *v = root.find(QStringLiteral("tags")); v && v->isArray()) {
        // Tags that are not strings are left out, and the rest keep their order and any
        // duplicates.
        for (const JSONValue &item : *v->arrayValue())
            if (auto name = item.stringValue())
                note.tags.push_back(*name);
    }
    if (const JSONValue *v = root.find(QStringLiteral("title")))
        note.title = v->stringValue().value_or(QString());
    note.createdAt = readDate(root.find(QStringLiteral("createdAt")));
    note.updatedAt = readDate(root.find(QStringLiteral("updatedAt")));
    if (const JSONValue *v = root.find(QStringLiteral("isPinned")))
        note.isPinned = v->boolValue().value_or(false);
    note.location = NoteLocation::fromJSON(root.find(QStringLiteral("location")));
    return note;
}

} // namespace tovra::NoteJSON
