#include "TovraImportFormats/ENEXBlocks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tovra {
namespace {

using ENEX::CreatedTask;
using ENEX::StoredFile;

QString enexBody(const QString &inner)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><en-note>") + inner + QStringLiteral("</en-note>");
}

const QString kPictureMD5 = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString kFileMD5 = QStringLiteral("fedcba9876543210fedcba9876543210");

QHash<QString, StoredFile> enexFiles()
{
    return {{kPictureMD5, StoredFile{QStringLiteral("pic"), true, QStringLiteral("a.png")}},
            {kFileMD5, StoredFile{QStringLiteral("doc"), false, QStringLiteral("b.pdf")}}};
}

CreatedTask task(std::optional<QString> group, const QString &id)
{
    return CreatedTask{std::move(group), TaskBlock{id, QStringLiteral("b-") + id}};
}

std::vector<QString> taskIDs(const std::vector<Block> &blocks)
{
    std::vector<QString> out;
    for (const Block &block : blocks)
        if (const TaskBlock *t = block.kind.taskBlock())
            out.push_back(t->taskID);
    return out;
}

TEST(ENEXBlocks, MediaByCapitalHashIsUsedOnceAndUnshownFilesFollowTheTasks)
{
    ENEX::Note note;
    note.content = enexBody(QStringLiteral("<p>Hi</p><en-media hash=\"0123456789ABCDEF0123456789ABCDEF\" "
                                           "type=\"image/png\" alt=\"A cat\" width=\"320px\"/>"));
    const auto out = ENEX::blocks(note, enexFiles(), {kPictureMD5, kFileMD5, QStringLiteral("00")},
                                  {task(std::nullopt, QStringLiteral("t1"))}, {});
    ASSERT_EQ(out.size(), 4u) << debugDump(out).toStdString();
    EXPECT_EQ(out[0].plainText(), QStringLiteral("Hi"));
    const ImageAttributes *image = out[1].kind.imageAttributes();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->resourceID, QStringLiteral("pic"));
    EXPECT_EQ(image->alt, QStringLiteral("A cat"));
    EXPECT_EQ(image->displayWidth, 320.0);
    EXPECT_EQ(out[2].kind, BlockKind::taskRef(TaskBlock{QStringLiteral("t1"), QStringLiteral("b-t1")}));
    EXPECT_EQ(out[3].kind, BlockKind::attachment(AttachmentAttributes{QStringLiteral("doc"), QStringLiteral("b.pdf")}));
}

TEST(ENEXBlocks, UnshownPictureHasNoAltOrWidth)
{
    ENEX::Note note;
    const auto out = ENEX::blocks(note, enexFiles(), {kPictureMD5}, {}, {});
    ASSERT_EQ(out.size(), 1u);
    ImageAttributes expected;
    expected.resourceID = QStringLiteral("pic");
    EXPECT_EQ(out[0].kind, BlockKind::image(expected));
    EXPECT_TRUE(out[0].inlines.empty());
    EXPECT_FALSE(out[0].list);
}

TEST(ENEXBlocks, TaskGroupsPlaceAtTheirPlaceholderAndTheRestFollowInGroupOrder)
{
    ENEX::Note note;
    note.content = enexBody(QStringLiteral("<p>Top</p><div style=\"--en-task-group:true; --en-id:GROUP-A\"></div>"
                                           "<p>End</p>"));
    const std::vector<CreatedTask> tasks{task(QStringLiteral("group-b"), QStringLiteral("b1")),
                                         task(QStringLiteral("group-a"), QStringLiteral("a1")),
                                         task(std::nullopt, QStringLiteral("n1")),
                                         task(QStringLiteral("group-a"), QStringLiteral("a2")),
                                         task(QStringLiteral("group-c"), QStringLiteral("c1"))};
    const auto out = ENEX::blocks(note, {}, {}, tasks, {});
    EXPECT_EQ(taskIDs(out), (std::vector<QString>{QStringLiteral("a1"), QStringLiteral("a2"), QStringLiteral("b1"),
                                                  QStringLiteral("c1"), QStringLiteral("n1")}));
    ASSERT_GE(out.size(), 4u);
    EXPECT_EQ(out[1].kind.taskBlock()->taskID, QStringLiteral("a1"));
}

TEST(ENEXBlocks, NoticesComeInTheirOrder)
{
    ENEX::Note note;
    note.content = QString();
    note.contentTooLarge = true;
    note.sourceURL = QStringLiteral("  https://example.com/a b\n/c  ");
    const auto out = ENEX::blocks(note, enexFiles(), {kFileMD5}, {},
                                  {QStringLiteral("x.bin"), QStringLiteral("y.png")});
    ASSERT_EQ(out.size(), 5u) << debugDump(out).toStdString();
    EXPECT_EQ(out[0].inlines,
              (std::vector<Inline>{Inline::run(
                  QStringLiteral("This note's content was too large to import; open it in Evernote to see it."),
                  MarkSet::italic)}));
    EXPECT_TRUE(out[1].kind.isResource());
    EXPECT_EQ(out[2].plainText(), QStringLiteral("Not imported: x.bin (it couldn't be read, or was too large)."));
    EXPECT_EQ(out[3].plainText(), QStringLiteral("Not imported: y.png (it couldn't be read, or was too large)."));
    EXPECT_EQ(out[4].inlines,
              (std::vector<Inline>{Inline::run(QStringLiteral("Source: "), MarkSet::italic),
                                   Inline::run(*note.sourceURL, MarkSet::italic,
                                               QStringLiteral("https://example.com/a%20b/c"))}));
}

TEST(ENEXBlocks, RefusedSourceSchemeGivesNoParagraph)
{
    ENEX::Note note;
    note.sourceURL = QStringLiteral("javascript:alert(1)");
    EXPECT_TRUE(ENEX::blocks(note, {}, {}, {}, {}).empty());
}

TEST(ENEXBlocks, TagNames)
{
    EXPECT_EQ(ENEX::tagName(QStringLiteral("  \"Big\", small\n")), QStringLiteral("\u2033Big\u2033  small"));
    EXPECT_EQ(ENEX::tagName(QString(150, u'x')), QString(100, u'x'));
    // Whole characters: an emoji is never cut in half.
    const QString emoji = QStringLiteral("\U0001F600");
    EXPECT_EQ(ENEX::tagName(emoji.repeated(120)), emoji.repeated(100));
}

TEST(ENEXBlocks, Location)
{
    const Instant created(1700000000.1234);
    struct Row {
        std::optional<double> latitude, longitude;
        std::optional<std::pair<double, double>> expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Row rows[] = {
        {47.37689, 8.54169, std::pair{47.377, 8.542}},
        {0.0005, 0, std::pair{0.001, 0.0}},
        {-0.0005, 0, std::pair{0.0, 0.0}},
        {-0.0006, 0, std::pair{-0.001, 0.0}},
        {91, 0, std::nullopt},
        {0, nan, std::nullopt},
        {std::nullopt, 3, std::nullopt},
    };
    for (const Row &row : rows) {
        ENEX::Note note;
        note.latitude = row.latitude;
        note.longitude = row.longitude;
        const auto location = ENEX::location(note, created);
        ASSERT_EQ(location.has_value(), row.expected.has_value());
        if (!location)
            continue;
        EXPECT_EQ(location->latitude, row.expected->first);
        EXPECT_EQ(std::signbit(location->latitude), row.expected->first < 0);
        EXPECT_EQ(location->longitude, row.expected->second);
        EXPECT_EQ(location->accuracy, 100.0);
        EXPECT_EQ(location->capturedAt, Instant::fromMillis(1700000000123));
        EXPECT_EQ(location->source, QStringLiteral("evernote"));
        EXPECT_FALSE(location->place);
    }
}

} // namespace
} // namespace tovra
