/*
 * Lays out a recovery key's groups as numbered cells, paints the tinted panel behind them, and
 * turns a key into a text file. The widget takes its groups once, at construction, so another key
 * needs another grid. For screen readers, a factory installed along with the first grid supplies
 * an interface without children, and the accessible name set in the constructor carries the whole
 * key. Saving runs from the dialog in save through write to fileText; these functions share no
 * state with the widget.
 */
#include "TovraNotes/Views/Encryption/RecoveryKeyGrid.h"
#include "TovraEditor/FileDialogFolder.h"

#include "TovraNotes/Views/FileDialogText.h"

#include <QtCore/QLocale>
#include <QtCore/QSaveFile>
#include <QtGui/QAccessible>
#include <QtGui/QFontDatabase>
#include <QtGui/QPainter>
#include <QtWidgets/QAccessibleWidget>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace tovra {

namespace {

// The grid reads as one label, the whole key: its cells ("ABCD", "1", ...) are left out.
class GridAccessible : public QAccessibleWidget {
public:
    explicit GridAccessible(QWidget *grid) : QAccessibleWidget(grid, QAccessible::StaticText) {}
    // The four child queries have to agree: with no count, no child by index or position and no
    // index for one, a reader can't reach the cells' labels by any of these routes.
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
};

// Qt asks with the object's class name and then those of its base classes; null passes the
// question on, so other widgets keep their usual interface.
QAccessibleInterface *gridFactory(const QString &className, QObject *object)
{
    // The widget check guards the static_cast below.
    if (className == QLatin1String(RecoveryKeyGrid::staticMetaObject.className()) && object && object->isWidgetType())
        return new GridAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

} // namespace

RecoveryKeyGrid::RecoveryKeyGrid(QStringList groups, QWidget *parent) : QWidget(parent), m_groups(std::move(groups))
{
    // A function-local static, so the factory is installed once for the process, however many
    // grids are made.
    static const bool accessible = [] {
        QAccessible::installFactory(gridFactory);
        return true;
    }();
    (void)accessible;
    setObjectName(QStringLiteral("recoveryKeyGrid"));
    setAccessibleName(accessibleLabel(m_groups));
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(12, 12, 12, 12);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    QFont groupFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    groupFont.setPointSizeF(font().pointSizeF() * 1.25);
    groupFont.setWeight(QFont::Medium);
    QFont ordinalFont = font();
    ordinalFont.setPointSizeF(font().pointSizeF() * 0.8);
    for (qsizetype i = 0; i < m_groups.size(); ++i) {
        auto *cell = new QWidget(this);
        cell->setFixedWidth(70);
        auto *stack = new QVBoxLayout(cell);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(2);
        auto *group = new QLabel(m_groups[i], cell);
        group->setObjectName(QStringLiteral("group"));
        group->setFont(groupFont);
        group->setAlignment(Qt::AlignCenter);
        // Each group is a label of its own, so a mouse selection stays within one group.
        group->setTextInteractionFlags(Qt::TextSelectableByMouse);
        auto *ordinal = new QLabel(QLocale().toString(i + 1), cell);
        ordinal->setObjectName(QStringLiteral("ordinal"));
        ordinal->setFont(ordinalFont);
        ordinal->setAlignment(Qt::AlignCenter);
        ordinal->setForegroundRole(QPalette::PlaceholderText);
        stack->addWidget(group);
        stack->addWidget(ordinal);
        // Row and column follow from the index: with 7 columns, i = 9 goes to row 1, column 2, and
        // its ordinal reads 10.
        grid->addWidget(cell, int(i / columns), int(i % columns), Qt::AlignHCenter);
    }
}

QString RecoveryKeyGrid::accessibleLabel(const QStringList &groups)
{
    // The groups "ABCD" and "EFGH" give "Recovery key: ABCD EFGH".
    return QStringLiteral("Recovery key: ") + groups.join(QLatin1Char(' '));
}

void RecoveryKeyGrid::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor tint = palette().color(QPalette::WindowText);
    // The tint is the text colour at 8%, so it follows a light or a dark palette.
    tint.setAlphaF(0.08);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tint);
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
}

QByteArray RecoveryKeyActions::fileText(const QString &key)
{
    return QStringLiteral("TovraNotes recovery key\nAnyone with this key can open your encrypted notes. Keep it safe and "
                          "private.\n\n%1\n")
        .arg(key)
        .toUtf8();
}

bool RecoveryKeyActions::write(const QString &path, const QString &key)
{
    // QSaveFile writes to a temporary file and puts it in place of `path` in commit; returning
    // earlier leaves an existing file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Comes before the write, so that owner-only access is asked for before the key's bytes go in.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(fileText(key));
    // commit also returns false when an earlier write failed, which is why the result of write
    // isn't looked at.
    return file.commit();
}

void RecoveryKeyActions::save(const QString &key, QWidget *parent)
{
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // The message has full stops, so setFileDialogText puts it inside the dialog and uses the
    // second text as the title.
    setFileDialogText(dialog, QStringLiteral("Anyone with this file can open your encrypted notes. Keep it somewhere safe."),
                      QStringLiteral("Save Recovery Key"));
    FileDialogFolder::follow(dialog);
    dialog.selectFile(QStringLiteral("TovraNotes Recovery Key.txt"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    // A failed write leaves no partial file and, as the panel's own failures, shows nothing.
    write(dialog.selectedFiles().constFirst(), key);
}

} // namespace tovra
