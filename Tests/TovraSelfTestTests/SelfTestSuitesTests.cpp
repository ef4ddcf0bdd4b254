// The suites' verdicts, away from the application.

#include "TovraNotes/SelfTest/SelfTestModes.h"

#include "TovraEditor/NoteEditorView.h"

#include <QtCore/QVariant>

#include <gtest/gtest.h>

using namespace tovra;

namespace {

TEST(SelfTestVim, CursorDrawingVerdicts)
{
    const std::optional<QString> none;
    const struct {
        const char *label;
        bool insert;
        std::vector<TextRange> painted;
        std::optional<QString> drawn;
        bool right;
    } cases[] = {
        {"insert, nothing", true, {}, none, true},
        {"insert with a painted block", true, {TextRange(4, 1)}, none, false},
        {"insert with an overlay", true, {}, QStringLiteral("block"), false},
        {"block at the cursor", false, {TextRange(4, 1)}, none, true},
        {"block at the cursor with a halo", false, {TextRange(4, 1)}, QStringLiteral("halo"), true},
        {"block at the cursor with a block overlay", false, {TextRange(4, 1)}, QStringLiteral("block"), false},
        {"block at the cursor with a ring", false, {TextRange(4, 1)}, QStringLiteral("ring"), false},
        {"block elsewhere", false, {TextRange(5, 1)}, none, false},
        {"two blocks", false, {TextRange(4, 1), TextRange(9, 1)}, none, false},
        {"no paint, a ring", false, {}, QStringLiteral("ring"), true},
        {"no paint, a block overlay", false, {}, QStringLiteral("block"), true},
        {"no paint, nothing drawn", false, {}, none, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SelfTest::vimCursorDrawnRight(c.insert, 4, VimCursorPaint{c.painted, c.drawn}), c.right) << c.label;
}

TEST(SelfTestVim, LineNumbersShowTheFirstAndLastThree)
{
    QStringList sixty;
    for (int i = 1; i <= 60; ++i)
        sixty << QString::number(i);
    const struct {
        QStringList labels;
        const char *line;
    } cases[] = {
        {sixty, R"(["1", "2", "3"] … ["58", "59", "60"])"},
        {{QStringLiteral("1"), QStringLiteral("2")}, R"(["1", "2"] … ["1", "2"])"},
        {{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}, R"(["1", "2", "3"] … ["1", "2", "3"])"},
        {{}, "[] … []"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SelfTest::lineNumbersInView(c.labels), QString::fromUtf8(c.line));
}

TEST(SelfTestVim, CursorLineIsItsWholeParagraph)
{
    const QString text = QStringLiteral("Folded\nOpen\nalpha beta\n");
    const struct {
        qsizetype cursor;
        const char *line;
    } cases[] = {
        {0, "Folded"}, {6, "Folded"}, {7, "Open"}, {9, "Open"}, {11, "Open"}, {15, "alpha beta"},
        // Past the end: the last character's paragraph.
        {400, "alpha beta"}, {-3, "Folded"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SelfTest::paragraphAtCursor(text, c.cursor), QString::fromLatin1(c.line)) << c.cursor;
    EXPECT_EQ(SelfTest::paragraphAtCursor(QString(), 0), QString());
}

TEST(SelfTestVim, VerdictListsFailuresInOrder)
{
    EXPECT_EQ(SelfTest::vimVerdict({}), QStringLiteral("vim: passed"));
    EXPECT_EQ(SelfTest::vimVerdict({QStringLiteral("o"), QStringLiteral("G is out of sight")}),
              QStringLiteral("vim: FAILED: o, G is out of sight"));
}

// Only a stored false keeps the tasks panel hidden; the settings file gives a Boolean back as text.
TEST(SelfTestCalendar, OnlyAStoredFalseKeepsTasksHidden)
{
    const struct {
        const char *label;
        QVariant stored;
        bool hidden;
    } cases[] = {
        {"false", QVariant(false), true},
        {"false, read back from the file", QVariant(QStringLiteral("false")), true},
        {"true", QVariant(true), false},
        {"true, read back from the file", QVariant(QStringLiteral("true")), false},
        {"absent", QVariant(), false},
        {"a number", QVariant(0), false},
        {"other text", QVariant(QStringLiteral("no")), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SelfTest::tasksStayHidden(c.stored), c.hidden) << c.label;
}

} // namespace
