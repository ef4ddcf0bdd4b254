// Evernote exports come from outside: any bytes read into notes or end in the reader's own
// error, every attachment file lands inside the scratch folder within its byte limit, and no
// text passes its cap.
#include "FuzzSupport.h"

#include "TovraCore/Import/ENEX.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

using namespace tovra;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const QTemporaryDir root;
    const QString scratch = root.path() + QStringLiteral("/scratch");
    constexpr std::int64_t maxResource = 1 << 16;
    constexpr std::int64_t maxContent = 1 << 16;
    QBuffer buffer;
    buffer.setData(fuzz::bytes(data, size));
    try {
        const ENEX::Export exported = ENEX::readExport(buffer, scratch, maxResource, maxContent);
        const QString inside = QDir(scratch).absolutePath() + QLatin1Char('/');
        for (const ENEX::Note &note : exported.notes) {
            FUZZ_CHECK(note.title.size() <= 1000);
            FUZZ_CHECK(note.content.toUtf8().size() <= maxContent);
            for (const ENEX::Resource &resource : note.resources) {
                FUZZ_CHECK(resource.file.startsWith(inside));
                // <scratch>/<UUID>/<one safe name>
                const QStringList parts = resource.file.mid(inside.size()).split(QLatin1Char('/'));
                FUZZ_CHECK(parts.size() == 2 && !parts[1].isEmpty() && parts[1] != QLatin1String(".")
                           && parts[1] != QLatin1String(".."));
                FUZZ_CHECK(resource.byteSize > 0 && resource.byteSize <= maxResource);
                FUZZ_CHECK(QFileInfo(resource.file).size() == resource.byteSize);
            }
        }
    } catch (const ENEX::ReadError &) {
    }
    // Nothing but the scratch folder: no file escaped into the root.
    FUZZ_CHECK(QDir(root.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
               == QStringList{QStringLiteral("scratch")});
    QDir(scratch).removeRecursively();
    return 0;
}
