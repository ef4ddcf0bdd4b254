/*
 * Builds the small widgets the high-risk screens are put together from: wrapped text, a busy bar
 * and a titled group box whose inner layout is handed back for the caller to fill.
 */
#include "TovraNotes/Views/HighRisk/HighRiskViewParts.h"

#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QVBoxLayout>

namespace tovra::HighRiskViewParts {

QLabel *text(const QString &value, QWidget *parent, bool secondary, bool small)
{
    auto *label = new QLabel(value, parent);
    label->setWordWrap(true);
    if (secondary)
        label->setForegroundRole(QPalette::PlaceholderText);
    if (small) {
        QFont font = label->font();
        font.setPointSizeF(font.pointSizeF() * 0.85);
        label->setFont(font);
    }
    return label;
}

QProgressBar *busy(QWidget *parent)
{
    auto *bar = new QProgressBar(parent);
    // An empty range makes Qt show a moving busy indicator, not a percentage.
    bar->setRange(0, 0);
    bar->setFixedWidth(60);
    bar->setTextVisible(false);
    return bar;
}

QGroupBox *section(const QString &header, QVBoxLayout *into, QVBoxLayout *&rows)
{
    auto *box = new QGroupBox(header);
    rows = new QVBoxLayout(box);
    // The box was made without a parent; adding it to the layout lets the layout's widget own it.
    into->addWidget(box);
    return box;
}

} // namespace tovra::HighRiskViewParts
