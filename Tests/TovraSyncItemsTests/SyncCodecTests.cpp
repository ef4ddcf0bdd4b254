/*
 * Checks the JSON payloads that synced records are turned into, and the hashes taken over them. A
 * hash is SHA-256 over the compact form with sorted keys, so reading a payload and writing it
 * again must give identical bytes or an unchanged record would look changed. The tests therefore
 * run full payloads through decoder and encoder, then cover what the sync writer leaves out, which
 * defaults the readers fill in and which input they refuse. The last test turns to the library
 * archive, which shares the record types but can give other reasons for the same fault.
 */
#include "TovraFoundation/ISODate.h"
#include "TovraSyncItems/SyncCodec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace tovra {
namespace {

using LibraryArchive::ReadError;

// A bare value such as a string is accepted at the top level too; the hash tests use that.
JSONValue json(const char *text) { return JSONValue::decode(QByteArray(text)); }

// The reason of the invalid() error `f` throws; "" when it throws none.
template <typename F>
QString reason(F &&f)
{
    // Lets every other exception type through, so an unexpected JSON error fails the test instead
    // of passing for a refusal.
    try {
        f();
    } catch (const ReadError &e) {
        return e.reason();
    }
    // A ReadError can itself have an empty reason, as when the format is not a library. "" is
    // therefore no proof of success, and the last test checks those cases by kind.
    return {};
}

// Covers the two things a sync item is identified by: the exact text of its kind and the hash of
// its payload.
TEST(SyncValues, KindsAndHashes)
{
    // Each kind must survive the way to text and back, so a newly listed kind without a matching
    // name fails here.
    for (SyncKind kind : SyncKinds::allCases)
        EXPECT_EQ(SyncKinds::fromRawValue(SyncKinds::rawValue(kind)), kind);
    EXPECT_EQ(SyncKinds::rawValue(SyncKind::localEvent), "localEvent");
    // Names match exactly, so neither a capital letter nor a plural is accepted.
    EXPECT_FALSE(SyncKinds::fromRawValue(QStringLiteral("Note")));
    EXPECT_FALSE(SyncKinds::fromRawValue(QStringLiteral("notes")));

    // The well-known SHA-256 of empty input, which pins the digest to lower-case hex.
    EXPECT_EQ(SHA256Hex::digest({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // A missing payload gives this fixed word instead of a digest. It can't collide with a real
    // hash, which has 64 hex digits.
    EXPECT_EQ(SyncCodec::hash(std::nullopt), "deleted");
    // The 7-byte compact form: a whole number without a fraction, no whitespace.
    EXPECT_EQ(SyncCodec::hash(json(R"({"a": 1.0})")), SHA256Hex::digest(R"({"a":1})"));
    // The order of keys in the source must not matter, because the writer sorts them.
    EXPECT_EQ(SyncCodec::hash(json(R"({"b":"x/y","a":[true,null]})")),
              SyncCodec::hash(json(R"({"a":[true,null],"b":"x/y"})")));
    // The slash is hashed as it stands; writing it as "\/" would give another digest for the same
    // value.
    EXPECT_EQ(SyncCodec::hash(json(R"("a/b")")), SHA256Hex::digest(R"("a/b")"));
    // A member that is null still counts and is not dropped before hashing.
    EXPECT_EQ(SyncCodec::hash(json(R"({"document":null})")), SHA256Hex::digest(R"({"document":null})"));

    // A payload the writer refuses is no tombstone.
    const JSONValue refused(JSONValue::Object{{QStringLiteral("x"), std::numeric_limits<double>::quiet_NaN()}});
    // NaN has no JSON form. The error has to reach the caller, for falling back to "deleted" would
    // make a live record look removed.
    EXPECT_THROW(SyncCodec::hash(refused), JSONError);
    // The extra parentheses are needed: the preprocessor would otherwise split the macro's
    // argument at the commas inside the braces.
    EXPECT_THROW((SyncItem{SyncKind::task, QStringLiteral("t"), refused, {}}.hash()), JSONError);
}

constexpr const char *kID = "0190a0b0-0000-7000-8000-000000000001";

// Reading a payload back and writing it again gives the same bytes, so the hash is stable.
TEST(SyncCodec, RecordsRoundTripByteForByte)
{
    using Recode = std::function<JSONValue(const JSONValue &)>;
    // The record doesn't carry deletedWith, so it is taken from the payload and handed to the
    // writer separately. Without this step the deleted task would lose that member and its bytes
    // would differ.
    const Recode task = [](const JSONValue &p) {
        const JSONValue *with = p.find(QStringLiteral("deletedWith"));
        return SyncCodec::encodeSynced(SyncCodec::decodeTask(p), with ? with->stringValue() : std::nullopt);
    };
    const Recode reminder = [](const JSONValue &p) { return SyncCodec::encode(SyncCodec::decodeReminder(p)); };
    const Recode series = [](const JSONValue &p) { return SyncCodec::encode(SyncCodec::decodeSeries(p)); };
    const Recode event = [](const JSONValue &p) { return SyncCodec::encode(SyncCodec::decodeLocalEvent(p)); };
    // The cases run from the least to the fullest payload of a type. Absent optional members must
    // stay absent rather than come back as null, while values such as "flagged":false and an empty
    // title are always written.
    struct Case {
        const char *name;
        // A reference to one of the functions above, which outlive the table.
        const Recode &recode;
        const char *payload; // compact, keys sorted
    } cases[] = {
        {"task, least", task,
         R"({"blockId":"0190a0b0-0000-7000-8000-000000000002","createdAt":"2025-01-31T09:05:07.000Z","flagged":false,)"
         R"("id":"0190a0b0-0000-7000-8000-000000000001","noteId":"n","status":"open","title":"",)"
         R"("updatedAt":"2025-01-31T09:05:07.000Z"})"},
        {"task, fullest and deleted", task,
         R"({"assignee":"me","blockId":"0190a0b0-0000-7000-8000-000000000002","completedAt":"2025-02-01T10:00:00.000Z",)"
         R"("createdAt":"2025-01-31T09:05:07.123Z","deletedAt":"2025-02-02T00:00:00.000Z","deletedWith":"note",)"
         R"("details":{"content":[{"content":[{"text":"more","type":"text"}],"type":"paragraph"}],"type":"doc"},)"
         R"("due":{"date":"2025-03-07","zone":"Europe/Berlin"},"flagged":true,"followUpOf":"f",)"
         R"("id":"0190a0b0-0000-7000-8000-000000000001","nextCheck":{"at":"2025-03-01T08:00:00.000Z","zone":"UTC"},)"
         R"("noteId":"n","occurrenceKey":"3","priority":"high","seriesId":"s","status":"completed","title":"Pay",)"
         R"("updatedAt":"2025-02-02T00:00:00.000Z","waitingOn":"Ann"})"},
        {"reminder, absolute", reminder,
         R"({"at":"2025-03-07T08:00:00.000Z","dateOnlyHour":9,"dateOnlyMinute":0,"enabled":true,)"
         R"("id":"0190a0b0-0000-7000-8000-000000000001","kind":"absolute","taskId":"t"})"},
        {"reminder, due offset", reminder,
         R"({"dateOnlyHour":7,"dateOnlyMinute":30,"enabled":false,"id":"0190a0b0-0000-7000-8000-000000000001",)"
         R"("kind":"dueOffset","minutes":-15,"taskId":"t"})"},
        {"reminder, next check", reminder,
         R"({"dateOnlyHour":9,"dateOnlyMinute":0,"enabled":true,"id":"0190a0b0-0000-7000-8000-000000000001",)"
         R"("kind":"nextCheck","taskId":"t"})"},
        {"series, weekly Monday and Friday until a day", series,
         R"({"active":true,"anchor":{"date":"2025-01-06","zone":"Europe/Berlin"},"id":"0190a0b0-0000-7000-8000-000000000001",)"
         R"("rule":{"days":[1,5],"frequency":"weekly","interval":2,"mode":"schedule","until":"2025-12-31"}})"},
        {"series, inactive daily by count", series,
         R"({"active":false,"anchor":{"at":"2025-01-06T07:30:00.000Z","zone":"UTC"},"id":"0190a0b0-0000-7000-8000-000000000001",)"
         R"("rule":{"count":5,"frequency":"daily","interval":1,"mode":"afterCompletion"}})"},
        {"local event, all day", event,
         R"({"allDay":true,"createdAt":"2025-01-01T00:00:00.000Z","endDate":"2025-01-08","id":"0190a0b0-0000-7000-8000-000000000001",)"
         R"("revision":1,"startDate":"2025-01-06","title":"Holiday","updatedAt":"2025-01-02T00:00:00.000Z"})"},
        {"local event, timed with everything", event,
         R"({"allDay":false,"createdAt":"2025-01-01T00:00:00.000Z","deletedAt":"2025-01-05T00:00:00.000Z",)"
         R"("details":"Bring notes","endAt":"2025-01-03T11:00:00.000Z","id":"0190a0b0-0000-7000-8000-000000000001",)"
         R"("location":"Room 4","revision":3,"startAt":"2025-01-03T10:00:00.000Z","timeZone":"Europe/Berlin",)"
         R"("title":"Review","updatedAt":"2025-01-02T00:00:00.000Z"})"},
    };
    // A failed ASSERT leaves the whole test, so cases after a badly written fixture are not run.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes(c.payload);
        const JSONValue payload = JSONValue::decode(bytes);
        // Proves first that the fixture is already in the writer's own form. A difference further
        // down then comes from the record codec and not from spacing or key order in the test.
        ASSERT_EQ(payload.encoded(false), bytes) << "fixture not compact";
        const JSONValue again = c.recode(payload);
        // The decoder has to keep every member, and the encoder must not add one.
        EXPECT_EQ(again.encoded(false), bytes);
        // Ties the hash to the very bytes of the fixture, not just to a second run of the same
        // writer.
        EXPECT_EQ(SyncCodec::hash(again), SHA256Hex::digest(bytes));
    }
}

// A task's position and the mark of what it was deleted with are treated differently by the sync
// writer and the archive writer.
TEST(SyncCodec, WritersLeaveOutWhatIsNotSynced)
{
    // There is no updatedAt here and the date has no fraction; the reader accepts both.
    TaskRecord task = SyncCodec::decodeTask(json(R"({"id":"0190a0b0-0000-7000-8000-000000000001","noteId":"n",)"
                                                 R"("blockId":"0190a0b0-0000-7000-8000-000000000002","status":"open",)"
                                                 R"("createdAt":"2025-01-31T09:05:07Z","position":4})"));
    // The reader does take the position when it is present; it is the sync writer that drops it.
    EXPECT_EQ(task.position, 4);
    // A deletedWith value is passed in although the task isn't deleted, and the writer must ignore
    // it.
    const JSONValue live = SyncCodec::encodeSynced(task, QStringLiteral("note"));
    EXPECT_FALSE(live.find(QStringLiteral("position")));
    EXPECT_FALSE(live.find(QStringLiteral("deletedWith")));
    // The archive keeps the position, so the two writers can't stand in for each other.
    EXPECT_TRUE(LibraryArchive::taskJSON(task).find(QStringLiteral("position")));
    // Setting a deletion date is what makes the same call write deletedWith; the moment itself
    // doesn't matter here.
    task.deletedAt = Instant(1.7e9);
    EXPECT_EQ(*SyncCodec::encodeSynced(task, QStringLiteral("note")).find(QStringLiteral("deletedWith")),
              JSONValue("note"));
    // A deleted task without that value gets no such member, not a null one.
    EXPECT_FALSE(SyncCodec::encodeSynced(task, std::nullopt).find(QStringLiteral("deletedWith")));
}

// Separates damage that costs one member from damage that costs the whole record. An optional
// member with a bad value falls back to a default; a missing or invalid required one throws.
TEST(SyncCodec, ReadersTakeDefaultsAndRefuse)
{
    // `extra` lands inside the object and must start with a comma. Repeating a key such as
    // "status" replaces the earlier value, which the refusals below depend on.
    const auto task = [](const char *extra) {
        return SyncCodec::decodeTask(json((std::string(R"({"id":"0190a0b0-0000-7000-8000-000000000001","noteId":"N",)"
                                                       R"("blockId":"0190a0b0-0000-7000-8000-000000000002","status":"open",)"
                                                       R"("createdAt":"2025-01-31T09:05:07Z")")
                                           + extra + "}")
                                              .c_str()));
    };
    // Without updatedAt the task takes its createdAt.
    EXPECT_EQ(task("").updatedAt, *ISODate::parse(u"2025-01-31T09:05:07Z"));
    EXPECT_EQ(task("").revision, 1);
    // An unknown assignee is dropped; "me" is the value seen to survive in the round trip above.
    EXPECT_EQ(task(R"(,"assignee":"you")").assignee, std::nullopt);
    EXPECT_EQ(task(R"(,"priority":"urgent")").priority, std::nullopt);
    // The number 1 is not a boolean, so the flag stays off.
    EXPECT_FALSE(task(R"(,"flagged":1)").flagged);
    EXPECT_FALSE(task(R"(,"details":{"type":"nope"})").details);
    // The \t is a JSON escape for a real tab. Outer whitespace is trimmed and the tab inside
    // becomes a single space.
    EXPECT_EQ(task(R"(,"title":" a\tb ")").title, "a b");
    // 30 February doesn't exist, so the task loses its due moment but is still read.
    EXPECT_EQ(task(R"(,"due":{"date":"2025-02-30","zone":"UTC"})").due, std::nullopt);

    const auto reminder = [](const char *text) { return SyncCodec::decodeReminder(json(text)); };
    // The id has upper-case letters, which a reminder tolerates and a task, further down, does
    // not. The text "no" is not a boolean either, so `enabled` keeps its default of true.
    const Reminder plain = reminder(R"({"id":"0190A0B0-0000-7000-8000-000000000001","taskId":"t","kind":"nextCheck",)"
                                    R"("enabled":"no"})");
    // Without a time of its own the reminder gets 9:00.
    EXPECT_EQ(plain.dateOnlyHour, 9);
    EXPECT_EQ(plain.dateOnlyMinute, 0);
    EXPECT_TRUE(plain.enabled);
    EXPECT_EQ(plain.generation, 1);
    EXPECT_FALSE(plain.snoozedUntil);

    // Works like the task helper: a leading comma, and repeated keys replace the base values.
    const auto series = [](const char *extra) {
        return SyncCodec::decodeSeries(json((std::string(R"({"id":"0190a0b0-0000-7000-8000-000000000001",)"
                                                         R"("rule":{"frequency":"daily","interval":1,"mode":"schedule"},)"
                                                         R"("anchor":{"date":"2025-01-06","zone":"UTC"})")
                                             + extra + "}")
                                                .c_str()));
    };
    EXPECT_TRUE(series("").active);
    EXPECT_EQ(series("").revision, 1);
    // Only a real JSON false switches a series off. "no" and 0 leave it active, the opposite of a
    // task's flag, where anything but a boolean reads as false.
    EXPECT_TRUE(series(R"(,"active":"no")").active);
    EXPECT_TRUE(series(R"(,"active":0)").active);
    EXPECT_FALSE(series(R"(,"active":false)").active);

    // Without allDay the event is read as a timed one, and without a revision it starts at 1.
    EXPECT_EQ(SyncCodec::decodeLocalEvent(json(R"({"id":"0190a0b0-0000-7000-8000-000000000001","title":"x",)"
                                               R"("startAt":"2025-01-03T10:00:00Z","endAt":"2025-01-03T11:00:00Z",)"
                                               R"("createdAt":"2025-01-01T00:00:00Z","updatedAt":"2025-01-01T00:00:00Z"})"))
                  .revision,
              1);

    // Each row breaks one requirement. Tasks, reminders and series answer with a single word
    // whatever is wrong, while events name the part: an unreadable endDate or a missing updatedAt
    // gives "local event dates", a missing startAt "local event times".
    struct Refusal {
        const char *name;
        // Runs later, in the loop below. The lambdas capture the helpers by reference, which works
        // because both live in this test.
        std::function<void()> read;
        const char *reason;
    } refusals[] = {
        {"task id in upper case", [&] { SyncCodec::decodeTask(json(R"({"id":"0190A0B0-0000-7000-8000-000000000001","noteId":"n","blockId":"0190a0b0-0000-7000-8000-000000000002","status":"open","createdAt":"2025-01-31T09:05:07Z"})")); }, "task"},
        {"task status unknown", [&] { task(R"(,"status":"done")"); }, "task"},
        {"task without createdAt", [&] { SyncCodec::decodeTask(json(R"({"id":"0190a0b0-0000-7000-8000-000000000001","noteId":"n","blockId":"0190a0b0-0000-7000-8000-000000000002","status":"open"})")); }, "task"},
        {"reminder absolute without at", [&] { reminder(R"({"id":"0190a0b0-0000-7000-8000-000000000001","taskId":"t","kind":"absolute"})"); }, "reminder"},
        {"reminder offset not whole", [&] { reminder(R"({"id":"0190a0b0-0000-7000-8000-000000000001","taskId":"t","kind":"dueOffset","minutes":1.5})"); }, "reminder"},
        {"reminder kind unknown", [&] { reminder(R"({"id":"0190a0b0-0000-7000-8000-000000000001","taskId":"t","kind":"later"})"); }, "reminder"},
        {"series empty", [&] { SyncCodec::decodeSeries(json("{}")); }, "series"},
        {"series id invalid", [&] { series(R"(,"id":"x")"); }, "series"},
        {"series anchor zone unknown", [&] { series(R"(,"anchor":{"date":"2025-01-06","zone":"Mars/Base"})"); }, "series"},
        {"series rule invalid", [&] { series(R"(,"rule":{"frequency":"weekly","days":[],"interval":1,"mode":"schedule"})"); }, "series"},
        {"event all-day end unreadable", [&] { SyncCodec::decodeLocalEvent(json(R"({"id":"0190a0b0-0000-7000-8000-000000000001","title":"x","allDay":true,"startDate":"2025-01-01","endDate":"2025-13-01","createdAt":"2025-01-01T00:00:00Z","updatedAt":"2025-01-01T00:00:00Z"})")); }, "local event dates"},
        {"event timed without start", [&] { SyncCodec::decodeLocalEvent(json(R"({"id":"0190a0b0-0000-7000-8000-000000000001","title":"x","endAt":"2025-01-01T00:00:00Z","createdAt":"2025-01-01T00:00:00Z","updatedAt":"2025-01-01T00:00:00Z"})")); }, "local event times"},
        {"event without updatedAt", [&] { SyncCodec::decodeLocalEvent(json(R"({"id":"0190a0b0-0000-7000-8000-000000000001","title":"x","startAt":"2025-01-01T00:00:00Z","endAt":"2025-01-01T00:00:00Z","createdAt":"2025-01-01T00:00:00Z"})")); }, "local event dates"},
        {"event without title", [&] { SyncCodec::decodeLocalEvent(json(R"({"id":"0190a0b0-0000-7000-8000-000000000001","startAt":"2025-01-01T00:00:00Z","endAt":"2025-01-01T00:00:00Z","createdAt":"2025-01-01T00:00:00Z","updatedAt":"2025-01-01T00:00:00Z"})")); }, "title"},
        {"event id invalid", [&] { SyncCodec::decodeLocalEvent(json(R"({"id":"e","title":"x","startAt":"2025-01-01T00:00:00Z","endAt":"2025-01-01T00:00:00Z","createdAt":"2025-01-01T00:00:00Z","updatedAt":"2025-01-01T00:00:00Z"})")); }, "id"},
    };
    for (const Refusal &r : refusals) {
        SCOPED_TRACE(r.name);
        // No row expects an empty reason, so a read that wrongly succeeds returns "" and fails
        // here.
        EXPECT_EQ(reason(r.read), r.reason);
    }
}

// Checks the moment reader on its own, then the archive's refusals by kind and by reason.
TEST(LibraryArchiveRecords, MomentsAndManifests)
{
    // A date wins when both date and at are given. The zone must be a known one, and an empty zone
    // is refused. The last second of 9999 is still accepted, but one millisecond later is not.
    struct Case {
        const char *moment;
        // nullopt means the reader returns no moment; it doesn't throw, so the caller decides
        // whether that matters.
        std::optional<When> expected;
    } cases[] = {
        {R"({"date":"2025-03-07","at":"2025-03-01T08:00:00Z","zone":"UTC"})",
         When::date(*LocalDate::make(2025, 3, 7), QStringLiteral("UTC"))},
        {R"({"date":"2025-02-30","zone":"UTC"})", std::nullopt},
        {R"({"date":"2025-03-07","zone":""})", std::nullopt},
        {R"({"date":"2025-03-07","zone":"Mars/Base"})", std::nullopt},
        {R"({"at":"9999-12-31T23:59:59Z","zone":"UTC"})",
         When::instant(Instant(LocalDate::supportedMax), QStringLiteral("UTC"))},
        {R"({"at":"9999-12-31T23:59:59.001Z","zone":"UTC"})", std::nullopt},
        {R"("2025-03-07")", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.moment);
        EXPECT_EQ(LibraryArchive::when(json(c.moment)), c.expected);
    }

    // Needed beside reason() because the first three errors below differ in kind rather than in
    // their text.
    const auto kind = [](const char *text) -> std::optional<ReadError::Kind> {
        try {
            LibraryArchive::decode(QByteArray(text));
        } catch (const ReadError &e) {
            return e.kind();
        }
        return std::nullopt;
    };
    EXPECT_EQ(kind(R"({"format":"other","formatVersion":1})"), ReadError::Kind::notALibrary);
    EXPECT_EQ(kind("[1,"), ReadError::Kind::notALibrary);
    EXPECT_EQ(kind(R"({"format":"tovranotes-library","formatVersion":2})"), ReadError::Kind::newerFormat);
    // An empty list is fine, and so is leaving out all the others.
    EXPECT_EQ(kind(R"({"format":"tovranotes-library","formatVersion":1,"localEvents":[]})"), std::nullopt);
    // With nothing in the record, the missing rule and anchor are reported before the missing id.
    EXPECT_EQ(reason([] { LibraryArchive::decode(R"({"format":"tovranotes-library","formatVersion":1,"series":[{}]})"); }),
              "series");
    // Rule and anchor are valid here, so the bad id is reached and named. The sync reader answers
    // "series" for the same fault, so the two must not be swapped without changing the expected
    // reasons.
    EXPECT_EQ(reason([] { LibraryArchive::decode(R"({"format":"tovranotes-library","formatVersion":1,"series":[{"rule":{"frequency":"daily","interval":1,"mode":"schedule"},"anchor":{"date":"2025-01-06","zone":"UTC"},"id":"x"}]})"); }),
              "id");
}

} // namespace
} // namespace tovra
