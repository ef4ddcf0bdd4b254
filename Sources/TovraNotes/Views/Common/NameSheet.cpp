#include "TovraNotes/Views/Common/NameSheet.h"

#include "TovraNotes/Support/TextTrim.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace tovra {

NameSheet::NameSheet(const QString &title, const QString &actionTitle, const QString &name,
                     std::function<void(const QString &)> onCommit, QWidget *parent)
    : QDialog(parent), m_onCommit(std::move(onCommit))
{
    setObjectName(QStringLiteral("nameSheet"));
    setWindowTitle(title);
    setWindowModality(Qt::WindowModal);
    setFixedWidth(340);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    auto *headline = new QLabel(title, this);
    // The title can hold a tag's name: shown as typed, on as many lines as it needs.
    headline->setTextFormat(Qt::PlainText);
    headline->setWordWrap(true);
    QFont bold = headline->font();
    bold.setBold(true);
    headline->setFont(bold);
    column->addWidget(headline);
    m_name = new QLineEdit(name, this);
    m_name->setPlaceholderText(QStringLiteral("Name"));
    m_name->setAccessibleName(QStringLiteral("Name"));
    column->addWidget(m_name);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    buttons->addWidget(cancel);
    m_action = new QPushButton(actionTitle, this);
    m_action->setDefault(true);
    buttons->addWidget(m_action);
    column->addLayout(buttons);

    const auto update = [this] { m_action->setEnabled(!trimmed(m_name->text()).isEmpty()); };
    connect(m_name, &QLineEdit::textChanged, this, update);
    update();
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_action, &QPushButton::clicked, this, &NameSheet::commit);
    connect(m_name, &QLineEdit::returnPressed, this, &NameSheet::commit);
    m_name->setFocus();
}

QString NameSheet::trimmed(const QString &name) { return trimSpacesAndTabs(name); }

void NameSheet::commit()
{
    const QString name = trimmed(m_name->text());
    if (name.isEmpty())
        return;
    if (m_onCommit)
        m_onCommit(name);
    accept();
}

} // namespace tovra
