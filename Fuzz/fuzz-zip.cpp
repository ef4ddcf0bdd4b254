// ZIP archives come from outside: listing, reading and extracting any bytes either succeeds or
// ends in the reader's own error (or a file-system error), never writes outside the folder it
// extracts into and never hands out more than a member declares.
#include "FuzzSupport.h"

#include "TovraCore/ZipArchive.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <system_error>

using namespace tovra;

namespace {

const QTemporaryDir &extractRoot()
{
    static const QTemporaryDir dir;
    return dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString root = extractRoot().path();
    const QString archive = root + QStringLiteral("/input.zip");
    const QString out = root + QStringLiteral("/out");
    {
        QFile file(archive);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(fuzz::bytes(data, size));
    }
    ZipArchive::Limits limits;
    limits.maxTotalBytes = 8 << 20;
    limits.maxEntryBytes = 4 << 20;
    try {
        for (const ZipArchive::Entry &entry : ZipArchive::entries(archive, limits)) {
            FUZZ_CHECK(ZipArchive::safeName(entry.name.toUtf8()) == entry.name);
            try {
                const QByteArray bytes = ZipArchive::read(archive, entry, 1 << 20);
                FUZZ_CHECK(std::uint64_t(bytes.size()) == entry.uncompressedSize);
            } catch (const ZipArchive::ZipError &) {
            }
        }
    } catch (const ZipArchive::ZipError &) {
    } catch (const std::system_error &) {
    }
    try {
        const ZipArchive::Extracted done = ZipArchive::extract(archive, out, limits);
        FUZZ_CHECK(done.bytes <= limits.maxTotalBytes);
    } catch (const ZipArchive::ZipError &) {
    } catch (const std::system_error &) {
    }
    // Nothing beside the input and the destination, and no links inside it.
    const QStringList top = QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : top)
        FUZZ_CHECK(name == QLatin1String("input.zip") || name == QLatin1String("out"));
    QDirIterator it(out, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        FUZZ_CHECK(!it.fileInfo().isSymLink());
    }
    QDir(out).removeRecursively();
    return 0;
}
