/*
 * Shows a Vim status as two labels in the system's fixed-width font. `showStatus` replaces both
 * texts on each call, so nothing of an earlier status remains.
 */
#include "TovraNotes/Views/VimCommandLineBar.h"

#include <QtGui/QFontDatabase>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>

namespace tovra {

VimCommandLineBar::VimCommandLineBar(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("vimCommandLine"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::AlternateBase);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 3, 14, 3);
    const QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    m_leading = new QLabel(this);
    m_leading->setObjectName(QStringLiteral("vimLeading"));
    m_leading->setFont(mono);
    m_leading->setTextFormat(Qt::PlainText);
    // The stretch gives the left label all spare width and keeps the ruler at the far edge.
    row->addWidget(m_leading, 1);
    m_ruler = new QLabel(this);
    m_ruler->setObjectName(QStringLiteral("vimRuler"));
    m_ruler->setFont(mono);
    m_ruler->setTextFormat(Qt::PlainText);
    row->addWidget(m_ruler);
}

QString VimCommandLineBar::leading(const VimStatus &status)
{
    // An open command line wins even while empty, since only its presence is tested.
    if (status.commandLine)
        return *status.commandLine;
    if (status.message)
        return status.message->text;
    return status.modeMessage.value_or(QString());
}

void VimCommandLineBar::showStatus(const VimStatus &status)
{
    m_leading->setText(leading(status));
    // Pending keys go before the ruler: "12" and "3,4" show as "12  3,4".
    m_ruler->setText(status.pending.isEmpty() ? status.ruler : status.pending + QStringLiteral("  ") + status.ruler);
}

QString VimCommandLineBar::shownText() const { return m_leading->text(); }

} // namespace tovra
