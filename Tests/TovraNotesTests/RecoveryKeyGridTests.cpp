// The recovery key's grid and its text file.
#include "PaneTestSupport.h"

#include "TovraCrypto/RecoveryKey.h"
#include "TovraNotes/Views/Encryption/RecoveryKeyGrid.h"

#include <QtCore/QTemporaryDir>
#include <QtGui/QAccessible>
#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

using namespace tovra;
using namespace tovra::test;

namespace {

// The cells' group texts and ordinals, row by row.
std::vector<QStringList> rows(const RecoveryKeyGrid &grid)
{
    // Ordered maps by y and then x sort the cells into reading order, whatever order findChildren
    // gives. The grid has to be laid out first: cells still at the same point would overwrite each
    // other here.
    std::map<int, std::map<int, QString>> cells;
    for (QLabel *group : grid.findChildren<QLabel *>(QStringLiteral("group"))) {
        const QWidget *cell = group->parentWidget();
        const QString ordinal = cell->findChild<QLabel *>(QStringLiteral("ordinal"))->text();
        cells[cell->y()][cell->x()] = ordinal + QLatin1Char(':') + group->text();
    }
    std::vector<QStringList> out;
    for (const auto &[y, row] : cells) {
        QStringList texts;
        for (const auto &[x, text] : row)
            texts << text;
        out.push_back(texts);
    }
    return out;
}

TEST(RecoveryKeyGridView, TwoRowsOfSevenNumberedCellsReadAsOneLabel)
{
    const RecoveryKey key = RecoveryKey::generate();
    QStringList groups = key.groupStrings();
    ASSERT_EQ(groups.size(), 14);
    groups[5] = groups[4]; // equal groups are still two cells
    RecoveryKeyGrid grid(groups);
    // Sizing, showing and a round of events give the cells the positions that rows() sorts by.
    grid.resize(grid.sizeHint());
    grid.show();
    QCoreApplication::processEvents();
    const std::vector<QStringList> shown = rows(grid);
    ASSERT_EQ(shown.size(), 2u);
    ASSERT_EQ(shown[0].size(), 7);
    ASSERT_EQ(shown[1].size(), 7);
    EXPECT_EQ(shown[0][0], QStringLiteral("1:") + groups[0]);
    EXPECT_EQ(shown[0][4], QStringLiteral("5:") + groups[4]);
    // Cell 6 has the text of cell 5 but its own ordinal, so a grid that merged or skipped equal
    // groups fails here.
    EXPECT_EQ(shown[0][5], QStringLiteral("6:") + groups[4]);
    EXPECT_EQ(shown[1][6], QStringLiteral("14:") + groups[13]);
    EXPECT_EQ(grid.accessibleName(), QStringLiteral("Recovery key: ") + groups.join(QLatin1Char(' ')));
    // The prefix holds two spaces and 14 groups are joined by 13, so 15 shows that none was
    // dropped or split.
    EXPECT_EQ(grid.accessibleName().count(QLatin1Char(' ')), 2 + 13);
    EXPECT_TRUE(saveScreen(grid, QStringLiteral("recovery-key-grid.png")));

    // Sixteen groups fill two rows of seven and leave two for a third, so the grid wraps at seven
    // and isn't tied to 14 groups.
    RecoveryKeyGrid longer(QStringList(16, QStringLiteral("ABCD")));
    longer.resize(longer.sizeHint());
    longer.show();
    QCoreApplication::processEvents();
    const std::vector<QStringList> wrapped = rows(longer);
    ASSERT_EQ(wrapped.size(), 3u);
    EXPECT_EQ(wrapped[2].size(), 2);
    EXPECT_TRUE(rows(RecoveryKeyGrid({})).empty());
}

// A screen reader reads the grid as one label, the whole key, and never its cells one by one.
TEST(RecoveryKeyGridView, AScreenReaderReadsOneElement)
{
    const QStringList groups = RecoveryKey::generate().groupStrings();
    RecoveryKeyGrid grid(groups);
    grid.resize(grid.sizeHint());
    grid.show();
    QCoreApplication::processEvents();
    QAccessibleInterface *element = QAccessible::queryAccessibleInterface(&grid);
    ASSERT_TRUE(element);
    EXPECT_EQ(element->text(QAccessible::Name), RecoveryKeyGrid::accessibleLabel(groups));
    EXPECT_EQ(element->childCount(), 0);
    // childAt takes screen coordinates, so the grid's point is mapped first. It is asked as well
    // as childCount because a screen reader can also look an element up by its position.
    EXPECT_EQ(element->childAt(grid.mapToGlobal(QPoint(20, 20)).x(), grid.mapToGlobal(QPoint(20, 20)).y()), nullptr);
    // The cells' labels still exist as widgets, so the zero above comes from what the grid reports
    // and not from an empty grid.
    EXPECT_FALSE(grid.findChildren<QLabel *>(QStringLiteral("group")).isEmpty());
}

TEST(RecoveryKeyGridView, TheSavedFileHoldsTheHeaderAndTheKeyWhole)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("TovraNotes Recovery Key.txt"));
    ASSERT_TRUE(RecoveryKeyActions::write(path, QStringLiteral("AAAA-BBBB")));
    // A second write to the same path has to replace the first: the file read below holds the
    // second key alone.
    ASSERT_TRUE(RecoveryKeyActions::write(path, QStringLiteral("CCCC-DDDD")));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("TovraNotes recovery key\nAnyone with this key can open your encrypted notes. "
                                         "Keep it safe and private.\n\nCCCC-DDDD\n"));
    // The mask keeps only the read bits of the group and of others, so the owner's own permissions
    // don't matter here.
    EXPECT_EQ(file.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1) << "no temporary file left";
    // The folder "missing" was never made, so the write has to report failure.
    EXPECT_FALSE(RecoveryKeyActions::write(dir.filePath(QStringLiteral("missing/k.txt")), QStringLiteral("x")));
}

} // namespace
