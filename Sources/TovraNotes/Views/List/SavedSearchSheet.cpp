/*
 * Builds a window-modal dialog whose two fields start with a saved search's name and query, and
 * hands the edited texts to a callback. The Save button's enabled state is the one record of
 * whether the input is complete: each text change recomputes it, and save() reads it before
 * committing. Cancelling closes the dialog without calling the callback.
 */
#include "TovraNotes/Views/List/SavedSearchSheet.h"

#include "TovraNotes/Support/TextTrim.h"

#include <QtGui/QFontDatabase>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace tovra {

SavedSearchSheet::SavedSearchSheet(const SavedSearch &search, Commit onCommit, QWidget *parent)
    : QDialog(parent), m_search(search), m_onCommit(std::move(onCommit))
{
    setObjectName(QStringLiteral("savedSearchSheet"));
    setWindowTitle(QStringLiteral("Edit Saved Search"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(420);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    auto *headline = new QLabel(QStringLiteral("Edit Saved Search"), this);
    QFont bold = headline->font();
    bold.setBold(true);
    headline->setFont(bold);
    column->addWidget(headline);
    m_name = new QLineEdit(search.name, this);
    m_name->setPlaceholderText(QStringLiteral("Name"));
    m_name->setAccessibleName(QStringLiteral("Name"));
    column->addWidget(m_name);
    m_query = new QLineEdit(search.query, this);
    m_query->setPlaceholderText(QStringLiteral("Search"));
    m_query->setAccessibleName(QStringLiteral("Query"));
    m_query->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    column->addWidget(m_query);
    auto *hint = new QLabel(QStringLiteral("For example: budget tag:work -tag:archive notebook:\"Q4 Plans\" is:pinned has:image"), this);
    hint->setWordWrap(true);
    QFont caption = hint->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    hint->setFont(caption);
    hint->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(hint);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    // Push buttons in a dialog are auto-default, so a focused Cancel would otherwise take the
    // Return key from Save.
    cancel->setAutoDefault(false);
    buttons->addWidget(cancel);
    m_save = new QPushButton(QStringLiteral("Save"), this);
    m_save->setDefault(true);
    buttons->addWidget(m_save);
    column->addLayout(buttons);

    // Trims just as save() does, so a name of nothing but spaces counts as empty and cannot be
    // committed.
    const auto update = [this] {
        m_save->setEnabled(!trimSpacesAndTabs(m_name->text()).isEmpty() && !trimSpacesAndTabs(m_query->text()).isEmpty());
    };
    connect(m_name, &QLineEdit::textChanged, this, update);
    connect(m_query, &QLineEdit::textChanged, this, update);
    // The fields got their texts before the signals were connected, so the first state has to be
    // set by hand.
    update();
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, &SavedSearchSheet::save);
    connect(m_name, &QLineEdit::returnPressed, this, &SavedSearchSheet::save);
    connect(m_query, &QLineEdit::returnPressed, this, &SavedSearchSheet::save);
    m_name->setFocus();
}

void SavedSearchSheet::save()
{
    // Return in a field calls this even while the button is disabled.
    if (!m_save->isEnabled())
        return;
    // Runs before accept(), so the commit is done by the time the dialog reports that it was
    // accepted. An unset callback is skipped and the dialog still closes.
    if (m_onCommit)
        m_onCommit(trimSpacesAndTabs(m_name->text()), trimSpacesAndTabs(m_query->text()));
    accept();
}

} // namespace tovra
