/*
 * Opens a ZIP archive, finds the session member that makes it a note, and serves the files beside
 * it by relative path. The constructor lists the archive once and settles the folder prefix;
 * entry() resolves names against that list, and read() adds a size limit and fetches the bytes,
 * which session() and metadata() pass to the decoders of NotabilityFormat. Errors of the ZIP
 * reader leave read() unchanged, become a Failure in session() and nil in metadata().
 */
#include "TovraNotability/NotabilityPackage.h"

#include "TovraNotability/NotabilityFormat.h"

#include <system_error>

namespace tovra {
namespace {

const QString kSession = NotabilityFormat::sessionFile;

// The kind comes first, then the reader's phrase after a colon when there is one. The switch has
// no default, so a new kind needs its own case or the text lacks its first part.
QString zipText(const ZipArchive::ZipError &error)
{
    using Kind = ZipArchive::ZipError::Kind;
    QString text;
    switch (error.kind()) {
    case Kind::unsupported:
        text = QStringLiteral("unsupported");
        break;
    case Kind::unsafe:
        text = QStringLiteral("unsafe");
        break;
    case Kind::damaged:
        text = QStringLiteral("damaged");
        break;
    case Kind::notAZip:
        text = QStringLiteral("not a zip");
        break;
    case Kind::tooLarge:
        text = QStringLiteral("too large");
        break;
    }
    if (!error.phrase().isEmpty())
        text += QStringLiteral(": ") + error.phrase();
    return text;
}

[[noreturn]] void unreadable(const QString &why)
{
    throw NotabilityFormat::Failure(QStringLiteral("not a zip this importer can read: ") + why);
}

} // namespace

NotabilityPackage::NotabilityPackage(const QString &path, const Limits &limits)
    : m_path(path), m_limits(limits)
{
    ZipArchive::Limits zip;
    zip.maxEntries = limits.maxEntries;
    zip.maxTotalBytes = maxTotalBytes;
    zip.maxEntryBytes = maxEntryBytes;
    try {
        m_entries = ZipArchive::entries(path, zip);
    } catch (const ZipArchive::ZipError &error) {
        unreadable(zipText(error));
    } catch (const std::system_error &error) {
        unreadable(QString::fromStdString(error.what()));
    }

    // Session.plist at the root or directly inside one folder; the shortest name wins, the first
    // listed on a tie, so a root session beats a folder's.
    const ZipArchive::Entry *chosen = nullptr;
    // Lengths count code points, not UTF-16 units. "Session.plist" has 13 and beats
    // "a/Session.plist" with 15.
    qsizetype chosenLength = 0;
    for (const ZipArchive::Entry &e : m_entries) {
        if (e.isDirectory())
            continue;
        const QStringList parts = e.name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (parts.isEmpty() || parts.size() > 2 || parts.last() != kSession)
            continue;
        const qsizetype length = e.name.toUcs4().size();
        if (!chosen || length < chosenLength) {
            chosen = &e;
            chosenLength = length;
        }
    }
    if (!chosen)
        throw NotabilityFormat::Failure(QStringLiteral("no Session.plist"));
    // Cutting off the file name leaves "" for a root session and "Lecture/" for
    // "Lecture/Session.plist", so that folder plus relative path is a full member name.
    m_folder = chosen->name.chopped(kSession.size());
}

// Only lists the archive and looks for the session; nothing is decoded, so session() can still
// throw for a path accepted here.
bool NotabilityPackage::isNote(const QString &path)
{
    try {
        NotabilityPackage package(path);
        return true;
    } catch (const NotabilityFormat::Failure &) {
        return false;
    }
}

std::optional<ZipArchive::Entry> NotabilityPackage::entry(const QString &relative) const
{
    QString path = relative;
    // Must come before the split, or "..\x" would pass the check for ".." as one harmless-looking
    // part.
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty() || path.startsWith(QLatin1Char('/')))
        return std::nullopt;
    // Such parts are refused, not resolved: "Images/../a.png" gives nil even though it would end
    // inside the folder.
    for (const QString &part : parts) {
        if (part == QLatin1String("..") || part == QLatin1String("."))
            return std::nullopt;
    }
    // Joining the parts again drops doubled and trailing separators, so "Images//a.png" finds
    // "Images/a.png". The comparison is exact, including case, and the first of several equal
    // names wins.
    const QString name = m_folder + parts.join(QLatin1Char('/'));
    for (const ZipArchive::Entry &e : m_entries) {
        if (e.name == name && !e.isDirectory())
            return e;
    }
    return std::nullopt;
}

std::optional<QByteArray> NotabilityPackage::read(const QString &relative, std::int64_t limit) const
{
    const auto member = entry(relative);
    if (!member)
        return std::nullopt;
    // A negative limit counts as zero before the cast; as an unsigned number it would become huge
    // and let everything through.
    if (member->uncompressedSize > std::uint64_t(std::max<std::int64_t>(limit, 0)))
        throw NotabilityFormat::Failure(relative + QStringLiteral(" is too large"));
    // The check above sees only the declared size, so the reader is given the limit as well.
    return ZipArchive::read(m_path, *member, limit);
}

NotabilityFormat::Session NotabilityPackage::session(const NotabilityFormat::Limits &limits) const
{
    std::optional<QByteArray> bytes;
    try {
        bytes = read(kSession, m_limits.maxSessionBytes);
    } catch (const NotabilityFormat::Failure &) {
        // Keeps the reason given by read(), such as "is too large", without the "damaged" prefix
        // that the handlers below add.
        throw;
    } catch (const ZipArchive::ZipError &error) {
        throw NotabilityFormat::Failure(QStringLiteral("Session.plist is damaged: ") + zipText(error));
    } catch (const std::exception &error) {
        throw NotabilityFormat::Failure(QStringLiteral("Session.plist is damaged: ")
                                        + QString::fromLocal8Bit(error.what()));
    }
    if (!bytes)
        throw NotabilityFormat::Failure(QStringLiteral("no Session.plist"));
    return NotabilityFormat::session(*bytes, limits);
}

std::optional<NotabilityFormat::Metadata> NotabilityPackage::metadata() const
{
    try {
        const auto bytes = read(NotabilityFormat::metadataFile, m_limits.maxPlistBytes);
        return bytes ? NotabilityFormat::metadata(*bytes) : std::nullopt;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

QStringList NotabilityPackage::otherFiles() const
{
    QStringList out;
    for (const ZipArchive::Entry &e : m_entries) {
        if (e.isDirectory() || !e.name.startsWith(m_folder))
            continue;
        const QString relative = e.name.mid(m_folder.size());
        const bool pdf = relative.startsWith(QLatin1String("PDFs/"));
        const bool recording = relative.startsWith(QLatin1String("Recordings/"))
                               && !relative.endsWith(QLatin1String(".plist"));
        if (!pdf && !recording)
            continue;
        // Only the last part of the path is tested, so a file with an ordinary name inside a dot
        // folder is still listed.
        if (relative.section(QLatin1Char('/'), -1).startsWith(QLatin1Char('.')))
            continue;
        out.append(relative);
    }
    return out;
}

} // namespace tovra
