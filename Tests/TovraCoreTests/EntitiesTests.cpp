#include "TovraCore/Entities.h"

#include <gtest/gtest.h>

namespace tovra {
namespace {

Tag sampleTag()
{
    return Tag{.id = "t1", .name = "Work", .createdAt = Instant(10), .updatedAt = Instant(20)};
}

NoteSummary sampleSummary()
{
    return NoteSummary{.id = "n1",
                       .title = "Title",
                       .snippet = "",
                       .notebookID = "b1",
                       .createdAt = Instant(1),
                       .updatedAt = Instant(2),
                       .isPinned = false,
                       .tagIDs = {"a", "b"},
                       .bodyKind = BodyKind::text};
}

TEST(Entities, LeftOutOptionalFieldsAreAbsent)
{
    const Notebook notebook{.id = "b", .name = "N", .isDefault = true, .createdAt = Instant(1), .updatedAt = Instant(2)};
    EXPECT_FALSE(notebook.stackID.has_value());
    const Tag tag = sampleTag();
    EXPECT_FALSE(tag.parentID.has_value());
    EXPECT_FALSE(tag.color.has_value());
    const NoteSummary summary = sampleSummary();
    EXPECT_FALSE(summary.deletedAt.has_value());
    EXPECT_FALSE(summary.coverResourceID.has_value());
    EXPECT_FALSE(summary.location.has_value());
    const Note note{.id = "n", .title = "", .notebookID = "b", .documentSchemaVersion = 19,
                    .createdAt = Instant(1), .updatedAt = Instant(1), .isPinned = false,
                    .revision = 1, .outsideVersion = 0};
    EXPECT_FALSE(note.deletedAt.has_value());
    EXPECT_FALSE(note.location.has_value());
}

TEST(Entities, TrashedFollowsDeletionTime)
{
    Note note{.id = "n", .title = "", .notebookID = "b", .documentSchemaVersion = 19,
              .createdAt = Instant(1), .updatedAt = Instant(1), .isPinned = false,
              .revision = 1, .outsideVersion = 0};
    EXPECT_FALSE(note.isTrashed());
    note.deletedAt = Instant(5);
    EXPECT_TRUE(note.isTrashed());
}

TEST(Entities, EqualityAndHashCoverOptionalsAndListOrder)
{
    Tag plain = sampleTag();
    Tag red = plain;
    red.color = QStringLiteral("#FF0000");
    EXPECT_NE(plain, red);
    EXPECT_NE(plain.hash(), red.hash());
    EXPECT_EQ(plain, sampleTag());
    EXPECT_EQ(plain.hash(), sampleTag().hash());

    NoteSummary ab = sampleSummary();
    NoteSummary ba = ab;
    ba.tagIDs = {"b", "a"};
    EXPECT_NE(ab, ba);
    EXPECT_NE(ab.hash(), ba.hash());

    // Same stored object read at different times is a different value.
    NoteSummary later = ab;
    later.updatedAt = Instant(3);
    EXPECT_NE(ab, later);
}

TEST(Entities, ShortcutTargetKinds)
{
    struct Case {
        const char *kind;
        std::optional<ShortcutTarget::Case> expected;
    };
    const Case cases[] = {
        {"note", ShortcutTarget::Case::note},
        {"notebook", ShortcutTarget::Case::notebook},
        {"stack", ShortcutTarget::Case::stack},
        {"tag", ShortcutTarget::Case::tag},
        {"saved_search", ShortcutTarget::Case::savedSearch},
        {"savedSearch", std::nullopt},
        {"Note", std::nullopt},
        {"", std::nullopt},
        {"note ", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        const auto target = ShortcutTarget::fromKind(QString::fromUtf8(c.kind), QStringLiteral("x"));
        ASSERT_EQ(target.has_value(), c.expected.has_value());
        if (target) {
            EXPECT_EQ(target->targetCase, *c.expected);
            EXPECT_EQ(target->entityID, QStringLiteral("x"));
            EXPECT_EQ(target->kind(), QString::fromUtf8(c.kind));
        }
    }
    EXPECT_NE(ShortcutTarget::note("x"), ShortcutTarget::tag("x"));
    EXPECT_NE(ShortcutTarget::note("x").hash(), ShortcutTarget::tag("x").hash());
}

TEST(Entities, SortRawValuesAreExact)
{
    EXPECT_EQ(noteSortFromRaw(u"updated"), NoteSort::updated);
    EXPECT_EQ(noteSortFromRaw(u"created"), NoteSort::created);
    EXPECT_EQ(noteSortFromRaw(u"title"), NoteSort::title);
    EXPECT_EQ(noteSortFromRaw(u"Updated"), std::nullopt);
    EXPECT_EQ(sortDirectionFromRaw(u"descending"), SortDirection::descending);
    EXPECT_EQ(sortDirectionFromRaw(u"ascending"), SortDirection::ascending);
    EXPECT_EQ(sortDirectionFromRaw(u"desc"), std::nullopt);
    for (NoteSort s : allNoteSorts)
        EXPECT_EQ(noteSortFromRaw(rawValue(s)), s);
    EXPECT_EQ(bodyKindFromRaw(u"paper"), BodyKind::paper);
    EXPECT_EQ(bodyKindFromRaw(u"Paper"), std::nullopt);
}

} // namespace
} // namespace tovra
