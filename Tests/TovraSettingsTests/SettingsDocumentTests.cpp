/*
 * Checks the rules a settings document obeys between devices: which entries are let in, how many
 * are kept, how a change is stamped, and which of two entries wins. They build on each other:
 * stamps that always rise let a merge pick the newer entry, and a fixed order for equal stamps
 * lets devices agree without asking each other. Documents are built directly or parsed from JSON,
 * and compared whole.
 */
#include "TovraSettings/SettingKey.h"
#include "TovraSettings/SettingsClock.h"
#include "TovraSettings/SettingsLimits.h"
#include "TovraSettings/SettingsMerge.h"
#include "TovraSettings/SettingsScope.h"

#include <gtest/gtest.h>

namespace tovra {
namespace {

JSONValue parse(const char *json)
{
    return JSONValue::decode(QByteArray(json));
}

// The document is walked in key order, so expected lists must be written sorted, not in the order
// of insertion.
QStringList keysOf(const SettingsDocument &document)
{
    QStringList keys;
    for (const auto &item : document)
        keys.append(item.first);
    return keys;
}

TEST(SettingsLimitsTests, KeySyntax)
{
    struct Case {
        QString key;
        bool valid;
    };
    // A key starts with a letter, goes on with letters, digits, dots or hyphens among others, and
    // has at most 64 characters. The last row is refused for its letter outside ASCII.
    const Case cases[] = {
        {"textSize", true},
        {"calendar.events", true},
        {"paper.tools.v1", true},
        {"storage.damaged-", true},
        {QString(64, u'a'), true},
        {QString(65, u'a'), false},
        {"", false},
        {"1key", false},
        {"_key", false},
        {".key", false},
        {"two words", false},
        {"a/b", false},
        {QStringLiteral("caf\u00e9"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        EXPECT_EQ(SettingsLimits::isKey(c.key), c.valid);
    }
}

TEST(SettingsLimitsTests, DocumentDropsMembersThatBreakALimit)
{
    // A document that is no object reads as empty and doesn't throw.
    for (const char *notObject : {"[1]", "\"text\"", "null"})
        EXPECT_TRUE(SettingsLimits::document(parse(notObject)).empty()) << notObject;

    // The limit counts the encoded value with its quotes: 510 + 2 = 512 bytes fit, 511 + 2 = 513
    // don't.
    const QByteArray fits = "\"" + QByteArray(510, 'x') + "\"";
    const QByteArray tooLong = "\"" + QByteArray(511, 'x') + "\"";
    const JSONValue json = parse(("{"
                                  "\"good\": {\"value\": 1, \"updated\": 5, \"extra\": true},"
                                  "\"nullValue\": {\"value\": null, \"updated\": 0},"
                                  "\"negative\": {\"value\": 1, \"updated\": -1},"
                                  "\"fraction\": {\"value\": 1, \"updated\": 1.5},"
                                  "\"textStamp\": {\"value\": 1, \"updated\": \"5\"},"
                                  "\"noStamp\": {\"value\": 1},"
                                  "\"noValue\": {\"updated\": 5},"
                                  "\"notAnObject\": 3,"
                                  "\"9bad\": {\"value\": 1, \"updated\": 5},"
                                  "\"fits\": {\"value\": " + fits + ", \"updated\": 1},"
                                  "\"tooLong\": {\"value\": " + tooLong + ", \"updated\": 1}"
                                  "}")
                                     .constData());
    const SettingsDocument document = SettingsLimits::document(json);
    // One bad entry is dropped alone and the others stay. A null value is kept because the member
    // is there, while a missing value drops the entry.
    EXPECT_EQ(keysOf(document), QStringList({"fits", "good", "nullValue"}));
    EXPECT_EQ(document.at("good"), (SettingEntry{1, 5}));
    EXPECT_EQ(document.at("nullValue"), (SettingEntry{JSONValue(), 0}));
}

TEST(SettingsLimitsTests, CappedKeepsSettingKeysThenTheFirstOthers)
{
    SettingsDocument document;
    // Some of these keys wouldn't accept true; the cap goes by key text and ignores values.
    for (SettingKey key : SettingKeys::allCases)
        document[rawValue(key)] = {true, 1};
    for (int i = 0; i < 104; ++i)
        document[QStringLiteral("other%1").arg(i, 3, 10, QChar(u'0'))] = {i, 1};
    ASSERT_EQ(document.size(), 120u);

    const SettingsDocument capped = SettingsLimits::capped(document);
    EXPECT_EQ(capped.size(), 100u);
    for (SettingKey key : SettingKeys::allCases)
        EXPECT_TRUE(capped.count(rawValue(key))) << rawValue(key).toStdString();
    // The 16 setting keys leave 84 of the 100 places, which go to other000 up to other083 in key
    // order.
    EXPECT_TRUE(capped.count("other083"));
    EXPECT_FALSE(capped.count("other084"));

    // Removing two leaves 118 entries, still above the cap. Capping again must change nothing, or
    // a document could keep shifting with each pass.
    document.erase("other000");
    document.erase("other001");
    EXPECT_EQ(SettingsLimits::capped(SettingsLimits::capped(document)), SettingsLimits::capped(document));
}

TEST(SettingsLimitsTests, JsonFormRoundTripsAndWritesWholeNumbers)
{
    const SettingsDocument document{{"lockAfter", {1440.0, 1700000000123}}, {"appearance", {"dark", 0}}};
    const JSONValue json = SettingsLimits::json(document);
    EXPECT_EQ(json.encoded(),
              "{\"appearance\":{\"updated\":0,\"value\":\"dark\"},"
              "\"lockAfter\":{\"updated\":1700000000123,\"value\":1440}}");
    // 1440.0 comes back as 1440 and still compares equal, so storing a document doesn't look like
    // a change.
    EXPECT_EQ(SettingsLimits::document(JSONValue::decode(json.encoded())), document);
}

TEST(SettingsClockTests, StampsNeverGoBack)
{
    const QDateTime epoch = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    struct Case {
        qint64 nowMilliseconds;
        std::optional<std::int64_t> previous;
        std::int64_t stamp;
    };
    // A stamp is the current time or the previous stamp plus one, whichever is later, and not
    // below zero. With the clock at 4000 and a previous 5000 the result is 5001; at 9000 after
    // 9000 it is 9001.
    const Case cases[] = {
        {0, std::nullopt, 0},
        {4000, 5000, 5001},
        {9000, 5000, 9000},
        {9000, 9000, 9001},
        {-5, std::nullopt, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.nowMilliseconds);
        EXPECT_EQ(SettingsClock::stamp(epoch.addMSecs(c.nowMilliseconds), c.previous), c.stamp);
    }
    EXPECT_EQ(SettingsClock::milliseconds(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5, 678), Qt::UTC)),
              1704164645678);
}

TEST(SettingsMergeTests, WinsByStampThenByCompactBytes)
{
    struct Case {
        SettingEntry candidate;
        SettingEntry current;
        bool wins;
    };
    // A later stamp wins whatever the value. On a tie the greater encoded text wins, so "light"
    // beats "dark", and 9 beats 13 because '9' sorts after '1'. 15.0 and 15 encode alike, so
    // neither replaces the other. The null in the last row wins by its stamp alone, 0 over -1.
    const Case cases[] = {
        {{"dark", 2}, {"light", 1}, true},
        {{"light", 1}, {"dark", 2}, false},
        {{"light", 7}, {"dark", 7}, true},
        {{"dark", 7}, {"light", 7}, false},
        {{true, 7}, {false, 7}, true},
        {{17, 7}, {15, 7}, true},
        {{9, 7}, {13, 7}, true}, // "9" after "13" byte-wise
        {{13, 7}, {9, 7}, false},
        {{"dark", 7}, {"dark", 7}, false},
        {{15.0, 7}, {15, 7}, false},
        {{"ab", 7}, {"a", 7}, true}, // a proper prefix comes first
        {{JSONValue(), 0}, {"x", -1}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.candidate) + " over " + ::testing::PrintToString(c.current));
        EXPECT_EQ(SettingsMerge::wins(c.candidate, c.current), c.wins);
    }
    // Both orders agree, so two devices end with the same value.
    const SettingEntry a{"a", 3}, b{"b", 3};
    EXPECT_NE(SettingsMerge::wins(a, b), SettingsMerge::wins(b, a));
}

TEST(SettingsMergeTests, MergeAndChangedKeys)
{
    const SettingsDocument base{{"appearance", {"dark", 10}}, {"vimMode", {true, 50}}, {"onlyBase", {1, 1}}};
    const SettingsDocument arriving{{"appearance", {"light", 20}}, {"vimMode", {false, 40}}, {"textSize", {17, 5}}};
    // Each key is decided on its own: arriving wins appearance with 20 over 10, base keeps vimMode
    // with 50 over 40, and a key found on one side only is taken over.
    const SettingsDocument merged = SettingsMerge::merge(base, arriving);
    const SettingsDocument expected{{"appearance", {"light", 20}},
                                    {"vimMode", {true, 50}},
                                    {"onlyBase", {1, 1}},
                                    {"textSize", {17, 5}}};
    EXPECT_EQ(merged, expected);
    EXPECT_EQ(SettingsMerge::changedKeys(base, merged), QStringList({"appearance", "textSize"}));
    EXPECT_EQ(SettingsMerge::changedKeys(merged, merged), QStringList());

    // A new stamp with the same value still counts as a change, since it decides later merges.
    SettingsDocument restamped = merged;
    restamped["vimMode"].updated = 51;
    EXPECT_EQ(SettingsMerge::changedKeys(merged, restamped), QStringList({"vimMode"}));
    // Keys that vanished are reported along with new ones, in one sorted list.
    EXPECT_EQ(SettingsMerge::changedKeys(SettingsDocument{{"b", {1, 1}}}, SettingsDocument{{"a", {1, 1}}}),
              QStringList({"a", "b"}));
}

TEST(SettingsMergeTests, SharedFilterKeepsOnlySharedWellFormedKeys)
{
    // "9lives" isn't on any list of unshared keys; it falls out because a key can't start with a
    // digit.
    const SettingsDocument document{{"vault.autoLockMinutes", {5, 1}}, {"noteListStyle", {"cards", 1}},
                                    {"9lives", {1, 1}},                {"lockAfter", {5, 1}},
                                    {"labs.paperNotesV065", {false, 1}}};
    EXPECT_EQ(keysOf(SettingsScope::shared(document)), QStringList({"labs.paperNotesV065", "lockAfter"}));
    // The scope lookup calls the empty text shared, but isShared also asks for a valid key.
    EXPECT_FALSE(SettingsScope::isShared(""));
}

} // namespace
} // namespace tovra
