// Views/Sealed/ holds the sealed notes' screens: reading, sending and sharing them, and the devices a sealed note reaches.
// The screens of receiving a sealed note: the receive sheet over one receipt (reading, the
// PIN boxes of `SealedPINEntry`, opening, the outcome), the sender box, the mark and the
// envelope card. Main thread.
#pragma once

#include "TovraNotes/Services/SealedInbox.h"
#include "TovraNotes/Views/Common/OutsideConnections.h"
#include "TovraNotes/Views/Sealed/SealedPINEntry.h"

#include <QtCore/QPointer>
#include <QtGui/QColor>
#include <QtGui/QPainterPath>
#include <QtWidgets/QDialog>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tovra {

// A plain-text label of the sealed-note sheets: wrapped, scaled, bold or in the secondary colour.
QLabel *sealedViewsLabel(const QString &text, QWidget *parent, const char *name, double scale = 1.0, bool bold = false,
                         bool secondary = false);
// The colour at `alpha` opacity.
QColor sealedViewsAlpha(QColor color, double alpha);

class AccountService;
class SealedNotes;
struct SealingDevice;

// The envelope drawing and its card.
namespace SealedEnvelope {
// The flap and the two lower folds as three open strokes in the rectangle.
QPainterPath folds(const QRectF &rect);
void paint(QPainter &painter, const QRectF &rect, bool dark);
} // namespace SealedEnvelope

class SealedEnvelopeCard : public QWidget {
    Q_OBJECT
public:
    SealedEnvelopeCard(const QString &title, const QString &subtitle, bool opened, QWidget *parent = nullptr);
    bool opened() const { return m_opened; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_opened;
    QWidget *m_art;
};

class SealedSenderBox : public QWidget {
    Q_OBJECT
public:
    explicit SealedSenderBox(const SealedArrival &arrival, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

class SealedReceiveMark : public QWidget {
    Q_OBJECT
public:
    explicit SealedReceiveMark(QWidget *parent = nullptr);
};

class ReceiveSealedNoteSheet : public QDialog {
    Q_OBJECT
public:
    static inline const QString notForThisText = QStringLiteral(
        "This note is sealed for someone else, or for devices that were signed in before this computer.");
    static inline const QString signInText = QStringLiteral(
        "Sign in to TovraNotes on this computer (Settings › Account): notes sent to you after that open here.");
    static inline const QString unavailableText = QStringLiteral(
        "This computer can't keep a key for sealed notes: TovraNotes needs the desktop's keyring, unlocked and "
        "answering.");

    // `device`: none in the high-risk mode's other library and without a sealing setup.
    // `account` may be null; `notes` outlives the sheet.
    ReceiveSealedNoteSheet(std::shared_ptr<SealedReceipt> receipt, std::shared_ptr<const SealingDevice> device,
                           AccountService *account, SealedNotes &notes, QWidget *parent = nullptr);
    ~ReceiveSealedNoteSheet() override;

    const std::shared_ptr<SealedReceipt> &receipt() const { return m_receipt; }
    bool busy() const;
    int refusals() const { return m_refusals; }
    SealedPINBoxes *pinBoxes() const { return m_boxes; }
    // A key press at the PIN; whether it was taken.
    bool typed(const QKeyEvent &event);
    void unlock();
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void rebuild();
    QWidget *notice(const QString &title, const std::optional<QString> &detail, const QString &symbol);
    QWidget *pinEntry();
    QWidget *added(const SealedArrival &arrival, const QString &noteID);
    QWidget *notAdded(const SealedArrival &arrival);
    QWidget *preview(const SealedArrival &arrival);
    void updateEntry();

    std::shared_ptr<SealedReceipt> m_receipt;
    std::shared_ptr<const SealingDevice> m_device;
    QPointer<AccountService> m_account;
    SealedNotes &m_notes;
    int m_refusals = 0;
    QVBoxLayout *m_content = nullptr;
    QWidget *m_shown = nullptr;
    std::optional<SealedReceipt::StageKind> m_shownKind;
    QAbstractButton *m_close = nullptr;
    QPointer<SealedPINBoxes> m_boxes;
    QPointer<QLabel> m_pinMessage;
    QPointer<QPushButton> m_unlock;
    SealedShake *m_shake = nullptr;
    SecureKeyboardEntry m_secure;
    OutsideConnections m_outside;
};

} // namespace tovra
