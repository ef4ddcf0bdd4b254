// Views/Sealed/ holds the sealed notes' screens: reading, sending and sharing them, and the devices a sealed note reaches.
// The screens of receiving a sealed note: the receive sheet over one receipt (reading, the
// PIN boxes, opening, the outcome), the sender box, the mark, the envelope card, the PIN boxes
// with their shake, and secure keyboard entry (paired calls that do nothing here: Wayland
// already keeps other clients from reading keys, and X11 can't be stopped). Main thread.
#pragma once

#include "TovraNotes/Services/SealedInbox.h"

#include <QtCore/QPointer>
#include <QtGui/QPainterPath>
#include <QtWidgets/QDialog>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;
class QLabel;
class QPushButton;
class QVariantAnimation;
class QVBoxLayout;

namespace tovra {

// A plain-text label of the sealed-note sheets: wrapped, scaled, bold or in the secondary colour.
QLabel *sealedViewsLabel(const QString &text, QWidget *parent, const char *name, double scale = 1.0, bool bold = false,
                         bool secondary = false);

class AccountService;
class SealedNotes;
struct SealingDevice;

// The boxes of a PIN being typed: one dot per digit, never the digits.
class SealedPINBoxes : public QWidget {
    Q_OBJECT
public:
    struct Layout {
        int boxes = 4;
        double width = 48;
        double spacing = 10;
        double height = 54;
        friend bool operator==(const Layout &, const Layout &) = default;
    };
    // count + 1 boxes, 4 to 8; 40 wide and 8 apart from 7 boxes on, else 48 and 10.
    static Layout layout(int count);
    // The next box to fill while focused; none with all 8 typed or without focus.
    static std::optional<int> activeBox(int count, bool focused);
    // "1 digit", else "<n> digits".
    static QString accessibleValue(int count);

    explicit SealedPINBoxes(QWidget *parent = nullptr);
    int count() const { return m_count; }
    void setCount(int count);
    // Whether the boxes take digits now (focused, at the PIN).
    void setTaking(bool taking);
    bool taking() const { return m_taking; }
    // The shake's sideways offset, in points.
    void setShift(double shift);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_count = 0;
    bool m_taking = false;
    double m_shift = 0;
};

// Swings a PIN row sideways and back: sin(times × 4π) × 10 points.
class SealedShake : public QObject {
    Q_OBJECT
public:
    static double offset(double times);

    explicit SealedShake(SealedPINBoxes *boxes);
    // Animates times from n to n + 1 over 0.4 s, linearly.
    void shakeTo(int times);

private:
    QPointer<SealedPINBoxes> m_boxes;
    QVariantAnimation *m_animation;
};

// Secure keyboard entry while a PIN is typed in the active window. Every enable is matched by
// one disable; the calls themselves do nothing on this platform.
class SecureKeyboardEntry {
public:
    using Call = std::function<void(bool enable)>;
    explicit SecureKeyboardEntry(Call call = {}) : m_call(std::move(call)) {}
    ~SecureKeyboardEntry() { disappear(); }
    SecureKeyboardEntry(const SecureKeyboardEntry &) = delete;
    SecureKeyboardEntry &operator=(const SecureKeyboardEntry &) = delete;

    // The wanted state: active and its window the key window.
    void update(bool active, bool keyWindow);
    void disappear();
    bool on() const { return m_on; }

private:
    Call m_call;
    bool m_on = false;
};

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
};

} // namespace tovra
