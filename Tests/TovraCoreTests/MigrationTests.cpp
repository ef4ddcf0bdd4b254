/*
 * Checks that documents move step by step up to schema version 19, that bad version ranges are
 * refused, and that a run ends at the first step it cannot complete. Hand-made step maps, keyed by
 * the version a step starts from, stand in for the real ones where order and errors matter. The
 * failure() helper turns a thrown MigrationError into its text, so the refusal tests can compare
 * whole messages.
 */
#include "TovraCore/Migrations.h"

#include <gtest/gtest.h>

namespace tovra {
namespace {

const JSONValue kDoc = JSONValue::decode(R"({"type":"doc","content":[{"type":"paragraph"}]})");

QString failure(int from, int to = 19, const DocumentMigrations::Steps &steps = DocumentMigrations::steps(),
                int latest = 19)
{
    try {
        DocumentMigrations::migrate(kDoc, from, to, steps, latest);
        return QStringLiteral("no error");
    } catch (const DocumentMigrations::MigrationError &e) {
        return e.message();
    }
}

TEST(Migrations, EveryOlderVersionReachesTheCurrentUnchanged)
{
    // One step per source version, 1 to 18; a new schema version changes this count and the
    // literal 19s below.
    EXPECT_EQ(DocumentMigrations::steps().size(), 18u);
    for (int from = 1; from <= 19; ++from) {
        SCOPED_TRACE(from);
        EXPECT_EQ(DocumentMigrations::migrate(kDoc, from), kDoc);
    }
    // Same version: the step map is never consulted.
    EXPECT_EQ(DocumentMigrations::migrate(kDoc, 19, 19, {}), kDoc);
}

TEST(Migrations, Refusals)
{
    struct Case {
        int from;
        int to;
        int latest;
        QString message;
    } cases[] = {
        {0, 19, 19, QStringLiteral("Invalid source schema version 0")},
        {-3, 19, 19, QStringLiteral("Invalid source schema version -3")},
        {20, 19, 19, QStringLiteral("Cannot migrate document from v20 to v19 (latest known: v19)")},
        {5, 20, 19, QStringLiteral("Cannot migrate document from v5 to v20 (latest known: v19)")},
        {18, 17, 19, QStringLiteral("Cannot migrate document from v18 to v17 (latest known: v19)")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        EXPECT_EQ(failure(c.from, c.to, DocumentMigrations::steps(), c.latest), c.message);
    }
}

TEST(Migrations, MissingStepStopsAfterTheEarlierOnes)
{
    std::vector<int> ran;
    DocumentMigrations::Steps steps;
    for (int v = 1; v < 19; ++v) {
        if (v == 7)
            continue;
        // The counter v is captured by value, since each step must record its own number after the
        // loop has moved on.
        steps.emplace(v, [&ran, v](JSONValue d) {
            ran.push_back(v);
            return d;
        });
    }
    // Starting at 5, steps 5 and 6 run before the gap at 7 is noticed, so the map is not checked
    // up front.
    EXPECT_EQ(failure(5, 19, steps), QStringLiteral("Missing migration step v7\u2192v8"));
    EXPECT_EQ(ran, (std::vector<int>{5, 6}));
}

TEST(Migrations, StepErrorsPassThroughAndStepsChain)
{
    DocumentMigrations::Steps steps;
    steps.emplace(1, [](JSONValue) { return JSONValue(QStringLiteral("one")); });
    // Dereferencing stringValue() relies on step 1 having already replaced the object with a
    // string.
    steps.emplace(2, [](JSONValue d) { return JSONValue(*d.stringValue() + QStringLiteral("+two")); });
    EXPECT_EQ(DocumentMigrations::migrate(kDoc, 1, 3, steps, 3), JSONValue(QStringLiteral("one+two")));
    // Assignment is needed here because emplace would leave the existing step 2 in place.
    steps[2] = [](JSONValue) -> JSONValue { throw DocumentMigrations::MigrationError(QStringLiteral("step broke")); };
    EXPECT_EQ(failure(1, 3, steps, 3), QStringLiteral("step broke"));
}

} // namespace
} // namespace tovra
