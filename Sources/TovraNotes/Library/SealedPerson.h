// One person a sealed note is being sent to: the address, the contact it came from, the last
// look-up of their devices and every line the send sheet shows about them (status, devices,
// warnings about a changed list, first use, held devices). The lines are worked out on each
// read, so a view that reads them follows `lookup`, `lookingUp` and `confirmedChange`. Setting
// a value it already holds tells nobody. Main thread.
#pragma once

#include "TovraNotes/Services/SealedLookups.h"

#include <QtCore/QFuture>
#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <QtCore/QUuid>

#include <functional>
#include <optional>

namespace tovra {

class AccountService;

// A person chosen from an address book.
struct PickedContact {
    QString name;
    QString email;
    QStringList phones;
    friend bool operator==(const PickedContact &, const PickedContact &) = default;
};

class SealedPerson : public QObject {
    Q_OBJECT
public:
    SealedPerson(QString email, std::optional<PickedContact> contact, QObject *parent = nullptr);

    const QUuid &id() const { return m_id; }
    const QString &email() const { return m_email; }
    const std::optional<PickedContact> &contact() const { return m_contact; }
    bool confirmedChange() const { return m_confirmedChange; }
    void setConfirmedChange(bool confirmed);
    const std::optional<SealedLookup> &lookup() const { return m_lookup; }
    void setLookup(std::optional<SealedLookup> lookup);
    bool lookingUp() const { return m_lookingUp; }
    bool sendsByMail() const { return m_sendsByMail; }
    void setSendsByMail(bool byMail);

    // The found recipient; none before a look-up, for no account and for a failed one.
    const SealedRecipient *recipient() const;
    QString title() const;
    QString firstName() const;
    std::optional<QString> phone() const;
    bool needsConfirming() const;

    // Looks the person up; a second call while one runs does nothing. A confirmation lasts only
    // while the keys, the change and the held-back flag stay as they were.
    QFuture<void> lookUp(AccountService &account, bool refresh);
    using LookUp = std::function<QFuture<SealedLookup>(const QString &email, bool refresh)>;
    QFuture<void> lookUp(const LookUp &ask, bool refresh);

    QString status(bool sent) const;
    std::optional<QString> lookupLine() const;
    QStringList deviceLines() const;
    std::optional<QString> changeWarning() const;
    std::optional<QString> heldBackWarning() const;
    std::optional<QString> firstUseLine() const;
    QStringList holdAndFreshness() const;

    // "1 device", else "<n> devices".
    static QString deviceCount(qsizetype count);

signals:
    void changed();

private:
    void setLookingUp(bool on);

    QUuid m_id = QUuid::createUuid();
    QString m_email;
    std::optional<PickedContact> m_contact;
    bool m_confirmedChange = false;
    std::optional<SealedLookup> m_lookup;
    bool m_lookingUp = false;
    bool m_sendsByMail = false;
};

} // namespace tovra
