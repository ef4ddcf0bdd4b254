/*
 * Asks for a PIN or passcode, hands it to the gate and reports the outcome through the opened
 * signal. Return in the field and the button both lead to unlock, which empties the field and
 * starts the gate's attempt. refresh runs on typing and on the gate's changed signal, and sets the
 * controls and the message from the gate's current state, so the view keeps no copy of that state.
 * The gate is held by reference and must outlive the view.
 */
#include "TovraNotes/Views/HighRisk/HighRiskGateView.h"

#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Library/HighRiskGate.h"
#include "TovraNotes/Views/Common/SchemeTint.h"
#include "TovraPlatform/Continuation.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QIcon>
#include <QtGui/QPainter>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace tovra {

namespace {
// The application's icon, or a plain tile where it has none (tests).
class AppIcon : public QWidget {
public:
    explicit AppIcon(QWidget *parent) : QWidget(parent) { setFixedSize(72, 72); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // Read at each paint, so an icon set later appears with the next repaint.
        const QIcon icon = QGuiApplication::windowIcon();
        if (!icon.isNull()) {
            icon.paint(&painter, rect());
            return;
        }
        painter.setRenderHint(QPainter::Antialiasing);
        QColor colour = palette().color(QPalette::WindowText);
        colour.setAlphaF(0.35);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        // Inset by 4 px on each side, so the tile is 64 px wide in the 72 px widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(4, 4, -4, -4), 16, 16);
    }
};
} // namespace

void credentialEntry(QLineEdit *field)
{
    // Added to the hints already there, because setEchoMode sets some of its own. They ask the
    // input method not to store, predict or capitalise what is typed.
    field->setInputMethodHints(field->inputMethodHints() | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText
                               | Qt::ImhNoAutoUppercase | Qt::ImhHiddenText);
}

HighRiskGateView::HighRiskGateView(HighRiskGate &gate, QWidget *parent) : QWidget(parent), m_gate(gate)
{
    setObjectName(QStringLiteral("highRiskGate"));
    setMinimumSize(560, 440);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(40, 40, 40, 40);
    column->setSpacing(18);
    column->addStretch();

    column->addWidget(new AppIcon(this), 0, Qt::AlignHCenter);

    auto *title = new QLabel(this->title(), this);
    title->setObjectName(QStringLiteral("title"));
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.5);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    column->addWidget(title, 0, Qt::AlignHCenter);

    // The kind is read here for the placeholder and the title, and refresh updates neither: both
    // stay as they were when the view was built.
    const bool numeric = gate.kind() == CredentialKind::numeric;
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("credential"));
    m_field->setEchoMode(QLineEdit::Password);
    m_field->setPlaceholderText(numeric ? QStringLiteral("PIN") : QStringLiteral("Passcode"));
    credentialEntry(m_field);
    m_field->setAlignment(Qt::AlignCenter);
    m_field->setFixedWidth(280);
    m_field->setAccessibleName(this->title());
    column->addWidget(m_field, 0, Qt::AlignHCenter);

    m_message = new QLabel(QStringLiteral(" "), this);
    m_message->setObjectName(QStringLiteral("message"));
    showInTint(m_message, TextTint::red);
    // Some answers take two lines (the TPM's): they wrap under the field rather than widen the window.
    m_message->setWordWrap(true);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setFixedWidth(360);
    column->addWidget(m_message, 0, Qt::AlignHCenter);

    m_button = new QPushButton(QStringLiteral("Unlock"), this);
    m_button->setObjectName(QStringLiteral("unlock"));
    m_button->setDefault(true);
    column->addWidget(m_button, 0, Qt::AlignHCenter);
    column->addStretch();

    connect(m_field, &QLineEdit::returnPressed, this, &HighRiskGateView::unlock);
    connect(m_button, &QPushButton::clicked, this, &HighRiskGateView::unlock);
    connect(m_field, &QLineEdit::textChanged, this, &HighRiskGateView::refresh);
    m_outside += connect(&gate, &HighRiskGate::changed, this, &HighRiskGateView::refresh);
    refresh();
}

QString HighRiskGateView::title() const
{
    return m_gate.kind() == CredentialKind::numeric ? QStringLiteral("Enter PIN") : QStringLiteral("Enter Passcode");
}

void HighRiskGateView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Done at each showing, so typing can start without a click.
    m_field->setFocus();
}

void HighRiskGateView::refresh()
{
    const bool unlocking = m_gate.unlocking();
    // Disabling the field takes the keyboard focus from it; unlock gives it back when another try
    // is possible.
    m_field->setEnabled(!unlocking);
    m_button->setText(unlocking ? QStringLiteral("Unlocking…") : QStringLiteral("Unlock"));
    // unlock clears the field first, so the button stays disabled after an attempt until something
    // is typed again.
    m_button->setEnabled(!unlocking && !m_field->text().isEmpty());
    const std::optional<QString> &message = m_gate.message();
    // A blank line keeps its height while there is nothing to say.
    m_message->setText(message ? *message : QStringLiteral(" "));
    // Centred in the column, the label gets the height of one line unless told its wrapped height.
    m_message->setMinimumHeight(m_message->heightForWidth(m_message->width()));
    // The blank line is there for the layout only, so the accessible name is left empty instead of
    // a space.
    m_message->setAccessibleName(message ? *message : QString());
}

void HighRiskGateView::unlock()
{
    const QString text = m_field->text();
    // Clearing emits textChanged and so runs refresh before the attempt starts. A second call
    // right after this one finds an empty field and returns without another attempt.
    m_field->clear();
    if (text.isEmpty())
        return;
    whenFinished(this, m_gate.unlock(text), [this](QFuture<HighRiskGate::Result> finished) {
        HighRiskGate::Result result = resultOf(finished);
        // Neither a model nor a failure: the view stays open for another try, and any explanation
        // comes from the gate's message through refresh.
        if (!result.model && !result.failure) {
            m_field->setFocus();
            return;
        }
        // The model is moved out, so `result.model` must not be used after this. A receiver gets
        // an empty string when there was no failure.
        emit opened(std::move(result.model), result.failure.value_or(QString()));
    });
}

HighRiskGateView::~HighRiskGateView() { m_outside.cut(); }

} // namespace tovra
