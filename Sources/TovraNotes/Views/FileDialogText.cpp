/*
 * Decides whether a message can serve as a dialog's title; if not, the fallback becomes the title
 * and the message goes into the dialog as a label.
 */
#include "TovraNotes/Views/FileDialogText.h"

#include <QtWidgets/QFileDialog>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>

namespace tovra {

QString fileDialogTitle(const QString &message, const QString &fallback)
{
    const QString text = message.trimmed();
    // "Choose a folder" has two spaces and no full stop, so it stays a title; four spaces, as in
    // five words, make a sentence.
    const bool sentence = text.contains(QLatin1Char('.')) || text.count(QLatin1Char(' ')) >= 4;
    return text.isEmpty() || sentence ? fallback : text;
}

void setFileDialogText(QFileDialog &dialog, const QString &message, const QString &fallbackTitle)
{
    const QString title = fileDialogTitle(message, fallbackTitle);
    dialog.setWindowTitle(title);
    if (title == message.trimmed())
        return;
    // A desktop's own chooser has no place for a sentence: the dialog that says it is Qt's.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    auto *grid = qobject_cast<QGridLayout *>(dialog.layout());
    if (!grid)
        return;
    auto *label = new QLabel(message, &dialog);
    label->setObjectName(QStringLiteral("dialogMessage"));
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    // rowCount() is the first row past the existing ones, so the label goes below them across the
    // full width.
    grid->addWidget(label, grid->rowCount(), 0, 1, grid->columnCount());
}

} // namespace tovra
