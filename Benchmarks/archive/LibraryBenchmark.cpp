// The library archive against its floors, on a 10,000-note library of fortunes (fixed seed,
// a task in one note in five, a picture in one note in fifty):
// library_export_ratio: LibraryBackup::exportTo, against reading the same rows with raw SQLite
// and writing the same files with QSaveFile;
// library_import_ratio: the zipped export unpacked with ZipArchive and imported into an empty
// library, against extracting the same archive with ZipArchive plus one raw SQLite transaction
// per note inserting its row, document and search row. Both unpack with the entry limit raised:
// the export of 10,000 notes holds more than the 5,000 entries the import entry opens.
#include "LibraryBenchmark.h"

#include "BenchSupport.h"

#include "TovraCore/Blocks.h"
#include "TovraCore/ZipArchive.h"
#include "TovraCore/ZipWriter.h"
#include "TovraFoundation/ID.h"
#include "TovraLibraryBackup/LibraryBackup.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/NoteStoreImport.h"
#include "TovraStore/ResourceInspector.h"
#include "TovraTasks/TaskRecord.h"

#include <QtCore/QDirIterator>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QSaveFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QtEndian>

#include <sqlite3.h>

#include <cstdio>

namespace tovra::bench {

namespace {

// Sets the size of the library and is also the count that each export and import report is
// compared with. The modulo tests in fillLibrary turn it into 200 pictures and 2,000 tasks, and
// the text requested grows with it.
constexpr int libraryNotes = 10000;

// Returns bytes that start like a 64 by 48 PNG and go on as repeated digits, so the header can be
// read but there is no pixel data behind it. The salt keeps the pictures different from each
// other, and with them their hashes. It also sets the length: salt 50 gives 4,000 digits, salt
// 9950 gives 8,000.
QByteArray benchPicture(int salt)
{
    // QByteArrayLiteral takes its length from the literal, so the zero bytes inside stay; building
    // from a plain char pointer would stop at the first one. The 0x0d before IHDR announces 13
    // bytes of header data: the 8 bytes of size and the 5 bytes appended below.
    QByteArray bytes = QByteArrayLiteral("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR");
    uchar size[8];
    // PNG stores its numbers big-endian, so 64 becomes 00 00 00 40 whatever the byte order of the
    // machine.
    qToBigEndian(quint32(64), size);
    qToBigEndian(quint32(48), size + 4);
    bytes.append(reinterpret_cast<const char *>(size), 8);
    bytes.append(QByteArrayLiteral("\x08\x06\0\0\0"));
    bytes.append(QByteArray::number(salt).repeated(2000));
    return bytes;
}

// Fills the store through its own import calls, waiting for each note before the next is made.
// Tasks are collected on the way and handed over in one call at the end, when the notes they name
// have been imported.
void fillLibrary(NoteStore &store, const QStringList &corpus)
{
    const QStringList text = paragraphs(corpus, qsizetype(libraryNotes) * 600);
    std::vector<TaskRecord> tasks;
    const Instant at(1.7e9);
    for (int n = 0; n < libraryNotes; ++n) {
        std::vector<Block> blocks;
        // Note n takes texts 2n and 2n+1, so note 3 gets texts 6 and 7, and the index wraps round
        // when the corpus runs out. With no text at all the loop is skipped, which also keeps the
        // modulo from dividing by zero.
        for (int p = 0; p < 2 && !text.isEmpty(); ++p) {
            Block paragraph;
            paragraph.inlines.push_back(Inline::run(text[(n * 2 + p) % text.size()]));
            blocks.push_back(paragraph);
        }
        if (n % 50 == 0) {
            ResourceInspection inspection;
            inspection.filename = QStringLiteral("picture%1.png").arg(n);
            ImageAttributes image;
            // The block needs the resource's ID, so the picture is imported first and result()
            // blocks until its record is there.
            image.resourceID = store.resources()
                                   .importResource(ID::make(), ResourceSource::fromData(benchPicture(n)), inspection)
                                   .result()
                                   .id;
            Block block;
            block.kind = BlockKind::image(image);
            blocks.push_back(block);
        }
        const QString id = ID::make();
        store.imports()
            .importNote(id, std::nullopt, QStringLiteral("Note %1").arg(n), Blocks::build(blocks), at, at, std::nullopt,
                        false, std::nullopt)
            .waitForFinished();
        if (n % 5 == 0) {
            TaskRecord task;
            task.id = ID::make();
            task.noteID = id;
            task.blockID = ID::make();
            task.title = QStringLiteral("Task of note %1").arg(n);
            task.createdAt = at;
            task.updatedAt = at;
            tasks.push_back(task);
        }
    }
    store.imports().importTasks(tasks, {}, {}).waitForFinished();
}

// Runs one or several statements separated by semicolons. sqlite3_exec stops at the first that
// fails; the error is printed and the caller carries on, so a failed floor shows on stderr and not
// in a return value.
void floorExec(sqlite3 *db, const char *sql)
{
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        std::fprintf(stderr, "floor: %s: %s\n", sql, sqlite3_errmsg(db));
}

// The text is copied into the QString, so it stays valid after the next step or finalize, when
// SQLite may release its buffer. A NULL column has a length of 0 and comes back as an empty
// string.
QString columnText(sqlite3_stmt *statement, int column)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, column)),
                             sqlite3_column_bytes(statement, column));
}

// QSaveFile writes to a temporary file and puts it in place on commit. If opening, writing in full
// or committing fails, the result is false and a file already at the path keeps its old content.
bool saveFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

// The export's floor: every note row with its document and tasks, every attachment's bytes,
// each written as a file.
void exportFloor(const QString &library, const QString &out)
{
    // QSaveFile does not create missing folders, so both must exist before the first file is
    // saved.
    QDir().mkpath(out + QStringLiteral("/notes"));
    QDir().mkpath(out + QStringLiteral("/resources"));
    sqlite3 *db = nullptr;
    sqlite3_open_v2(QFile::encodeName(library + QStringLiteral("/tovranotes.sqlite3")).constData(), &db,
                    SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *notes = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT n.id, n.title, n.created_at, n.updated_at, d.document_json FROM notes n"
                       " JOIN note_documents d ON d.note_id = n.id",
                       -1, &notes, nullptr);
    while (sqlite3_step(notes) == SQLITE_ROW) {
        QJsonObject note;
        note.insert(QStringLiteral("title"), columnText(notes, 1));
        note.insert(QStringLiteral("createdAt"), columnText(notes, 2));
        note.insert(QStringLiteral("updatedAt"), columnText(notes, 3));
        // The stored document is parsed and nested as an object, not as a quoted string, so the
        // floor pays for one JSON parse and one serialisation per note.
        note.insert(QStringLiteral("document"), QJsonDocument::fromJson(columnText(notes, 4).toUtf8()).object());
        saveFile(out + QStringLiteral("/notes/") + columnText(notes, 0) + QStringLiteral(".json"),
                 QJsonDocument(note).toJson());
    }
    sqlite3_finalize(notes);
    QJsonObject manifest;
    sqlite3_stmt *tasks = nullptr;
    sqlite3_prepare_v2(db, "SELECT id, note_id, title FROM tasks", -1, &tasks, nullptr);
    while (sqlite3_step(tasks) == SQLITE_ROW)
        manifest.insert(columnText(tasks, 0), columnText(tasks, 2));
    sqlite3_finalize(tasks);
    sqlite3_stmt *resources = nullptr;
    sqlite3_prepare_v2(db, "SELECT id, sha256 FROM resources", -1, &resources, nullptr);
    while (sqlite3_step(resources) == SQLITE_ROW) {
        const QString sha = columnText(resources, 1);
        // Blobs lie in subfolders named after the first two characters of their hash: one starting
        // with ab12 is read from resources/ab/. The copy is named after the resource's ID instead.
        QFile blob(library + QStringLiteral("/resources/") + sha.left(2) + QLatin1Char('/') + sha);
        if (blob.open(QIODevice::ReadOnly))
            saveFile(out + QStringLiteral("/resources/") + columnText(resources, 0), blob.readAll());
    }
    sqlite3_finalize(resources);
    // sqlite3_close refuses to close a connection that still has open statements, which is why all
    // three are finalized before it.
    sqlite3_close(db);
    saveFile(out + QStringLiteral("/library.json"), QJsonDocument(manifest).toJson());
}

// The import's floor: the archive extracted, then each note file's row, document and search
// row inserted in a transaction of its own.
ZipArchive::Limits wholeLibrary()
{
    ZipArchive::Limits limits;
    // Only the number of entries is raised; the other limits keep their defaults. Both import
    // sides unpack through this function, so they work under the same limits.
    limits.maxEntries = 100000;
    return limits;
}

// Needs a scratch folder and a database of its own in each round. The note IDs are unique keys and
// the tables are created only if absent, so a second run on the same database would have its
// inserts rejected.
void importFloor(const QString &zip, const QString &scratch, const QString &database)
{
    ZipArchive::extract(zip, scratch, wholeLibrary());
    sqlite3 *db = nullptr;
    sqlite3_open(QFile::encodeName(database).constData(), &db);
    // In WAL mode with synchronous NORMAL a commit does not wait for a disk sync; syncing is left
    // to the checkpoints. With one transaction per note, that setting weighs heavily on the time
    // measured.
    floorExec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;");
    // seq is an alias of the rowid, the number by which a search row belongs to its note. The
    // json_valid check makes SQLite parse each document as it is inserted, and that cost is part
    // of the floor.
    floorExec(db, "CREATE TABLE IF NOT EXISTS notes (seq INTEGER PRIMARY KEY, id TEXT NOT NULL UNIQUE,"
                  " title TEXT NOT NULL, created_at TEXT NOT NULL, updated_at TEXT NOT NULL) STRICT;"
                  "CREATE TABLE IF NOT EXISTS note_documents (note_id TEXT PRIMARY KEY NOT NULL,"
                  " document_json TEXT NOT NULL CHECK (json_valid(document_json))) STRICT;"
                  "CREATE VIRTUAL TABLE IF NOT EXISTS notes_fts USING fts5(title, body,"
                  " tokenize='unicode61 remove_diacritics 2');");
    sqlite3_stmt *note = nullptr;
    sqlite3_stmt *document = nullptr;
    sqlite3_stmt *search = nullptr;
    // The third parameter fills both created_at and updated_at, so only the creation time is read
    // from the file.
    sqlite3_prepare_v2(db, "INSERT INTO notes (id, title, created_at, updated_at) VALUES (?1, ?2, ?3, ?3)", -1,
                       &note, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO note_documents (note_id, document_json) VALUES (?1, ?2)", -1, &document,
                       nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO notes_fts (rowid, title, body) VALUES (?1, ?2, ?3)", -1, &search, nullptr);
    QDirIterator files(scratch, {QStringLiteral("*.json")}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        // The search goes through all subfolders, wherever the archive put the library; JSON files
        // outside a notes folder are passed over.
        if (!path.contains(QStringLiteral("/notes/")))
            continue;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
        // The file name without its last extension is the note's ID.
        const QByteArray id = QFileInfo(path).completeBaseName().toUtf8();
        const QByteArray title = object.value(QStringLiteral("title")).toString().toUtf8();
        const QByteArray json = QJsonDocument(object.value(QStringLiteral("document")).toObject()).toJson(QJsonDocument::Compact);
        const QByteArray at = object.value(QStringLiteral("createdAt")).toString().toUtf8();
        floorExec(db, "BEGIN IMMEDIATE");
        // SQLITE_STATIC tells SQLite not to copy the bytes, so id, title, json and at must stay
        // alive and unchanged until the statements using them have stepped. They last for the
        // whole pass of the loop, and the next pass binds new values before it steps again.
        sqlite3_bind_text(note, 1, id.constData(), int(id.size()), SQLITE_STATIC);
        sqlite3_bind_text(note, 2, title.constData(), int(title.size()), SQLITE_STATIC);
        sqlite3_bind_text(note, 3, at.constData(), int(at.size()), SQLITE_STATIC);
        sqlite3_step(note);
        sqlite3_reset(note);
        sqlite3_bind_text(document, 1, id.constData(), int(id.size()), SQLITE_STATIC);
        sqlite3_bind_text(document, 2, json.constData(), int(json.size()), SQLITE_STATIC);
        sqlite3_step(document);
        sqlite3_reset(document);
        // The latest insert at this point is the document's. Its rowid equals the note's seq
        // because both tables start empty and gain one row per note: for the third note both are
        // 3. Inserting into only one of them would break that match.
        sqlite3_bind_int64(search, 1, sqlite3_last_insert_rowid(db));
        sqlite3_bind_text(search, 2, title.constData(), int(title.size()), SQLITE_STATIC);
        sqlite3_bind_text(search, 3, json.constData(), int(json.size()), SQLITE_STATIC);
        sqlite3_step(search);
        sqlite3_reset(search);
        floorExec(db, "COMMIT");
    }
    sqlite3_finalize(note);
    sqlite3_finalize(document);
    sqlite3_finalize(search);
    sqlite3_close(db);
}

// Holds the content of the whole folder in memory before archiving it. Entries carry paths
// relative to the folder and one fixed date; files that can't be opened are left out, and so are
// empty folders, since only files are listed.
QByteArray zipOfFolder(const QString &folder)
{
    std::vector<ZipWriter::Entry> entries;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        QFile in(file);
        if (in.open(QIODevice::ReadOnly))
            entries.push_back({QDir(folder).relativeFilePath(file), in.readAll()});
    }
    return ZipWriter::archive(entries, QDateTime(QDate(2024, 1, 2), QTime(10, 0)));
}

} // namespace

void libraryFigures(const QStringList &corpus)
{
    // Declared before the store so that it is destroyed after it: the store is closed before its
    // folder is deleted.
    QTemporaryDir work;
    const QString library = work.filePath(QStringLiteral("library"));
    QDir().mkpath(library);
    std::unique_ptr<NoteStore> store = NoteStore::open(library + QStringLiteral("/tovranotes.sqlite3"));
    std::fprintf(stderr, "building a %d-note library (once)\n", libraryNotes);
    fillLibrary(*store, corpus);

    // Only the export advances the number. The floor uses the current one, so its output folder
    // matches the export that ran before it.
    int round = 0;
    const auto [exporting, exportFloorMs] = interleavedMedians(
        3,
        [&] {
            const LibraryReport report =
                LibraryBackup(*store).exportTo(work.filePath(QStringLiteral("export%1").arg(++round)), Instant(1.8e9));
            if (report.notes != libraryNotes)
                std::fprintf(stderr, "unexpected export count %d\n", report.notes);
        },
        [&] { exportFloor(library, work.filePath(QStringLiteral("floor%1").arg(round))); });
    ratio("library_export_ratio", exporting, "raw SQLite + QSaveFile", exportFloorMs, 2);

    const QString zip = work.filePath(QStringLiteral("library.zip"));
    // The import figures use the folder left by the first export round, so this part can't run
    // without the one above. Zipping happens once, outside the timed closures.
    saveFile(zip, zipOfFolder(work.filePath(QStringLiteral("export1"))));
    int turn = 0;
    const auto [importing, importFloorMs] = interleavedMedians(
        3,
        [&] {
            // A new folder per turn gives each import an empty library. Creating the store and
            // unpacking the archive are both inside the timed closure.
            const QString target = work.filePath(QStringLiteral("target%1").arg(++turn));
            QDir().mkpath(target);
            auto empty = NoteStore::open(target + QStringLiteral("/tovranotes.sqlite3"));
            const QString unpacked = work.filePath(QStringLiteral("unpacked%1").arg(turn));
            ZipArchive::extract(zip, unpacked, wholeLibrary());
            const LibraryReport report = LibraryBackup(*empty).importLibrary(LibraryBackup::libraryFolder(unpacked));
            if (report.notes != libraryNotes)
                std::fprintf(stderr, "unexpected import count %d\n", report.notes);
        },
        [&] {
            importFloor(zip, work.filePath(QStringLiteral("scratch%1").arg(turn)),
                        work.filePath(QStringLiteral("floor%1.sqlite3").arg(turn)));
        });
    ratio("library_import_ratio", importing, "ZipArchive + raw SQLite", importFloorMs, 4);
}

} // namespace tovra::bench
