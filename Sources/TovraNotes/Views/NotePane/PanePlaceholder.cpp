#include "TovraNotes/Views/NotePane/PanePlaceholder.h"

#include "TovraNotes/Views/NotePane/PaneSymbols.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QStyle>
#include <QtWidgets/QVBoxLayout>

namespace tovra {

namespace {
// The centred bold "title" label, its font scaled by `scale`.
QLabel *heading(const QString &title, QWidget *parent, qreal scale)
{
    auto *label = new QLabel(title, parent);
    label->setObjectName(QStringLiteral("title"));
    QFont font = label->font();
    font.setBold(true);
    if (scale != 1)
        font.setPointSizeF(font.pointSizeF() * scale);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    return label;
}
} // namespace

void paneProblem(const QString &title, QWidget *parent)
{
    auto *layout = new QVBoxLayout(parent);
    layout->addStretch();
    auto *icon = new QLabel(parent);
    icon->setPixmap(parent->style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(48, 48));
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);
    layout->addWidget(heading(title, parent, 1.4));
    auto *text = new QLabel(parent);
    text->setObjectName(QStringLiteral("message"));
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(text);
    layout->addStretch();
}

void panePlaceholder(const QString &title, const QString &description, QWidget *parent, const QString &symbol)
{
    auto *layout = new QVBoxLayout(parent);
    layout->addStretch();
    if (!symbol.isEmpty()) {
        auto *icon = new QLabel(parent);
        icon->setObjectName(QStringLiteral("symbol"));
        showSymbol(icon, symbol, 40);
        icon->setAlignment(Qt::AlignCenter);
        layout->addWidget(icon);
    }
    layout->addWidget(heading(title, parent, 1));
    if (!description.isEmpty()) {
        auto *text = new QLabel(description, parent);
        text->setObjectName(QStringLiteral("message"));
        text->setAlignment(Qt::AlignCenter);
        // A narrow column (the Tasks window's inspector) wraps it rather than cut it.
        text->setWordWrap(true);
        layout->addWidget(text);
    }
    layout->addStretch();
}

} // namespace tovra
