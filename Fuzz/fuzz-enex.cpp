// Evernote exports come from outside: any bytes read into notes or end in the reader's own
// error, every attachment file lands inside the scratch folder within its byte limit, and no
// text passes its cap. Every note read then turns into blocks with its files and tasks. The
// attachments' decoder on its own takes only whole groups and never writes past their room.
#include "FuzzSupport.h"

#include "TovraImportFormats/ENEX.h"
#include "TovraImportFormats/ENEXBlocks.h"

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
    const QByteArray input = fuzz::bytes(data, size);
    const QString text = QString::fromLatin1(input);
    if (const std::optional<QByteArray> decoded = ENEX::base64(text))
        FUZZ_CHECK(text.size() % 4 == 0 && decoded->size() <= text.size() / 4 * 3);
    QBuffer buffer;
    buffer.setData(input);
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
            QHash<QString, ENEX::StoredFile> files;
            std::vector<QString> order;
            for (const ENEX::Resource &resource : note.resources) {
                files.insert(resource.md5, ENEX::StoredFile{resource.md5, resource.mime.startsWith(QLatin1String("image/")),
                                                            resource.filename.value_or(QString())});
                order.push_back(resource.md5);
            }
            std::vector<ENEX::CreatedTask> tasks;
            for (std::size_t i = 0; i < note.tasks.size(); ++i)
                tasks.push_back({note.tasks[i].groupID, TaskBlock{QString::number(i), QString::number(i)}});
            const std::vector<Block> blocks = ENEX::blocks(note, files, order, tasks, note.droppedFiles);
            std::size_t taskRefs = 0;
            for (const Block &block : blocks)
                taskRefs += block.kind.taskBlock() ? 1 : 0;
            // Every task lands once at least; a group shown twice may repeat.
            FUZZ_CHECK(taskRefs >= tasks.size());
            for (const QString &tag : note.tags) {
                const QString name = ENEX::tagName(tag);
                FUZZ_CHECK(!name.contains(QLatin1Char('"')) && !name.contains(QLatin1Char(',')));
            }
            if (const auto location = ENEX::location(note, Instant(0)))
                FUZZ_CHECK(std::abs(location->latitude) <= 90 && std::abs(location->longitude) <= 180);
        }
    } catch (const ENEX::ReadError &) {
    }
    // Nothing but the scratch folder: no file escaped into the root.
    FUZZ_CHECK(QDir(root.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
               == QStringList{QStringLiteral("scratch")});
    QDir(scratch).removeRecursively();
    return 0;
}
