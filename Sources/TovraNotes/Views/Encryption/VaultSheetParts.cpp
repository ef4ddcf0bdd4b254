/*
 * Supplies key sheets with their layout pieces, the panel that shows a new recovery key, and the
 * handling of an encrypting run that failed. A sheet starts with column, adds its items to the
 * layout it gets back, and ends with buttonRow; errorLine makes a label that show later fills or
 * hides. cancelUncommitted hands its work to the pool, while encryptingFailure waits on the
 * calling thread if the run isn't finished yet. Both log an error's kind or type name, not its
 * message.
 */
#include "TovraNotes/Views/Encryption/VaultSheetParts.h"

#include "TovraNotes/Support/PoolWork.h"
#include "TovraNotes/Support/SecretCopy.h"
#include "TovraNotes/Views/Encryption/RecoveryKeyGrid.h"
#include "TovraNotes/Views/Common/SchemeTint.h"
#include "TovraPlatform/Log.h"
#include "TovraVault/EncryptionMigration.h"
#include "TovraVault/VaultError.h"

#include <QtCore/QFuture>

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QPushButton>

#include <QtWidgets/QDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

namespace tovra::VaultSheetParts {

QFuture<bool> cancelUncommitted(const QString &dataDirectory, const QString &databasePath,
                                std::shared_ptr<const FileCalls> files)
{
    // The job holds its own copies of the paths and a share in `files`, so it doesn't depend on
    // the calling sheet staying open.
    return workOnPool<bool>([dataDirectory, databasePath, files = std::move(files)] {
        try {
            // The migration is built inside the try, so an exception from its constructor is
            // handled like one from the clean-up.
            return EncryptionMigration(dataDirectory, databasePath, files).cancelUncommitted();
        } catch (const std::exception &error) {
            qCWarning(logVault, "Cleaning up after a failed change failed: %s", typeid(error).name());
            // The future then ends with a value instead of an exception; the caller can't tell
            // this false from a change that hadn't taken effect.
            return false;
        }
    });
}

std::optional<QString> encryptingFailure(const QFuture<void> &finished, const char *what)
{
    const QString stopped = QStringLiteral("Encrypting stopped before it was done. Nothing was changed.");
    try {
        // Called on a copy because the reference is const; copies of a QFuture share one state, so
        // this is the same run. waitForFinished rethrows the run's exception, which is how the
        // catches below get it.
        QFuture<void>(finished).waitForFinished();
    } catch (const VaultError &error) {
        qCWarning(logVault, "%s failed: %s", what, kindName(error.kind()));
        // Lack of space gets a sentence of its own, as the person can do something about it; the
        // other kinds share the general one.
        return error.kind() == VaultError::Kind::notEnoughSpace
            ? QStringLiteral("There wasn't enough free space. Nothing was changed.")
            : stopped;
    } catch (const std::exception &error) {
        qCWarning(logVault, "%s failed: %s", what, typeid(error).name());
        return stopped;
    }
    return std::nullopt;
}

QVBoxLayout *column(QDialog *sheet, const QString &title, int width, int height, int spacing)
{
    sheet->setWindowTitle(title);
    sheet->setFixedSize(width, height);
    auto *layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(spacing);
    auto *heading = new QLabel(title, sheet);
    QFont font = heading->font();
    // Scaled from the label's own font, so a 10 pt font gives a 14 pt title.
    font.setPointSizeF(font.pointSizeF() * 1.4);
    font.setWeight(QFont::DemiBold);
    heading->setFont(font);
    layout->addWidget(heading);
    return layout;
}

QLabel *wrapped(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    // Without this, a text that looks like markup would be shown as rich text.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLabel *errorLine(QWidget *parent)
{
    QLabel *label = wrapped(QString(), parent);
    label->setObjectName(QStringLiteral("error"));
    showInTint(label, TextTint::red);
    // A hidden widget takes no room in the layout, so the line leaves no gap until it has a text.
    label->hide();
    return label;
}

void show(QLabel *error, const std::optional<QString> &text)
{
    error->setText(text.value_or(QString()));
    // Having a value decides, not its content: an empty string still shows the line.
    error->setVisible(text.has_value());
}

QLineEdit *secureField(const QString &placeholder, const QString &name, QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setEchoMode(QLineEdit::Password);
    field->setPlaceholderText(placeholder);
    field->setAccessibleName(placeholder);
    return field;
}

// Call this after the column's other items are in: whatever is added to the column later lands
// below the buttons. One stretch pushes the row down, the other pushes the buttons to the trailing
// edge.
QHBoxLayout *buttonRow(QVBoxLayout *column)
{
    column->addStretch();
    auto *row = new QHBoxLayout;
    row->addStretch();
    column->addLayout(row);
    return row;
}

void makeDefault(QDialog *sheet, QPushButton *primary)
{
    primary->setDefault(true);
    QWidget *focused = sheet->focusWidget();
    // Focus moves only when nothing has it or its owner is hidden, so a visible field someone is
    // typing in keeps it. isVisibleTo looks at visibility within the sheet, so this also works
    // before the sheet itself is shown.
    if ((!focused || !focused->isVisibleTo(sheet)) && primary->isVisibleTo(sheet) && primary->isEnabled())
        primary->setFocus(Qt::OtherFocusReason);
}

KeyPanel::KeyPanel(const QString &explanation, QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(wrapped(explanation, this));
    // An empty layout that keeps the grid's place between the explanation and the buttons, so
    // setKey can swap the grid alone.
    m_gridHolder = new QVBoxLayout;
    layout->addLayout(m_gridHolder);
    auto *buttons = new QHBoxLayout;
    auto *copy = new QPushButton(QStringLiteral("Copy"), this);
    copy->setObjectName(QStringLiteral("copyKey"));
    auto *saveFile = new QPushButton(QStringLiteral("Save as File\u2026"), this);
    saveFile->setObjectName(QStringLiteral("saveKey"));
    buttons->addWidget(copy);
    buttons->addWidget(saveFile);
    buttons->addStretch();
    layout->addLayout(buttons);
    m_saved = new QCheckBox(QStringLiteral("I've saved the new recovery key"), this);
    layout->addWidget(m_saved);
    layout->addStretch();
    // Both buttons read m_key when clicked, so these connections serve whichever key is set at the
    // time, and do nothing before there is one.
    connect(copy, &QPushButton::clicked, this, [this] {
        if (!m_key.isEmpty())
            SecretCopy::copy(m_key);
    });
    connect(saveFile, &QPushButton::clicked, this, [this] {
        if (!m_key.isEmpty())
            RecoveryKeyActions::save(m_key, this);
    });
}

// `groups` decides what is displayed and `formatted` what Copy and Save as File hand out, so both
// must describe the same key.
void KeyPanel::setKey(const QString &formatted, const QStringList &groups)
{
    m_key = formatted;
    // A tick made for the previous key must not count for this one.
    m_saved->setChecked(false);
    while (QLayoutItem *item = m_gridHolder->takeAt(0)) {
        // takeAt only detaches the item; the grid is still a child of the panel and would stay on
        // screen if it weren't deleted too.
        delete item->widget();
        delete item;
    }
    if (!groups.isEmpty())
        m_gridHolder->addWidget(new RecoveryKeyGrid(groups, this));
}

} // namespace tovra::VaultSheetParts
