#include "PaperEditorTestSupport.h"

#include "TovraPaperEditor/PaperAccessibility.h"

namespace tovra {
namespace {

using namespace test;
using A = PaperAccessibility;

PaperShape lineShape(const QString &kind, std::vector<std::vector<double>> points)
{
    return PaperShape(oid(1), kind, std::move(points), QStringLiteral("#202020"), 1);
}

TEST(PaperAccessibility, PageLabels)
{
    PaperPage page(pid(0), 100, 100);
    EXPECT_EQ(A::pageLabel(page, 0, 3), QStringLiteral("Page 1 of 3, blank, empty"));
    page.objects = {line(oid(1), {0, 0}, {5, 5}), PaperTextBox(oid(2), 0, 0, 10, {}), PaperTextBox(oid(3), 0, 0, 10, {}),
                    PaperImage(oid(4), QStringLiteral("r"), 0, 0, 5, 5)};
    page.objects[1].text()->sticky = QStringLiteral("blue");
    page.objects[2].text()->sticky = QStringLiteral("pink");
    page.templateName = QStringLiteral("dot");
    page.label = QStringLiteral("Plan");
    page.bookmark = true;
    EXPECT_EQ(A::pageLabel(page, 1, 2),
              QStringLiteral("Page 2 of 2, Plan, dotted, bookmarked, 1 ink stroke, 2 sticky notes, 1 picture"));
}

TEST(PaperAccessibility, Descriptions)
{
    struct Row {
        std::vector<double> to;
        const char *expected;
    };
    for (const Row &row : {Row{{10, 3}, "Line from left to right"}, Row{{3, 10}, "Line from top to bottom"},
                           Row{{-10, -8}, "Line from bottom right to top left"}, Row{{0, 0}, "Line from left to right"}})
        EXPECT_EQ(A::shapeDescription(lineShape(QStringLiteral("line"), {{0, 0}, row.to})), QLatin1String(row.expected));
    EXPECT_EQ(A::shapeDescription(lineShape(QStringLiteral("line"), {{0, 0, 1}, {1, 1}})), QStringLiteral("Line"));
    PaperShape arrow = lineShape(QStringLiteral("arrow"), {{0, 0}, {10, 0}});
    arrow.sourceInk = line(std::nullopt, {0, 0}, {10, 0});
    EXPECT_EQ(A::shapeDescription(arrow), QStringLiteral("Arrow from left to right, recognised from ink"));
    EXPECT_EQ(A::description(PaperTextBox(oid(1), 0, 0, 10, {})), QStringLiteral("Text box: empty"));
    EXPECT_EQ(A::description(PaperTextBox(oid(1), 0, 0, 10, {paragraph(QString())})), QStringLiteral("Text box: empty"));
    EXPECT_EQ(A::selectionAnnouncement({}), QStringLiteral("Nothing selected"));
    EXPECT_EQ(A::selectionAnnouncement({arrow, arrow}), QStringLiteral("Selected 2 objects"));
}

TEST(PaperAccessibility, ElementsInReadingOrder)
{
    PaperPage page(pid(0), 500, 500);
    page.objects = {PaperImage(oid(1), QStringLiteral("r"), 100, 10.5, 5, 5), PaperImage(oid(2), QStringLiteral("r"), 50, 10, 5, 5),
                    PaperImage(oid(3), QStringLiteral("r"), 0, 12.1, 5, 5)};
    std::vector<QString> order;
    for (const auto &e : A::elements(page, {}))
        order.push_back(e.ids.front());
    EXPECT_EQ(order, (std::vector<QString>{oid(2), oid(1), oid(3)})) << "within 1 point left to right, else top down";
    page.objects = {line(oid(5), {0, 0}, {10, 10}), line(oid(6), {20, 20}, {30, 30})};
    const auto elements = A::elements(page, {});
    ASSERT_EQ(elements.size(), 1u);
    EXPECT_EQ(elements[0].label, QStringLiteral("Handwriting, 2 strokes"));
}

} // namespace
} // namespace tovra
