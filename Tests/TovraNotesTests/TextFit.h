// Texts that don't fit their box: a label drawn in a box shorter than its wrapped text needs,
// or narrower than its one line; a check box or radio button narrower than its text.
#pragma once

#include <QtCore/QStringList>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QWidget>

namespace tovra::test {

inline QString shortened(const QString &text)
{
    QString line = text.simplified();
    return line.size() > 70 ? line.left(67) + QStringLiteral("...") : line;
}

// Every visible text under `window` that is cut at its present size, as "what: text (needs WxH, has WxH)".
inline QStringList clippedTexts(const QWidget &window)
{
    QStringList found;
    const auto report = [&](const QWidget *widget, const QString &text, QSize needs) {
        found << QStringLiteral("%1 \"%2\" needs %3x%4, has %5x%6")
                     .arg(QString::fromLatin1(widget->metaObject()->className()), shortened(text))
                     .arg(needs.width())
                     .arg(needs.height())
                     .arg(widget->width())
                     .arg(widget->height());
    };
    for (const QLabel *label : window.findChildren<QLabel *>()) {
        if (!label->isVisibleTo(&window) || label->text().trimmed().isEmpty())
            continue;
        if (label->wordWrap()) {
            const int needs = label->heightForWidth(label->width());
            if (needs > label->height() + 1)
                report(label, label->text(), {label->width(), needs});
        } else {
            const QSize needs = label->sizeHint();
            if (needs.width() > label->width() + 1 || needs.height() > label->height() + 1)
                report(label, label->text(), needs);
        }
    }
    for (const QAbstractButton *button : window.findChildren<QAbstractButton *>()) {
        if (!qobject_cast<const QCheckBox *>(button) && !qobject_cast<const QRadioButton *>(button))
            continue;
        if (!button->isVisibleTo(&window) || button->text().isEmpty())
            continue;
        const QSize needs = button->sizeHint();
        if (needs.width() > button->width() + 1)
            report(button, button->text(), needs);
    }
    return found;
}

} // namespace tovra::test
