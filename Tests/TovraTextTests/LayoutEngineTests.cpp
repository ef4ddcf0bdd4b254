/*
 * Checks incremental text layout by comparing it with results worked out another way. Blocks are
 * projected into styled text and held in a storage whose edit reports reach the layout engine; the
 * tests then ask the engine for ranges, tops and heights. After random edits its paragraph table
 * must match one from an engine built afresh, and a drawn paragraph must match a plain Qt layout
 * pixel for pixel. The tests share one style object, but each builds its own text.
 */
#include "TovraText/EditorStyle.h"
#include "TovraText/ParagraphLayout.h"
#include "TovraText/Projection.h"
#include "TovraText/TextLayoutEngine.h"

#include "../TovraCoreTests/BlockFixtures.h"

#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>

#include <functional>
#include <random>

using namespace tovra;
using namespace tovra::fixtures;

namespace {

EditorStyle &layoutStyle()
{
    static EditorStyle s(15, false);
    return s;
}

// The engine is built from the storage, so storage must stay declared first: members are
// constructed in that order and destroyed in reverse. The edit handler captures this, so an Engine
// must not be copied or moved once built.
struct Engine {
    TextStorage storage;
    TextLayoutEngine engine{storage};

    explicit Engine(const std::vector<Block> &blocks) : storage(Projection::attributedString(blocks, layoutStyle()))
    {
        // The storage tells the engine about edits through this handler; without it the engine
        // would go on answering from the text as it was before the edit.
        storage.setProcessEditingHandler([this](const TextStorage::EditReport &r) { engine.noteEdit(r); });
        engine.reset();
        engine.setWidth(600);
    }

    // The paragraph table, as a fresh engine over the same text would find it.
    static std::vector<TextRange> ranges(const TextLayoutEngine &e)
    {
        std::vector<TextRange> out;
        for (int i = 0; i < e.paragraphCount(); ++i)
            out.push_back(e.paragraphRange(i));
        return out;
    }
};

} // namespace

TEST(TextLayoutEngine, EditsKeepTheParagraphIndexEqualToAFreshScan)
{
    std::vector<Block> blocks;
    for (int i = 0; i < 40; ++i)
        blocks.push_back(para(QStringLiteral("paragraph %1 with some words").arg(i)));
    Engine e(blocks);
    // The fixed seed makes a failing round come up again on the next run.
    std::mt19937 random(7);
    // The pieces include text without a break, a lone break and several breaks at once. U+2028 is
    // Unicode's line separator, so both engines must agree on whether it ends a paragraph.
    const QString pieces[] = {QStringLiteral("x"), QStringLiteral("\n"), QStringLiteral("ab\ncd\n"),
                              QStringLiteral(""), QStringLiteral("\u2028y")};
    for (int round = 0; round < 300; ++round) {
        const qsizetype length = e.storage.length();
        const qsizetype at = std::uniform_int_distribution<qsizetype>(0, length - 1)(random);
        // With length 10 and at 8, at most one character goes. The last character therefore
        // survives each round, so the text never becomes empty and at is a valid index for reading
        // attributes.
        const qsizetype removed = std::min<qsizetype>(std::uniform_int_distribution<int>(0, 12)(random), length - 1 - at);
        const QString &piece = pieces[std::uniform_int_distribution<int>(0, 4)(random)];
        e.storage.replaceCharacters(TextRange(at, removed), piece, e.storage.text().attributes(at));
        // Layouts made in between must be dropped by the edits that touch them.
        e.engine.ensureLayout(0, 200);
        TextStorage fresh(e.storage.text());
        TextLayoutEngine reference(fresh);
        // Fatal on purpose: later rounds edit the same storage, so after one mismatch their
        // results would mean little.
        ASSERT_EQ(Engine::ranges(e.engine), Engine::ranges(reference)) << "round " << round;
        // Edits that keep the paragraph count keep the tops; each must still be the sum of
        // the heights above it.
        double sum = 0;
        for (int i = 0; i < e.engine.paragraphCount(); ++i) {
            // The heights added up can be measured or still estimated, since just the top 200
            // units were asked for. The comparison allows a few units in the last place for
            // rounding.
            ASSERT_DOUBLE_EQ(e.engine.top(i), sum) << "round " << round << ", paragraph " << i;
            sum += e.engine.height(i);
        }
    }
}

TEST(TextLayoutEngine, HeightsFollowTheParagraphStyle)
{
    Engine e({heading(1, QStringLiteral("Title"), fixedID(1)), para(QStringLiteral("body")), para(QString()),
              para(QStringLiteral("after"))});
    ASSERT_EQ(e.engine.paragraphCount(), 4);
    e.engine.ensureLayout(0, 1000);
    EXPECT_EQ(e.engine.laidOutCount(), 4);
    EXPECT_GT(e.engine.height(0), e.engine.height(1)) << "a heading is taller than body text";
    EXPECT_GT(e.engine.height(2), 0) << "an empty paragraph keeps one line";
    EXPECT_DOUBLE_EQ(e.engine.top(3), e.engine.height(0) + e.engine.height(1) + e.engine.height(2));
    const ParagraphLayout &body = e.engine.layout(1);
    const ParagraphStyle &ps = body.paragraphStyle();
    // Fatal, because the next check reads the first line. At a width of 600 the word fits on one.
    ASSERT_EQ(body.lines().size(), 1u);
    // Spacing before and after adds to the line heights, never collapses.
    EXPECT_NEAR(body.height(), ps.spacingBefore + body.lines()[0].frame.height() + ps.spacingAfter, 0.01);

    // A folded paragraph takes no height.
    e.storage.setHidden(e.engine.paragraphRange(1), true);
    // Hiding counts as an edit and drops the layout; asking for the layout again then builds one
    // without height.
    EXPECT_FALSE(e.engine.isLaidOut(1));
    EXPECT_EQ(e.engine.layout(1).height(), 0);
}

TEST(TextLayoutEngine, LaysOutLazilyAndKeepsLayoutsNearTheViewport)
{
    std::vector<Block> blocks;
    for (int i = 0; i < 2000; ++i)
        blocks.push_back(para(QStringLiteral("line %1").arg(i)));
    Engine e(blocks);
    EXPECT_EQ(e.engine.laidOutCount(), 0);
    EXPECT_GT(e.engine.documentHeight(), 0) << "estimates give the whole note a height";
    e.engine.ensureLayout(0, 800);
    // The bounds are loose because line heights depend on the fonts of the machine.
    const int visible = e.engine.laidOutCount();
    EXPECT_GT(visible, 10);
    EXPECT_LT(visible, 100);
    // Both ends of the range are kept, so 0 to 5 leaves six layouts.
    e.engine.keepOnly(0, 5);
    EXPECT_EQ(e.engine.keptLayouts(), 6);
    // Each call works for a short slice and returns true while paragraphs remain. Afterwards 2000
    // paragraphs have a measured height, though just six layout objects are still held.
    while (e.engine.layoutChunk(std::chrono::milliseconds(5))) {
    }
    EXPECT_EQ(e.engine.laidOutCount(), 2000);
    EXPECT_EQ(e.engine.keptLayouts(), 6) << "idle layout keeps no layouts";
    // An attribute edit of one paragraph lays out that paragraph only.
    e.storage.addAttribute(AttributeKey::Marks, std::int64_t(1), TextRange(e.engine.paragraphRange(1000).location, 2));
    EXPECT_EQ(e.engine.laidOutCount(), 1999);
    EXPECT_FALSE(e.engine.isLaidOut(1000));
}

namespace {

// A picture drawn with a pen no run's look has, so a run drawn in the wrong colour shows.
QImage onMagentaPen(const std::function<void(QPainter &)> &draw)
{
    QImage image(2100, 80, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so without the fill two equal drawings could compare as
    // different.
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(Qt::magenta);
    draw(painter);
    return image;
}

// The paragraph as every run's full character format draws it.
QImage drawnWithFullFormats(const AttributedText &text, TextRange content, const ParagraphLayout &laidOut)
{
    const QString string = text.string().mid(content.location, content.length);
    QTextLayout layout(string, laidOut.font());
    QList<QTextLayout::FormatRange> formats;
    text.enumerateRuns(content, [&](TextRange r, const AttributeSet &a) {
        const AttributeValue *v = a.value(AttributeKey::Display);
        const auto d = v ? v->objectPointer<DisplayAttributes>() : nullptr;
        if (!d)
            return;
        // Format ranges count from the start of the paragraph's string, not of the whole text:
        // with content at 20, a run at 24 starts at 4.
        QTextLayout::FormatRange range{int(r.location - content.location), int(r.length),
                                       ParagraphLayout::charFormat(d, false)};
        // The syntax colour is set after the display format, so it replaces that format's
        // foreground.
        if (const AttributeValue *syntax = a.value(AttributeKey::SyntaxColor); syntax && syntax->asString())
            range.format.setForeground(QColor(*syntax->asString()));
        formats.append(range);
    });
    layout.setFormats(formats);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    // Needs a paragraph with exactly one line: front() requires one to exist, and a single line is
    // created below. The caller asserts this before calling.
    const ParagraphLayout::Line &first = laidOut.lines().front();
    QTextLine line = layout.createLine();
    line.setLineWidth(2000);
    // Qt places a line by its top left corner, so the top is found by going up from the baseline
    // by the ascent.
    line.setPosition(QPointF(laidOut.paragraphStyle().firstLineHeadIndent, first.baseline - first.ascent));
    layout.endLayout();
    return onMagentaPen([&](QPainter &painter) { layout.draw(&painter, QPointF(10, 10)); });
}

} // namespace

// Runs in the paragraph's own look are drawn by the layout's font and a pen instead of a
// format each: the picture must stay the one every run's full format gives.
TEST(ParagraphLayoutDrawing, RunsInTheParagraphsLookDrawAsTheirFullFormatsWould)
{
    struct Case {
        const char *name;
        std::vector<Inline> inlines;
        std::function<void(AttributedText &, qsizetype)> extra;
    };
    // Expects at to be the start of the content. In "Some words and more" the range at + 4 with
    // length 5 covers " word", so the colourless run begins and ends inside the paragraph.
    const auto noColour = [](AttributedText &text, qsizetype at) {
        // A look with the paragraph's font and no colour of its own: the painter's pen draws it.
        const auto *base = text.attribute(AttributeKey::Display, at)->as<DisplayAttributes>();
        auto plain = std::make_shared<DisplayAttributes>();
        plain->font = base->font;
        plain->paragraphStyle = base->paragraphStyle;
        text.addAttribute(AttributeKey::Display, AttributeValue(std::shared_ptr<const DisplayAttributes>(plain)),
                          TextRange(at + 4, 5));
    };
    const std::vector<Case> cases = {
        {"one look", {run(QStringLiteral("Only the paragraph's own look here."))}, {}},
        {"a bold and an italic run",
         {run(QStringLiteral("Plain then ")), run(QStringLiteral("bold"), MarkSet::bold), run(QStringLiteral(" and ")),
          run(QStringLiteral("slanted"), MarkSet::italic), run(QStringLiteral(" words."))},
         {}},
        {"a link", {run(QStringLiteral("See ")), run(QStringLiteral("this page"), {}, QStringLiteral("https://example.com")),
                    run(QStringLiteral(" for more."))}, {}},
        {"syntax colours on the paragraph's look", {run(QStringLiteral("int main() { return 0; }"))},
         [](AttributedText &text, qsizetype at) {
             text.addAttribute(AttributeKey::SyntaxColor, AttributeValue(QStringLiteral("#AA2200")), TextRange(at, 3));
         }},
        {"a run with no colour", {run(QStringLiteral("Some words and more words after them."))}, noColour},
    };
    for (const Case &c : cases) {
        AttributedText text = Projection::attributedString({textBlock(BlockKind::paragraph(), c.inlines)}, layoutStyle());
        const auto paragraph = Projection::paragraph(text.string(), 0);
        // Calling an empty std::function throws, hence the test. The extra attributes must go in
        // before the layout is built from the text.
        if (c.extra)
            c.extra(text, paragraph.content.location);
        const ParagraphLayout laidOut(text, paragraph.content, 2000, false);
        ASSERT_EQ(laidOut.lines().size(), 1u) << c.name;
        // Both pictures use the same offset and a line width of 2000. The images are compared
        // exactly, so a shift or a different shade in one pixel fails the case.
        EXPECT_EQ(onMagentaPen([&](QPainter &p) { laidOut.draw(p, QPointF(10, 10), {}); }), drawnWithFullFormats(text, paragraph.content, laidOut)) << c.name;
    }
}
