/*
 * Checks the order in which notes are offered as link targets for a typed query. Small summaries
 * go through rankedForLinking and only the resulting ids are compared, so a failure shows up as a
 * wrong order or a wrong selection. Covered are the match groups, the newest-first order inside
 * them, trimming, the excluded note and the limit.
 */
#include "TovraCore/Entities.h"


#include <gtest/gtest.h>

namespace tovra {
namespace {

// The update time, in seconds, is what decides the order between notes of the same group.
NoteSummary note(const QString &id, const QString &title, double updated, const QString &notebook = "nb")
{
    return NoteSummary{.id = id,
                       .title = title,
                       .snippet = "",
                       .notebookID = notebook,
                       .createdAt = Instant(0),
                       .updatedAt = Instant(updated),
                       .isPinned = false,
                       .tagIDs = {},
                       .bodyKind = BodyKind::text};
}

QStringList ids(const std::vector<NoteSummary> &list)
{
    QStringList out;
    for (const auto &n : list)
        out << n.id;
    return out;
}

TEST(NoteLinkRanking, GroupsByWhereTheQueryMatches)
{
    // For "plan" the groups are: title start (may), start of a later word (weekly, re), inside a
    // word (late, x, air), and notebook name only (notes). Time counts only within a group, so
    // "may" at 10 comes before "late" at 80.
    const std::vector<NoteSummary> notes{
        note("misc", "Misc", 50, "other"),
        note("air", "Airplane", 40),
        note("notes", "Notes", 60, "planning"),
        note("weekly", "Weekly plan", 30),
        note("may", "Plan for May", 10),
        note("re", "Re:plan", 20),
        note("x", "Xplan", 70),
        note("late", "Explanation of the plan", 80), // first occurrence is inside a word
        note("cafe", QStringLiteral("Caf\u00E9 visit"), 5),
        note("cafe2", QStringLiteral("Cafe\u0301 decomposed"), 4),
    };
    const QHash<QString, QString> names{{"planning", "Planning"}, {"other", "Other"}, {"nb", "Inbox"}};
    EXPECT_EQ(ids(NoteSummary::rankedForLinking(notes, "  plan\t", std::nullopt, 50, names)),
              (QStringList{"may", "weekly", "re", "late", "x", "air", "notes"}));
    // Case and accents are ignored on both sides, and composed and decomposed forms of the same
    // letter match alike.
    EXPECT_EQ(ids(NoteSummary::rankedForLinking(notes, "CAFE", std::nullopt, 50, names)),
              (QStringList{"cafe", "cafe2"}));
    EXPECT_EQ(ids(NoteSummary::rankedForLinking(notes, QStringLiteral("\u00C4irpl"), std::nullopt, 50, names)),
              (QStringList{"air"}));
    // The limit applies after ranking; cutting the newest three first would lose "may".
    EXPECT_EQ(ids(NoteSummary::rankedForLinking(notes, "plan", std::nullopt, 3, names)),
              (QStringList{"may", "weekly", "re"}));
}

TEST(NoteLinkRanking, EmptyQueryGivesNewestWithoutExcluded)
{
    const std::vector<NoteSummary> notes{note("a", "A", 1), note("b", "B", 3), note("c", "C", 2),
                                         note("d", "D", 3)};
    struct Case {
        QString query;
        std::optional<QString> excluding;
        qsizetype limit;
        QStringList expected;
    };
    // Exclusion comes before the limit: without "b", a limit of 2 still gives two notes.
    const Case cases[] = {
        {"", std::nullopt, 10, {"b", "d", "c", "a"}}, // equal times keep input order
        {"   ", QStringLiteral("b"), 2, {"d", "c"}},
        {"", std::nullopt, 0, {}},
        {QStringLiteral("\u3000"), std::nullopt, 3, {"b", "d", "c"}}, // an input method's full-width space
        {QStringLiteral("\u00A0\t\u2003"), std::nullopt, 10, {"b", "d", "c", "a"}},
        {QStringLiteral("\u3000c "), std::nullopt, 10, {"c"}},
        {QStringLiteral("\u00A0d\u3000"), std::nullopt, 10, {"d"}},
        {QStringLiteral("\u2028"), std::nullopt, 10, {}}, // a line break is not trimmed
        {"a", QStringLiteral("a"), 10, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        // With no notebook names passed, only titles can match, and the unknown notebook id must
        // do no harm.
        EXPECT_EQ(ids(NoteSummary::rankedForLinking(notes, c.query, c.excluding, c.limit, {})), c.expected);
    }
}

TEST(NoteLinkRanking, DuplicatesAreListedEachTime)
{
    const NoteSummary n = note("a", "Alpha", 1);
    // Equal ids are not merged.
    EXPECT_EQ(ids(NoteSummary::rankedForLinking({n, n}, "al", std::nullopt, 5, {})), (QStringList{"a", "a"}));
}

} // namespace
} // namespace tovra
