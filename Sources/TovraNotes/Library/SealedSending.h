// One "Send Encrypted…" flow for one note: the people it goes to (at most 20), the PIN, sealing
// one file per person to that person's devices only, handing the files over one person at a
// time and the stage and failure line the send sheet shows. Nothing leaves before the user
// delivers it: files wait in the outbox, and every file a failed or stopped step made goes at
// once. Tells `changed` only on a real change. Main thread; the sealing itself runs on the
// shared pool.
#pragma once

#include <QtCore/QFuture>
#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUuid>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tovra {

class AccountService;
class AppModel;
class SealedPerson;
struct PickedContact;
struct SealedRecipient;
struct SealedRun;

class SealedSending : public QObject {
    Q_OBJECT
public:
    static constexpr int maxPeople = 20;
    // A delivered file stays this long in the outbox.
    static constexpr double keepDelivered = 120;

    struct Stage {
        enum class Kind { composing, sealing, delivering, sent };
        Kind kind = Kind::composing;
        QUuid person; // delivering
        static Stage delivering(const QUuid &person) { return {Kind::delivering, person}; }
        friend bool operator==(const Stage &, const Stage &) = default;
    };

    // How one file left: not at all; copied out by the user (its outbox copy goes after 120 s);
    // handed to a program that reads it later (it stays until the outbox is emptied).
    enum class Delivery { notSent, sent, handedOver };
    using Deliver = std::function<QFuture<Delivery>(SealedPerson &person, const QString &file)>;

    // Where the files wait and the clock their delayed removal runs on.
    struct Outbox {
        QString folder;
        std::function<double()> clock;
        int pollMs = 5000;
    };

    SealedSending(QString noteID, QString title, QObject *parent = nullptr);
    ~SealedSending() override;

    const QUuid &id() const { return m_id; }
    const QString &noteID() const { return m_noteID; }
    const QString &title() const { return m_title; }
    const std::vector<SealedPerson *> &people() const { return m_people; }
    const QString &typed() const { return m_typed; }
    void setTyped(const QString &typed);
    const QString &pin() const { return m_pin; }
    // Keeps the ASCII digits only, at most 8.
    void setPIN(const QString &pin);
    bool showsPIN() const { return m_showsPIN; }
    void setShowsPIN(bool shows);
    const Stage &stage() const { return m_stage; }
    const std::optional<QString> &failure() const { return m_failure; }
    void setFailure(std::optional<QString> failure);
    const QSet<QUuid> &sentTo() const { return m_sentTo; }
    const std::vector<QUuid> &round() const { return m_round; }
    const QStringList &waiting() const { return m_waiting; }
    bool stopped() const { return m_stopped; }
    // The delivery under way: how to stop it (it then answers notSent).
    void setSharing(std::function<void()> stop) { m_stopSharing = std::move(stop); }
    bool sharing() const { return bool(m_stopSharing); }
    const Outbox &outbox() const { return m_outbox; }
    void setOutbox(Outbox outbox) { m_outbox = std::move(outbox); }

    // Found with a key, and not delivered to yet.
    std::vector<SealedPerson *> going() const;
    bool canAdd() const;
    bool canSend() const;
    QString sendTitle() const;
    QString pinFooter() const;
    std::optional<QString> deliveryLine() const;

    // The address trimmed; none when it can't be added (full, empty, or there already).
    SealedPerson *add(const QString &address, const std::optional<PickedContact> &contact);
    // Adds `typed` when it looks like an address, and empties it then.
    SealedPerson *addTyped();
    // Only while composing.
    void remove(SealedPerson *person);

    // Seals for everyone going and hands the files over in turn; nothing unless canSend.
    QFuture<void> send(AppModel &model, AccountService &account, Deliver deliver);
    // Stops the flow: the delivery under way answers notSent, waiting files go.
    virtual void discard();

    // One file per recipient in `outbox`, in their order; every file written goes when one fails.
    static QFuture<QStringList> seal(const QString &noteID, const std::vector<SealedRecipient> &recipients,
                                     const QString &pin, AppModel &model, AccountService &account,
                                     const QString &outbox);
    static QString message(const std::exception_ptr &error);
    static QString trimmed(const QString &address);
    static bool looksLikeEmail(const QString &text);
    // The address as people are told apart: the plain form, else the trimmed text.
    static QString addressKey(const QString &address);

    static inline const QString keyUnavailableText = QStringLiteral(
        "This computer can't keep a key for sealed notes: TovraNotes needs the desktop's keyring, unlocked and "
        "answering.");

signals:
    void changed();

private:
    void setStage(Stage stage);
    void deliverFrom(std::size_t index, std::shared_ptr<SealedRun> run);
    void finishRound(std::shared_ptr<SealedRun> run);
    void removeNow(const QString &file) const;
    void tell() { emit changed(); }

    QUuid m_id = QUuid::createUuid();
    QString m_noteID;
    QString m_title;
    std::vector<SealedPerson *> m_people; // children of the flow
    QString m_typed;
    QString m_pin;
    bool m_showsPIN = false;
    Stage m_stage;
    std::optional<QString> m_failure;
    QSet<QUuid> m_sentTo;
    std::vector<QUuid> m_round;
    QStringList m_waiting;
    bool m_stopped = false;
    std::function<void()> m_stopSharing;
    Outbox m_outbox;
};

} // namespace tovra
