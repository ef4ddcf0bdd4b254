/*
 * Builds the shared pieces of a fixed-size dialog: `column` starts the layout with its heading,
 * and `buttonRow` ends it. The label and field helpers only create widgets, which the caller adds
 * to the layout in between.
 */
#include "TovraNotes/Views/VaultSheetParts.h"

#include <QtWidgets/QDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

namespace tovra::VaultSheetParts {

QVBoxLayout *column(QDialog *sheet, const QString &title, int width, int height, int spacing)
{
    sheet->setWindowTitle(title);
    sheet->setFixedSize(width, height);
    auto *layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(spacing);
    auto *heading = new QLabel(title, sheet);
    QFont font = heading->font();
    // Scales the default font, so a 10 point font gives a 14 point heading.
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
    // Plain text keeps Qt from reading markup in the message as formatting.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLabel *errorLine(QWidget *parent)
{
    QLabel *label = wrapped(QString(), parent);
    label->setObjectName(QStringLiteral("error"));
    label->setStyleSheet(QStringLiteral("color: #d70015;"));
    label->hide();
    return label;
}

// No value hides the line; an empty string still shows it, without words.
void show(QLabel *error, const std::optional<QString> &text)
{
    error->setText(text.value_or(QString()));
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

QHBoxLayout *buttonRow(QVBoxLayout *column)
{
    // The stretches push the row to the bottom and its buttons to the trailing edge, so add them
    // after calling this.
    column->addStretch();
    auto *row = new QHBoxLayout;
    row->addStretch();
    column->addLayout(row);
    return row;
}

} // namespace tovra::VaultSheetParts
