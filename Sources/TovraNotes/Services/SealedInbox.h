// Sealed notes arriving: the process-wide inbox of sealed-note files waiting to be opened
// (oldest first, repeats within 2 s dropped), the receipt of one file (reading it, finding
// this computer's identity, the PIN, opening, checking the sender and adding the note) and
// the opened note with the texts shown about it.
// Main thread only; the slow steps run on the shared pool.
#pragma once

#include "TovraAuth/Sealing/SealingDirectory.h"
#include "TovraCore/DocNode.h"
#include "TovraFoundation/Clock.h"
#include "TovraSeal/SealedFile.h"

#include <QtCore/QFuture>
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtCore/QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace tovra {

struct SealingDevice;

class SealedInbox : public QObject {
    Q_OBJECT
public:
    static constexpr double repeatWindow = 2; // seconds

    explicit SealedInbox(Clock clock = &Instant::now, QObject *parent = nullptr);
    static SealedInbox &shared();

    // Paths of files waiting, oldest first.
    const QStringList &pending() const { return m_pending; }
    // Queues the local `.tovraseal` files not already waiting or queued in the last 2 s;
    // anything else is ignored. Emits arrived() when something was queued.
    void receive(const QList<QUrl> &urls);
    // Removes and returns the oldest file; empty when none waits.
    QString take();

signals:
    void pendingChanged();
    // Something was queued: the application comes to the front.
    void arrived();

private:
    Clock m_clock;
    QStringList m_pending;
    QHash<QString, Instant> m_arrived; // not observed
};

// Who the account service says sent a received note.
struct SealedSenderLookup {
    enum class Kind { found, notFound, unavailable, refused };
    Kind kind = Kind::unavailable;
    QString email; // found
    QString name;
    std::vector<PublishedSealingKey> published;
    bool replaced = false;
    std::vector<SealingDirectory::SenderNotice> notices;

    // The published keys as sealing keys; empty unless found.
    std::vector<SealingPublicKey> keys() const;
    friend bool operator==(const SealedSenderLookup &, const SealedSenderLookup &) = default;
};

// An opened note ready to be added, with what the receive sheet shows about it.
struct SealedArrival {
    SealedFile::Opened opened;
    SealedFile::Opened::Verification verification = SealedFile::Opened::Verification::unchecked;
    DocNode document;
    QString senderName;
    QString senderEmail;
    bool senderFound = true;
    bool senderListReplaced = false;
    std::vector<SealingDirectory::SenderNotice> senderNotices;

    // The text on one line, cut to 280 characters with "…" when cut.
    QString preview() const;
    // Pictures and files the document refers to, without ink chunks.
    int attachments() const;
    QString senderTitle() const;
    QString senderDetail() const;
};

class SealedReceipt : public QObject {
    Q_OBJECT
public:
    enum class StageKind { unreadable, refused, added, reading, notForThisMac, unavailable, pin, opening, opened, adding };
    struct Stage {
        StageKind kind = StageKind::reading;
        QString value; // unreadable, refused, unavailable (when not the keyring's): the message; added: the note's id
        friend bool operator==(const Stage &, const Stage &) = default;
    };

    // Looks up the sender's address and key id; the account service's sealedSender.
    using SenderLookup = std::function<QFuture<SealedSenderLookup>(const QString &email, const QString &keyID)>;
    // Adds the arrival to the library; the new note's id.
    using Adder = std::function<QFuture<QString>(const SealedArrival &arrival)>;

    explicit SealedReceipt(QString path, QObject *parent = nullptr);
    ~SealedReceipt() override;

    const QUuid &id() const { return m_id; }
    const QString &path() const { return m_path; }
    QString fileName() const;
    const Stage &stage() const { return m_stage; }
    const QString &pin() const { return m_pin; }
    const std::optional<QString> &pinMessage() const { return m_pinMessage; }
    const std::optional<SealedArrival> &arrival() const { return m_arrival; }
    const std::optional<QString> &failure() const { return m_failure; }

    // Reads the file and finds this computer's identity; only while reading, once.
    QFuture<void> start(std::shared_ptr<const SealingDevice> device);
    // Appends the typed text's ASCII digits (at most 8 kept); only at the PIN.
    void typeDigits(const QString &text);
    void deleteBackward();
    // One PIN attempt; only at the PIN with a well-formed PIN.
    QFuture<void> open(std::shared_ptr<const SealingDevice> device, SenderLookup sender);
    // Adds the opened note; only when opened.
    QFuture<void> add(Adder adder);

    static QString waitMessage(double seconds);
    static QString filtered(const QString &pin);

    static inline const QString newerFormatText =
        QStringLiteral("This note was sealed by a newer version of TovraNotes. Update TovraNotes to open it.");
    static inline const QString unreadableText = QStringLiteral(
        "This isn't a sealed note this version of TovraNotes can open. It may be damaged, or from a newer version.");
    static inline const QString incorrectPINText = QStringLiteral("Incorrect PIN, or the file was changed");
    static inline const QString keyOutOfReachText = QStringLiteral(
        "Couldn't reach this computer's TPM just now, so the PIN wasn't counted: try again in a moment.");
    static inline const QString tpmOutOfReachText = QStringLiteral(
        "Couldn't reach this computer's TPM just now. Close this and open the note again in a moment.");
    static inline const QString damagedText =
        QStringLiteral("This note is damaged, or was changed after it was sealed. Ask for it to be sent again.");
    static inline const QString senderRefusedText = QStringLiteral(
        "This note names its sender with an address TovraNotes refuses (an invisible character, or one that only "
        "looks like a letter), so it wasn't opened. It may be forged.");
    static inline const QString forgedText = QStringLiteral(
        "This note's sender check doesn't match the account it names, so it wasn't opened. It may be forged or "
        "changed, or sent from a device that has since left that account.");
    static inline const QString unusableDocumentText = QStringLiteral(
        "This note was made with a newer version of TovraNotes, or is damaged. Update TovraNotes to open it.");
    static inline const QString addFailedText = QStringLiteral("The note couldn't be added. Nothing was changed.");

signals:
    void stageChanged();
    void pinChanged();
    void pinMessageChanged();
    void arrivalChanged();
    void failureChanged();

private:
    void setStage(Stage stage);
    void setPin(const QString &pin);
    void setPinMessage(std::optional<QString> message);
    void setFailure(std::optional<QString> failure);
    // Called from a handler: what failed is the exception being handled.
    void openingFailed();
    void opened(SealedFile::Opened opened, const SealedSenderLookup &sender);

    QUuid m_id = QUuid::createUuid();
    QString m_path;
    Stage m_stage;
    QString m_pin;
    std::optional<QString> m_pinMessage;
    std::optional<SealedArrival> m_arrival;
    std::optional<QString> m_failure;
    std::shared_ptr<const SealedFile> m_file;
    std::optional<SealingIdentity> m_identity;
    bool m_started = false;
};

} // namespace tovra
