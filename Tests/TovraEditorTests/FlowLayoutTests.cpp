// The wrapping row: items kept whole move to a line of their own instead of narrowing, a
// narrowing item gives way before it wraps, and the trailing items keep to the right end of
// their line.
#include "TovraEditor/FlowLayout.h"

#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

using namespace tovra;

namespace {

std::vector<QRect> placed(FlowLayout &flow, int width)
{
    flow.setGeometry(QRect(0, 0, width, flow.heightForWidth(width)));
    std::vector<QRect> out;
    for (int i = 0; i < flow.count(); ++i)
        out.push_back(flow.itemAt(i)->geometry());
    return out;
}

TEST(FlowLayout, WholeItemsWrapAndTrailingOnesKeepToTheRight)
{
    struct Case {
        const char *name;
        int width;
        std::vector<QRect> expected;
    };
    // Items 40, 50 and a trailing 30, each 10 high; spacing 4, trailing gap 8.
    const Case cases[] = {
        {"all on one line, the last at the right end", 200,
         {QRect(0, 0, 40, 10), QRect(44, 0, 50, 10), QRect(170, 0, 30, 10)}},
        {"exactly room for the gap", 40 + 4 + 50 + 4 + 8 + 30,
         {QRect(0, 0, 40, 10), QRect(44, 0, 50, 10), QRect(106, 0, 30, 10)}},
        {"one short of the gap: the trailing one wraps, still to the right", 40 + 4 + 50 + 4 + 8 + 29,
         {QRect(0, 0, 40, 10), QRect(44, 0, 50, 10), QRect(105, 12, 30, 10)}},
        {"narrower than an item: it keeps its width on its own line", 45,
         {QRect(0, 0, 40, 10), QRect(0, 12, 50, 10), QRect(15, 24, 30, 10)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget host;
        auto *flow = new FlowLayout(4, 2, &host);
        flow->setKeepsItemsWhole(true);
        flow->addItem(new QSpacerItem(40, 10));
        flow->addItem(new QSpacerItem(50, 10));
        flow->setTrailingFrom(2, 8);
        flow->addItem(new QSpacerItem(30, 10));
        EXPECT_EQ(placed(*flow, c.width), c.expected);
        EXPECT_EQ(flow->minimumSize().width(), 50) << "as wide as its widest item";
    }
}

// A field whose contents scroll: 80 wide as it would be, 30 at the least.
class ScrollingField : public QWidget {
public:
    using QWidget::QWidget;
    QSize sizeHint() const override { return {80, 10}; }
    QSize minimumSizeHint() const override { return {30, 10}; }
};

// The narrowing item takes what its line leaves beside the trailing items, down to its least;
// only then does it wrap, and the trailing items go with it to the next line's end.
TEST(FlowLayout, TheNarrowingItemGivesWayBeforeItWraps)
{
    struct Case {
        const char *name;
        int width;
        std::vector<QRect> expected;
    };
    // A whole item 40, the field, a trailing 20; spacing 4, no trailing gap.
    const Case cases[] = {
        {"room for all: the field as wide as it would be", 200,
         {QRect(0, 0, 40, 10), QRect(44, 0, 80, 10), QRect(180, 0, 20, 10)}},
        {"the field narrowed to what the line leaves", 120,
         {QRect(0, 0, 40, 10), QRect(44, 0, 52, 10), QRect(100, 0, 20, 10)}},
        {"one short of its least: it wraps, the trailing item with it", 40 + 4 + 30 + 4 + 20 - 1,
         {QRect(0, 0, 40, 10), QRect(0, 12, 73, 10), QRect(77, 12, 20, 10)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget host;
        auto *flow = new FlowLayout(4, 2, &host);
        flow->setKeepsItemsWhole(true);
        flow->addItem(new QSpacerItem(40, 10));
        flow->addWidget(new ScrollingField(&host));
        flow->setNarrowing(1);
        flow->setTrailingFrom(2, 0);
        flow->addItem(new QSpacerItem(20, 10));
        EXPECT_EQ(placed(*flow, c.width), c.expected);
        EXPECT_EQ(flow->minimumSize().width(), 40) << "the field counts at its least";
    }
}

// A hidden widget takes no place; margins are kept around the lines.
TEST(FlowLayout, HiddenWidgetsTakeNoPlaceAndMarginsHold)
{
    QWidget host;
    auto *flow = new FlowLayout(4, 2, &host);
    flow->setContentsMargins(8, 3, 8, 3);
    auto *hidden = new QWidget(&host);
    hidden->setFixedSize(60, 10);
    hidden->hide();
    flow->addItem(new QSpacerItem(40, 10));
    flow->addWidget(hidden);
    flow->addItem(new QSpacerItem(50, 10));
    EXPECT_EQ(flow->sizeHint(), QSize(8 + 40 + 4 + 50 + 8, 3 + 10 + 3));
    flow->setGeometry(QRect(0, 0, 200, 16));
    EXPECT_EQ(flow->itemAt(2)->geometry(), QRect(52, 3, 50, 10));
}

} // namespace
