#include "TovraNotes/Views/Encryption/LockView.h"

#include "TovraNotes/Views/Common/LinkColour.h"
#include "TovraPlatform/Continuation.h"

#include <QtGui/QFontDatabase>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace tovra {

namespace {
// A closed padlock in the secondary text colour.
class Padlock : public QWidget {
public:
    explicit Padlock(QWidget *parent) : QWidget(parent) { setFixedSize(44, 52); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor colour = palette().color(QPalette::WindowText);
        colour.setAlphaF(0.55);
        painter.setPen(QPen(colour, 5, Qt::SolidLine, Qt::RoundCap));
        painter.drawArc(QRectF(10, 3, 24, 30), 0, 180 * 16);
        painter.drawLine(QPointF(10, 18), QPointF(10, 24));
        painter.drawLine(QPointF(34, 18), QPointF(34, 24));
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawRoundedRect(QRectF(2, 22, 40, 29), 6, 6);
    }
};

// A centred, wrapped text at most `width` wide and always as tall as all its lines. A box layout
// asks a centred item's height for the layout's whole width, so the label answers for the
// width it will really get; the lock screen is never narrower than that width.
class WrappedLabel : public QLabel {
public:
    WrappedLabel(int width, QWidget *parent) : QLabel(parent)
    {
        setWordWrap(true);
        setAlignment(Qt::AlignCenter);
        setMaximumWidth(width);
    }
    int heightForWidth(int width) const override { return QLabel::heightForWidth(std::min(width, maximumWidth())); }
    QSize sizeHint() const override { return {maximumWidth(), heightForWidth(maximumWidth())}; }
    QSize minimumSizeHint() const override { return sizeHint(); }
};

QLabel *wrapped(int width, QWidget *parent)
{
    return new WrappedLabel(width, parent);
}

// The error in red, lighter in a dark scheme to stay readable, chosen again when the scheme changes.
class ErrorLabel final : public WrappedLabel {
public:
    ErrorLabel(int width, QWidget *parent) : WrappedLabel(width, parent) { tint(); }

protected:
    void changeEvent(QEvent *event) override
    {
        WrappedLabel::changeEvent(event);
        if (event->type() == QEvent::PaletteChange)
            tint();
    }

private:
    void tint()
    {
        const QColor red = palette().color(QPalette::Window).lightness() < 128 ? QColor(0xff, 0x6b, 0x6b)
                                                                               : QColor(0xd7, 0x00, 0x15);
        if (palette().color(QPalette::WindowText) == red)
            return;
        QPalette shown = palette();
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
            shown.setColor(group, QPalette::WindowText, red);
        setPalette(shown);
    }
};

// The notice on a faint rounded ground, painted rather than set by a style sheet so that its
// text keeps the scheme's colour when the scheme changes.
class NoticeLabel final : public WrappedLabel {
public:
    using WrappedLabel::WrappedLabel;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(128, 128, 128, 26));
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
        painter.end();
        WrappedLabel::paintEvent(event);
    }
};
} // namespace

LockView::LockView(VaultLock &lock, QWidget *parent) : QWidget(parent), m_lock(lock)
{
    setObjectName(QStringLiteral("lockScreen"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(40, 40, 40, 40);
    column->setSpacing(18);
    column->addStretch();

    auto *padlock = new Padlock(this);
    column->addWidget(padlock, 0, Qt::AlignHCenter);

    auto *title = new QLabel(QStringLiteral("Your notes are locked"), this);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.6);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    column->addWidget(title, 0, Qt::AlignHCenter);

    m_explanation = wrapped(380, this);
    m_explanation->setObjectName(QStringLiteral("explanation"));
    m_explanation->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(m_explanation, 0, Qt::AlignHCenter);

    m_notice = new NoticeLabel(420, this);
    m_notice->setObjectName(QStringLiteral("notice"));
    m_notice->setContentsMargins(10, 10, 10, 10);
    column->addWidget(m_notice, 0, Qt::AlignHCenter);

    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("secret"));
    m_field->setFixedWidth(340);
    column->addWidget(m_field, 0, Qt::AlignHCenter);

    m_error = new ErrorLabel(400, this);
    m_error->setObjectName(QStringLiteral("error"));
    column->addWidget(m_error, 0, Qt::AlignHCenter);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch();
    m_quick = new QPushButton(QStringLiteral("Unlock with your login password"), this);
    m_quick->setObjectName(QStringLiteral("quickUnlock"));
    buttons->addWidget(m_quick);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("cancelQuickUnlock"));
    buttons->addWidget(m_cancel);
    m_unlock = new QPushButton(this);
    m_unlock->setObjectName(QStringLiteral("unlock"));
    m_unlock->setDefault(true);
    buttons->addWidget(m_unlock);
    buttons->addStretch();
    column->addLayout(buttons);

    m_progress = new QProgressBar(this);
    m_progress->setRange(0, 0);
    m_progress->setFixedWidth(120);
    m_progress->setTextVisible(false);
    column->addWidget(m_progress, 0, Qt::AlignHCenter);

    m_switch = new QPushButton(this);
    m_switch->setObjectName(QStringLiteral("switchSecret"));
    m_switch->setFlat(true);
    m_switch->setCursor(Qt::PointingHandCursor);
    showInLinkColour(m_switch);
    column->addWidget(m_switch, 0, Qt::AlignHCenter);
    column->addStretch();

    connect(m_field, &QLineEdit::returnPressed, this, &LockView::unlock);
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString &text) {
        (m_usingRecoveryKey ? m_recoveryKey : m_passphrase) = text;
        refresh();
    });
    connect(m_unlock, &QPushButton::clicked, this, &LockView::unlock);
    connect(m_quick, &QPushButton::clicked, this, [this] {
        run(VaultLock::Secret::device());
        // The pressed button hides for the prompt: the keyboard goes to the one that ends it.
        if (m_lock.awaitingOwner())
            m_cancel->setFocus();
    });
    connect(m_cancel, &QPushButton::clicked, &m_lock, &VaultLock::cancel);
    connect(m_switch, &QPushButton::clicked, this, &LockView::toggleRecoveryKey);
    m_outside += connect(&m_lock, &VaultLock::changed, this, &LockView::refresh);
    refresh();
}

void LockView::refresh()
{
    const bool busy = m_lock.unlocking();
    m_explanation->setText(m_usingRecoveryKey
                               ? QStringLiteral("Type your recovery key (the 14 groups of four characters you saved). "
                                                "Upper or lower case, with or without the hyphens.")
                               : QStringLiteral("Enter your vault passphrase to unlock them on this computer."));
    m_notice->setText(m_lock.notice().value_or(QString()));
    m_notice->setVisible(m_lock.notice().has_value());
    if (m_usingRecoveryKey) {
        m_field->setEchoMode(QLineEdit::Normal);
        m_field->setPlaceholderText(QStringLiteral("XXXX-XXXX-\u2026"));
        m_field->setAccessibleName(QStringLiteral("Recovery key"));
        m_field->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    } else {
        m_field->setEchoMode(QLineEdit::Password);
        m_field->setPlaceholderText(QStringLiteral("Vault passphrase"));
        m_field->setAccessibleName(QStringLiteral("Vault passphrase"));
        m_field->setFont(font());
    }
    const QString &shown = m_usingRecoveryKey ? m_recoveryKey : m_passphrase;
    if (m_field->text() != shown)
        m_field->setText(shown);
    // Read-only rather than disabled while unlocking: a disabled field hands the keyboard focus
    // to the next button, where a space in the retyped passphrase would press it.
    m_field->setReadOnly(busy);
    m_error->setText(m_lock.error().value_or(QString()));
    m_error->setVisible(m_lock.error().has_value());
    // The desktop's prompt is its own window; this one goes on and can call it off.
    m_cancel->setVisible(m_lock.awaitingOwner());
    m_quick->setVisible(m_lock.canQuickUnlock() && !m_usingRecoveryKey && !m_lock.awaitingOwner());
    m_quick->setEnabled(!busy);
    m_unlock->setText(busy ? QStringLiteral("Unlocking\u2026") : QStringLiteral("Unlock"));
    m_unlock->setEnabled(!busy && !shown.isEmpty());
    m_progress->setVisible(busy);
    m_switch->setText(m_usingRecoveryKey ? QStringLiteral("Use the vault passphrase instead")
                                         : QStringLiteral("Forgot the passphrase? Use the recovery key"));
}

void LockView::unlock()
{
    run(m_usingRecoveryKey ? VaultLock::Secret::recoveryKey(m_recoveryKey)
                           : VaultLock::Secret::passphrase(m_passphrase));
}

void LockView::run(const VaultLock::Secret &secret)
{
    whenFinished(this, m_lock.unlock(secret), [this](std::shared_ptr<UnlockedLibrary> opened) {
        if (!opened) {
            // The error is on the lock; the typed text stays, selected for retyping.
            m_field->setFocus();
            m_field->selectAll();
            return;
        }
        m_passphrase.clear();
        m_recoveryKey.clear();
        m_field->clear();
        refresh();
        emit unlocked(std::move(opened));
    });
}

void LockView::toggleRecoveryKey()
{
    m_usingRecoveryKey = !m_usingRecoveryKey;
    m_lock.setError(std::nullopt);
    refresh();
    m_field->setFocus();
}

QSize LockView::minimumSizeHint() const
{
    // As tall as the column with every text whole, the long notice included.
    return QWidget::minimumSizeHint().expandedTo(QSize(560, 440));
}

void LockView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_field->setFocus();
}

LockView::~LockView() { m_outside.cut(); }

} // namespace tovra
