/*
 * Checks how a library manifest is read and written, how file paths from it are confined to the
 * library folder, and how an import result is put into words. The manifest tests build JSON text
 * with two small helpers, pass it to the decoder and compare either the decoded fields or the
 * error's kind and reason. Round trips decode, encode and decode again, because the writer's
 * layout differs from the hand-written input. The path tests first judge the text of a path alone,
 * then its real place on disk with symbolic links followed. No state is shared between the tests
 * beyond constants.
 */
#include "TovraFoundation/ISODate.h"
#include "TovraSyncItems/LibraryArchive.h"
#include "TovraSyncItems/LibraryReport.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

namespace tovra {
namespace {

using LibraryArchive::ReadError;

// Well-formed lower-case ids that differ in the last digit. The reader refuses ids such as "x", so
// fixtures need real ones. One id may stand for records of different types in the same manifest.
constexpr const char *kA = "0190a0b0-0000-7000-8000-00000000000a";
constexpr const char *kB = "0190a0b0-0000-7000-8000-00000000000b";
constexpr const char *kC = "0190a0b0-0000-7000-8000-00000000000c";

// A manifest document with `members` added to its top level.
QByteArray manifest(const QString &members = {})
{
    // The object stays open here so that members can follow; the closing brace is added at the
    // end.
    QString text = QStringLiteral(R"({"format":"tovranotes-library","formatVersion":1)");
    // The comma is added here, so `members` must not start with one. Without members the result is
    // the smallest manifest these tests build.
    if (!members.isEmpty())
        text += QLatin1Char(',') + members;
    return (text + QLatin1Char('}')).toUtf8();
}

// A valid note with `overrides` appended inside its object, so the text must start with a comma.
// Overriding works by repeating a key: `,"createdAt":"soon"` leaves two createdAt members, and the
// tests rely on the reader taking the later one.
QString note(const QString &overrides)
{
    // The three arguments are replaced in a single pass, so a percent sign in `overrides` would
    // not be expanded again.
    return QStringLiteral(R"({"id":"%1","notebookId":"%2","title":"T","createdAt":"2025-01-02T03:04:05.006Z",)"
                          R"("updatedAt":"2025-01-02T03:04:05.006Z","isPinned":true,"tagIds":[],"file":"notes/a.json"%3})")
        .arg(QLatin1String(kA), QLatin1String(kB), overrides);
}

// The error `data` gives: kind and reason; nullopt when it reads.
std::optional<std::pair<ReadError::Kind, QString>> failure(const QByteArray &data)
{
    // Catches ReadError alone. Another exception type, such as a raw JSON error, would escape and
    // fail the test, so the decoder has to turn broken JSON into a ReadError itself.
    try {
        LibraryArchive::decode(data);
    } catch (const ReadError &e) {
        // Kind and reason are compared together, so a row fails when the right kind comes with the
        // wrong reason.
        return std::pair{e.kind(), e.reason()};
    }
    return std::nullopt;
}

// The reason is a short fixed word or phrase naming the member or check that failed, such as
// "tasks" or "note dates".
std::pair<ReadError::Kind, QString> invalid(const char *reason) { return {ReadError::Kind::invalid, QString::fromLatin1(reason)}; }
// This kind carries an empty reason; the newer-format row below expects the same.
const std::pair<ReadError::Kind, QString> notALibrary{ReadError::Kind::notALibrary, {}};

// An empty list is still written as an array, except for signatures, whose key is left out
// entirely. The reader must then treat the missing key as an empty list.
TEST(LibraryManifest, EmptyManifestWritesEveryArrayButSignatures)
{
    LibraryArchive::Manifest empty;
    // Finer than a millisecond on purpose: the .0064 s is 6.4 ms, and the written date keeps 006,
    // so the exact value can't survive the trip.
    empty.createdAt = Instant(1735787045.0064);
    const QByteArray bytes = LibraryArchive::encode(empty);
    const JSONValue root = JSONValue::decode(bytes);
    // find() is tested before its result is used, so a missing key fails the expectation with its
    // name instead of dereferencing null.
    for (const char *key : {"notebooks", "tags", "notes", "resources", "tasks", "reminders", "series", "localEvents",
                            "localEventLinks"})
        EXPECT_TRUE(root.find(QString::fromLatin1(key)) && root.find(QString::fromLatin1(key))->arrayValue()) << key;
    EXPECT_FALSE(root.find(QStringLiteral("signatures")));
    // Written, but not needed for reading: the manifest() helper leaves this key out and its
    // documents still decode.
    EXPECT_EQ(root.find(QStringLiteral("documentSchemaVersion"))->integerValue(), 19);
    EXPECT_TRUE(bytes.contains('\n')); // pretty
    const auto back = LibraryArchive::decode(bytes);
    // Compared in milliseconds because the fraction below that was dropped when writing.
    EXPECT_EQ(back.createdAt.millis(), empty.createdAt.millis());
    EXPECT_TRUE(back.notes.empty() && back.signatures.empty());
    // Once the date has been cut to milliseconds, another write must change nothing.
    EXPECT_EQ(LibraryArchive::encode(back), bytes);
}

// Every list is filled here, and an unknown member is added to show that the reader skips it. The
// first write may differ from this input in layout, so bytes are compared from the first written
// form onwards.
TEST(LibraryManifest, FullManifestRoundTripsByteForByte)
{
    // All ids are filled in one pass: %1 is kA, %2 is kB and %3 is kC, also inside file paths.
    const QString members = QStringLiteral(R"(
        "createdAt":"2025-06-01T10:00:00.000Z",
        "notebooks":[{"id":"%1","name":"Work","stack":"Jobs"},{"id":"%2","name":"Home"}],
        "tags":[{"id":"%1","name":"red","color":"#FF0000"},{"id":"%2","name":"child","parentId":"%1"}],
        "notes":[{"id":"%1","notebookId":"%2","title":"A/B","createdAt":"2025-01-02T03:04:05.006Z",
                  "updatedAt":"2025-01-03T03:04:05.006Z","deletedAt":"2025-01-04T00:00:00.000Z",
                  "isPinned":true,"tagIds":["%1","%2"],"file":"notes/%1.json"}],
        "resources":[{"id":"%3","filename":"cat.png","sha256":"abc","byteSize":12,"file":"resources/%3/cat.png","role":"signature"}],
        "signatures":[{"id":"%1","resourceId":"%3","width":300,"height":100,"name":"Me","position":2,
                       "createdAt":"2025-01-02T03:04:05.006Z","updatedAt":"2025-01-02T03:04:05.006Z"}],
        "tasks":[{"id":"%1","noteId":"%2","blockId":"%3","status":"open","title":"Do","createdAt":"2025-01-02T03:04:05.006Z",
                  "due":{"date":"2025-02-01","zone":"Europe/Berlin"},"flagged":true,"priority":"high","position":3}],
        "reminders":[{"id":"%2","taskId":"%1","kind":"dueOffset","minutes":-30,"enabled":false}],
        "series":[{"id":"%3","rule":{"frequency":"daily","interval":1,"mode":"schedule"},
                   "anchor":{"date":"2025-01-06","zone":"UTC"},"active":false}],
        "localEvents":[{"id":"%1","title":"Lunch","allDay":false,"startAt":"2025-01-02T12:00:00.000Z",
                        "endAt":"2025-01-02T13:00:00.000Z","timeZone":"Europe/Berlin","revision":4,
                        "createdAt":"2025-01-01T00:00:00.000Z","updatedAt":"2025-01-01T00:00:00.000Z"}],
        "localEventLinks":[{"id":"%2","noteId":"%1","eventId":"%1","createdAt":"2025-01-01T00:00:00.000Z"}],
        "unknown":{"ignored":true}
    )").arg(QLatin1String(kA), QLatin1String(kB), QLatin1String(kC));
    const auto read = LibraryArchive::decode(manifest(members));
    // ASSERT rather than EXPECT, since the lines below index into the list and would read past its
    // end if it were short.
    ASSERT_EQ(read.notebooks.size(), 2u);
    EXPECT_EQ(read.notebooks[0].stack, QStringLiteral("Jobs"));
    // A notebook without a stack gives an empty optional, not an empty string.
    EXPECT_FALSE(read.notebooks[1].stack);
    EXPECT_EQ(read.tags[1].parentID, QString::fromLatin1(kA));
    ASSERT_EQ(read.notes.size(), 1u);
    // The order of the tag ids is kept as written in the file.
    EXPECT_EQ(read.notes[0].tagIDs, (std::vector<QString>{QString::fromLatin1(kA), QString::fromLatin1(kB)}));
    EXPECT_TRUE(read.notes[0].deletedAt && read.notes[0].isPinned);
    EXPECT_EQ(read.resources[0].role, QStringLiteral("signature"));
    EXPECT_EQ(read.resources[0].byteSize, 12);
    ASSERT_EQ(read.signatures.size(), 1u);
    EXPECT_EQ(read.signatures[0].width, 300);
    EXPECT_EQ(read.tasks.size(), 1u);
    EXPECT_EQ(read.reminders.size(), 1u);
    EXPECT_FALSE(read.series[0].active);
    EXPECT_EQ(read.localEvents[0].revision, 4);
    EXPECT_EQ(read.localEventLinks[0].eventID, QString::fromLatin1(kA));

    // This write settles the layout; what follows is measured against it.
    const QByteArray written = LibraryArchive::encode(read);
    EXPECT_TRUE(written.contains("\"A/B\"")); // "/" unescaped
    const auto again = LibraryArchive::decode(written);
    // Covers all that is written, the reminders included, which the comparison of values below has
    // to leave out.
    EXPECT_EQ(LibraryArchive::encode(again), written);
    // Takes the manifest by value, so clearing the list leaves `again` and `read` untouched.
    auto withoutReminders = [](LibraryArchive::Manifest m) {
        m.reminders.clear(); // their creation time is the moment of reading
        return m;
    };
    EXPECT_EQ(withoutReminders(again), withoutReminders(read));
}

// Each row gives one document and the first complaint expected. The format is judged before the
// version and the version before the members: the "newer" row also holds "notes":7, yet the answer
// is newerFormat. Inside a record the order counts too: an empty link fails on its dates, not its
// id. Anyone who reorders the checks in the reader changes these answers.
TEST(LibraryManifest, ReaderRefusesInItsOrder)
{
    // A list may be missing but not have the wrong type, so "tasks":null is refused. A wrong type
    // and an unreadable value can give different reasons: createdAt as 5 gives "createdAt", while
    // "soon" gives "note dates".
    const struct {
        const char *what;
        QByteArray data;
        // nullopt means that the document must read. Versions 0, "1", 1.5 and a missing one all
        // do; of the versions tried, 2 is the one refused. A notebook's stack given as a number is
        // tolerated as well.
        std::optional<std::pair<ReadError::Kind, QString>> expected;
    } rows[] = {
        {"another format", R"({"format":"tovranotes-note","formatVersion":1})", notALibrary},
        {"no format", R"({"formatVersion":1})", notALibrary},
        {"an array", R"([{"format":"tovranotes-library"}])", notALibrary},
        {"not JSON", "{\"format\":", notALibrary},
        {"newer", manifest(QStringLiteral(R"("notes":7)")).replace("\"formatVersion\":1", "\"formatVersion\":2"),
         std::pair{ReadError::Kind::newerFormat, QString()}},
        {"version 0", manifest().replace("\"formatVersion\":1", "\"formatVersion\":0"), std::nullopt},
        {"version text", manifest().replace("\"formatVersion\":1", "\"formatVersion\":\"1\""), std::nullopt},
        {"version 1.5", manifest().replace("\"formatVersion\":1", "\"formatVersion\":1.5"), std::nullopt},
        {"no version", R"({"format":"tovranotes-library"})", std::nullopt},
        {"tasks null", manifest(QStringLiteral(R"("tasks":null)")), invalid("tasks")},
        {"links an object", manifest(QStringLiteral(R"("localEventLinks":{})")), invalid("localEventLinks")},
        {"signatures a string", manifest(QStringLiteral(R"("signatures":"")")), invalid("signatures")},
        {"notebook not an object", manifest(QStringLiteral(R"("notebooks":[3])")), invalid("id")},
        {"notebook without name", manifest(QStringLiteral(R"("notebooks":[{"id":"%1"}])").arg(QLatin1String(kA))), invalid("name")},
        {"stack a number", manifest(QStringLiteral(R"("notebooks":[{"id":"%1","name":"n","stack":5}])").arg(QLatin1String(kA))), std::nullopt},
        {"tag with bad id", manifest(QStringLiteral(R"("tags":[{"id":"x","name":"n"}])")), invalid("id")},
        {"note date no instant", manifest(QStringLiteral(R"("notes":[%1])").arg(note(QStringLiteral(R"(,"createdAt":"soon")")))), invalid("note dates")},
        {"note date a number", manifest(QStringLiteral(R"("notes":[%1])").arg(note(QStringLiteral(R"(,"createdAt":5)")))), invalid("createdAt")},
        {"note updated missing", manifest(QStringLiteral(R"("notes":[%1])").arg(note(QStringLiteral(R"(,"updatedAt":null)")))), invalid("updatedAt")},
        {"note bad notebook", manifest(QStringLiteral(R"("notes":[%1])").arg(note(QStringLiteral(R"(,"notebookId":"nb")")))), invalid("notebookId")},
        {"note without file", manifest(QStringLiteral(R"("notes":[%1])").arg(note(QStringLiteral(R"(,"file":1)")))), invalid("file")},
        {"note file out", manifest(QStringLiteral(R"("notes":[%1])").arg(note(QStringLiteral(R"(,"file":"../x")")))), invalid("path")},
        {"resource without sha", manifest(QStringLiteral(R"("resources":[{"id":"%1","file":"r/x"}])").arg(QLatin1String(kA))), invalid("sha256")},
        {"resource absolute file", manifest(QStringLiteral(R"("resources":[{"id":"%1","sha256":"","file":"/etc/passwd"}])").arg(QLatin1String(kA))), invalid("path")},
        {"link empty", manifest(QStringLiteral(R"("localEventLinks":[{}])")), invalid("link dates")},
        {"link bad event", manifest(QStringLiteral(R"("localEventLinks":[{"id":"%1","noteId":"%1","eventId":"e","createdAt":"2025-01-01T00:00:00Z"}])").arg(QLatin1String(kA))), invalid("eventId")},
        {"signature zero width", manifest(QStringLiteral(R"("signatures":[{"id":"%1","resourceId":"%1","width":0,"height":1,"createdAt":"2025-01-01T00:00:00Z","updatedAt":"2025-01-01T00:00:00Z"}])").arg(QLatin1String(kA))), invalid("signature")},
        {"signature negative height", manifest(QStringLiteral(R"("signatures":[{"id":"%1","resourceId":"%1","width":1,"height":-1,"createdAt":"2025-01-01T00:00:00Z","updatedAt":"2025-01-01T00:00:00Z"}])").arg(QLatin1String(kA))), invalid("signature")},
        {"a bad task", manifest(QStringLiteral(R"("tasks":[{}])")), invalid("task")},
        {"a bad reminder", manifest(QStringLiteral(R"("reminders":[{"id":"%1","taskId":"t","kind":"dueOffset"}])").arg(QLatin1String(kA))), invalid("reminder")},
    };
    for (const auto &row : rows)
        EXPECT_EQ(failure(row.data), row.expected) << row.what;

    // Nesting: 192 levels pass the depth check, 193 don't even parse.
    const auto nested = [](int depth) {
        // The manifest's own object is the first level, hence one bracket fewer than `depth`: 192
        // means the object plus 191 arrays. They sit under a key the reader doesn't know, so
        // ignored members count towards the limit too.
        return manifest(QStringLiteral("\"x\":") + QString(depth - 1, QLatin1Char('[')) + QString(depth - 1, QLatin1Char(']')));
    };
    EXPECT_EQ(failure(nested(192)), std::nullopt);
    // Too deep a document is reported just like text that isn't JSON.
    EXPECT_EQ(failure(nested(193)), notALibrary);
}

// The counterpart of the refusals above: in these members a value of the wrong type is replaced by
// a default or dropped, and the rest of the record is kept.
TEST(LibraryManifest, LenientMembersReadAsDefaults)
{
    // The date 7, the colour text, the numeric parent, the size 12.5 and the null role are each
    // wrong in a way that must not stop the reading.
    const auto read = LibraryArchive::decode(manifest(QStringLiteral(
        R"("createdAt":7,"tags":[{"id":"%1","name":"t","color":"no colour","parentId":3}],)"
        R"("notes":[%2],"resources":[{"id":"%1","sha256":"s","file":"r/%1/x","byteSize":12.5,"role":null}],)"
        R"("signatures":[{"id":"%1","resourceId":"%1","width":1,"height":1,"name":"  \n ","createdAt":"2025-01-01T00:00:00Z","updatedAt":"2025-01-01T00:00:00Z"}])")
                                                           .arg(QLatin1String(kA),
                                                                note(QStringLiteral(R"(,"isPinned":"true","tagIds":["a",3,"b"],"title":4)")))));
    EXPECT_FALSE(read.tags[0].color);
    EXPECT_FALSE(read.tags[0].parentID);
    // The text "true" is not a boolean, so the pin is lost rather than guessed.
    EXPECT_FALSE(read.notes[0].isPinned);
    EXPECT_EQ(read.notes[0].title, QString());
    // The 3 between the two strings is skipped and its neighbours close up.
    EXPECT_EQ(read.notes[0].tagIDs, (std::vector<QString>{QStringLiteral("a"), QStringLiteral("b")}));
    // A size must be a whole number; 12.5 becomes 0 and is not rounded to 12.
    EXPECT_EQ(read.resources[0].byteSize, 0);
    EXPECT_FALSE(read.resources[0].role);
    // A name of nothing but whitespace counts as missing and gets the stock name.
    EXPECT_EQ(read.signatures[0].name, QStringLiteral("Signature"));
    // 1.7e9 seconds falls in November 2023, far above the 7 in the document, so passing shows that
    // the clock was used.
    EXPECT_GT(read.createdAt.secondsSince1970, 1.7e9); // the time of reading
}

// Judges the text of a path without touching the disk. An accepted path comes back unchanged; a
// refused one throws.
TEST(LibraryManifest, RelativePaths)
{
    // 6 characters for "notes/" plus 506 make exactly 512, the longest length accepted. One more
    // letter, tried below, is refused.
    const QString longest = QStringLiteral("notes/") + QString(506, QLatin1Char('a'));
    ASSERT_EQ(longest.toUtf8().size(), 512);
    // The separator is "/" alone: a backslash is an ordinary character, so a\..\b is a single name
    // and its dots don't climb.
    for (const QString &ok : {QStringLiteral("notes/a.json"), QStringLiteral("a\\..\\b"), longest})
        EXPECT_EQ(LibraryArchive::relativePath(ok), ok);
    // Each part between slashes must be a real name. That rules out "..", ".", and the empty parts
    // left by a leading, doubled or trailing slash.
    for (const QString &bad : {QStringLiteral("../x"), QStringLiteral("/x"), QStringLiteral("a//b"), QStringLiteral("a/"),
                               QStringLiteral("a/./b"), QString(), longest + QLatin1Char('a')})
        EXPECT_THROW(LibraryArchive::relativePath(bad), ReadError) << bad.toStdString();
}

// A path whose text looks fine can still leave the folder through a symbolic link, so this check
// needs real folders and links on disk.
TEST(LibraryManifest, InsideKeepsPathsInTheFolder)
{
    QTemporaryDir dir;
    const QString library = dir.filePath(QStringLiteral("Library"));
    ASSERT_TRUE(QDir().mkpath(library + QStringLiteral("/notes")));
    // A sibling whose name starts with the folder's own name. Comparing paths as bare string
    // prefixes would take it for a part of the library.
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("Library-copy"))));
    // Leads from inside the library to its parent, so "out/Library-copy/x" has harmless text but
    // ends up outside.
    ASSERT_TRUE(QFile::link(dir.path(), library + QStringLiteral("/out")));
    ASSERT_TRUE(QFile::link(library + QStringLiteral("/notes"), library + QStringLiteral("/in")));

    // Receives the path with links followed, while the return value keeps the path as it was asked
    // for. The argument is optional: the refusals below omit it.
    QString resolved;
    // No a.json was created, so the target itself need not exist yet.
    EXPECT_EQ(LibraryArchive::inside(library, QStringLiteral("notes/a.json"), &resolved), library + QStringLiteral("/notes/a.json"));
    // Only the end is compared, because the temporary folder's own path may run through a link, as
    // /var does on macOS.
    EXPECT_TRUE(resolved.endsWith(QStringLiteral("/Library/notes/a.json")));
    EXPECT_EQ(LibraryArchive::inside(library, QStringLiteral("in/a.json"), &resolved), library + QStringLiteral("/in/a.json"));
    EXPECT_TRUE(resolved.endsWith(QStringLiteral("/Library/notes/a.json"))); // the link resolved, still inside
    // The empty path and "." name the library folder itself, which doesn't count as something
    // inside it.
    for (const char *out : {"../x", "notes/../../x", "out/Library-copy/x", "../Library-copy/x", "", "."})
        EXPECT_THROW(LibraryArchive::inside(library, QString::fromLatin1(out)), ReadError) << out;
}

// The note count is stated even when it is 0; the other counts appear only when they aren't 0.
TEST(LibraryReport, Summaries)
{
    // The reports are filled by position, so reordering the fields of LibraryReport would silently
    // change what these rows mean.
    const struct {
        LibraryReport report;
        // The wording follows each count by itself: 1 gives "image", 2 gives "images". In the last
        // row the 300 that got their tags back come before the 1 kept as it was.
        const char *sentence;
    } rows[] = {
        {{1, 0, 0, 0, 0, false}, "1 note."},
        {{0, 0, 0, 0, 0, false}, "0 notes."},
        {{12, 1, 2, 0, 0, false}, "12 notes, 1 image and attachments, 2 tasks."},
        {{3, 0, 1, 5, 1, false},
         "3 notes, 1 task. 5 were already in your library and were kept as they are. 1 couldn't be read and were left out."},
        {{4, 2, 0, 0, 0, true},
         "4 notes, 2 images and attachments. The file ends early or is damaged: only what comes before that was imported."},
        {{0, 0, 0, 1, 0, false, {}, 300},
         "0 notes. 300 were already in your library and got their tags back. 1 were already in your library and were "
         "kept as they are."},
    };
    for (const auto &row : rows)
        EXPECT_EQ(row.report.summary(), QString::fromUtf8(row.sentence));
}

} // namespace
} // namespace tovra
