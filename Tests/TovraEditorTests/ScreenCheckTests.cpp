// The screen check every screenshot passes: what it takes for cut or overlapping text, and what
// it leaves alone.
#include "../Support/ScreenCheck.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

using namespace tovra::test;

namespace {

TEST(ScreenCheck, FindsCutAndOverlappingTextsOnly)
{
    struct Case {
        const char *name;
        QRect first, second; // two tool buttons, "Highlighter" and "Eraser"
        bool secondHidden;
        int clipped, overlapping;
    };
    const int wide = QToolButton().fontMetrics().horizontalAdvance(QStringLiteral("Highlighter")) + 12;
    const Case cases[] = {
        {"side by side", QRect(0, 0, wide, 24), QRect(wide + 4, 0, wide, 24), false, 0, 0},
        {"frames touching", QRect(0, 0, wide, 24), QRect(wide - 1, 0, wide, 24), false, 0, 0},
        {"one over the other", QRect(0, 0, wide, 24), QRect(wide - 20, 0, wide, 24), false, 0, 1},
        {"over a hidden one", QRect(0, 0, wide, 24), QRect(10, 0, wide, 24), true, 0, 0},
        {"narrower than its text", QRect(0, 0, wide / 2, 24), QRect(wide + 4, 0, wide, 24), false, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        window.resize(400, 100);
        auto *first = new QToolButton(&window);
        first->setText(QStringLiteral("Highlighter"));
        first->setGeometry(c.first);
        auto *second = new QToolButton(&window);
        second->setText(QStringLiteral("Eraser"));
        second->setGeometry(c.second);
        second->setVisible(!c.secondHidden);
        EXPECT_EQ(clippedTexts(window).size(), c.clipped) << clippedTexts(window).join(u'|').toStdString();
        EXPECT_EQ(overlappingTexts(window).size(), c.overlapping) << overlappingTexts(window).join(u'|').toStdString();
    }
}

// A label is measured where its text is drawn, not by its box: a wide label whose left-aligned
// text ends before a button placed over its empty end overlaps nothing; a label too short for
// its count is cut.
TEST(ScreenCheck, LabelsByTheirDrawnText)
{
    QWidget window;
    window.resize(400, 100);
    auto *label = new QLabel(QStringLiteral("Page 1 of 12"), &window);
    label->setGeometry(0, 0, 300, 24);
    auto *button = new QToolButton(&window);
    button->setText(QStringLiteral("Add Page"));
    button->setGeometry(250, 0, 100, 24);
    EXPECT_EQ(overlappingTexts(window), QStringList());
    label->setGeometry(0, 0, label->sizeHint().width() / 2, 24);
    EXPECT_EQ(clippedTexts(window).size(), 1);
}

} // namespace
