#include "TovraNotes/Views/NotePane/VimCommandLineBar.h"

#include <QtGui/QFontDatabase>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>

#include <optional>

namespace tovra {

// One line of text cut to the width it gets, at its head or its tail.
class VimElidedText final : public QWidget {
public:
    explicit VimElidedText(QWidget *parent) : QWidget(parent)
    {
        // As wide as its text, narrower (and cut) when the row has less room.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        setMinimumWidth(0);
    }
    // Drawn in the palette's text colour, or in `color` where one is given.
    void setContent(const QString &text, Qt::TextElideMode elide, const std::optional<QColor> &color, bool bold)
    {
        m_text = text;
        m_elide = elide;
        m_color = color;
        QFont f = font();
        f.setBold(bold);
        setFont(f);
        setAccessibleName(text);
        updateGeometry();
        update();
    }
    const QString &text() const { return m_text; }
    // The text as drawn at the current width.
    QString shown() const { return fontMetrics().elidedText(m_text, m_elide, width()); }
    QSize sizeHint() const override
    {
        // A pixel to spare: the eliding measures in fractions and cut a text given exactly
        // its rounded width.
        return QSize(fontMetrics().horizontalAdvance(m_text) + 1, fontMetrics().height());
    }
    QSize minimumSizeHint() const override { return QSize(0, fontMetrics().height()); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // Read as it draws, so that a change of appearance shows without a new status.
        painter.setPen(m_color.value_or(palette().color(QPalette::Text)));
        painter.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft, shown());
    }

private:
    QString m_text;
    Qt::TextElideMode m_elide = Qt::ElideRight;
    std::optional<QColor> m_color;
};

namespace {

// The 7 x 15 block after the command line.
class VimLineCursor final : public QWidget {
public:
    explicit VimLineCursor(QWidget *parent) : QWidget(parent) { setFixedSize(7, 15); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QColor color = palette().color(QPalette::Text);
        color.setAlphaF(0.75f);
        painter.fillRect(rect(), color);
    }
};

QLabel *vimBarLabel(const QString &name, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

VimCommandLineBar::VimCommandLineBar(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("vimCommandLine"));
    setAccessibleName(QStringLiteral("Vim status line"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    setFixedHeight(rowHeight);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(12);
    setFont(mono);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 0, 14, 0);
    row->setSpacing(14);

    auto *leadingRow = new QHBoxLayout;
    leadingRow->setContentsMargins(0, 0, 0, 0);
    leadingRow->setSpacing(0);
    m_leading = new VimElidedText(this);
    m_leading->setObjectName(QStringLiteral("vimLeading"));
    leadingRow->addWidget(m_leading);
    m_cursor = new VimLineCursor(this);
    m_cursor->setObjectName(QStringLiteral("vimLineCursor"));
    leadingRow->addWidget(m_cursor, 0, Qt::AlignVCenter);
    leadingRow->addStretch(1);
    row->addLayout(leadingRow, 1);

    m_pending = vimBarLabel(QStringLiteral("vimPending"), this);
    row->addWidget(m_pending);
    m_ruler = vimBarLabel(QStringLiteral("vimRuler"), this);
    m_ruler->setMinimumWidth(56);
    m_ruler->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(m_ruler);
    m_mode = vimBarLabel(QStringLiteral("vimMode"), this);
    m_mode->setMinimumWidth(52);
    m_mode->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont semibold = mono;
    semibold.setWeight(QFont::DemiBold);
    m_mode->setFont(semibold);
    row->addWidget(m_mode);

    // The secondary colour, by its role: it follows a change of appearance.
    m_ruler->setForegroundRole(QPalette::PlaceholderText);
    m_mode->setForegroundRole(QPalette::PlaceholderText);
    showStatus(VimStatus());
}

QString VimCommandLineBar::leading(const VimStatus &status)
{
    if (status.commandLine)
        return *status.commandLine;
    if (status.message)
        return status.message->text;
    return status.modeMessage.value_or(QString());
}

QString VimCommandLineBar::modeLabel(const VimStatus &status)
{
    const bool showsModeMessage = !status.commandLine && !status.message && status.modeMessage;
    return showsModeMessage ? QString() : vimModeLabel(status.mode);
}

void VimCommandLineBar::showStatus(const VimStatus &status)
{
    if (status.commandLine) {
        m_leading->setContent(*status.commandLine, Qt::ElideLeft, std::nullopt, false);
        m_leading->setAccessibleName(QStringLiteral("Vim command line ") + *status.commandLine);
    } else if (status.message) {
        m_leading->setContent(status.message->text, Qt::ElideRight,
                              status.message->isError ? std::optional<QColor>(Qt::red) : std::nullopt, false);
    } else {
        m_leading->setContent(status.modeMessage.value_or(QString()), Qt::ElideRight, std::nullopt, true);
    }
    m_cursor->setVisible(status.commandLine.has_value());
    m_pending->setText(status.pending);
    m_pending->setAccessibleName(QStringLiteral("Pending keys ") + status.pending);
    m_pending->setVisible(!status.pending.isEmpty());
    m_ruler->setText(status.ruler);
    m_ruler->setAccessibleName(QStringLiteral("Line and column ") + status.ruler);
    m_mode->setText(modeLabel(status));
    m_mode->setAccessibleName(QStringLiteral("Vim mode ") + vimModeLabel(status.mode));
}

QString VimCommandLineBar::shownText() const { return m_leading->text(); }

void VimCommandLineBar::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    // The divider along the top edge.
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(0, 0, width(), 0);
}

} // namespace tovra
