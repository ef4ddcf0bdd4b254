// The TPM storage keys that a secret store's records may sit under, as one item of that store:
// each key is noted there before it becomes persistent and leaves the note once it is evicted.
// A key left by a crash between making it and storing its record, or by an eviction that
// failed, is found again and evicted by reclaim(); a key this note doesn't name is never
// touched, so another program's objects in the same handles stay. Serialised by the caller.
#pragma once

#include "TovraPlatform/Tpm.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

#include <functional>

namespace tovra {

class SecretStore;

class TpmStorageKeys {
public:
    struct Entry {
        TpmParent parent;
        // The account of the record that holds its keys.
        QString account;
    };

    TpmStorageKeys(SecretStore &secrets, QString account) : m_secrets(secrets), m_account(std::move(account)) {}

    // A storage key made for the record at the account, noted before it becomes persistent.
    TpmParent make(Tpm &tpm, const QString &recordAccount);
    // Evicts the storage key and drops its note. When the TPM fails it throws, and the key stays
    // noted (noted now if it wasn't) under the record's account, for reclaim() to find.
    void destroy(Tpm &tpm, const TpmParent &parent, const QString &recordAccount);
    // Notes the storage key under the record's account unless it is noted, for reclaim() to
    // evict once nothing holds it (a record dropped while the TPM can't be asked).
    void keep(const TpmParent &parent, const QString &recordAccount);
    // Writes the note again as it is (so a rewrite without a new key changes what one with does).
    void touch();
    // Evicts every noted key that held(entry) says no record holds any more. A key the TPM
    // can't be asked about now stays noted for the next time. The number of keys still noted.
    qsizetype reclaim(Tpm &tpm, const std::function<bool(const Entry &)> &held);

    QList<Entry> entries() const;

private:
    void save(const QList<Entry> &entries);

    SecretStore &m_secrets;
    const QString m_account;
};

} // namespace tovra
