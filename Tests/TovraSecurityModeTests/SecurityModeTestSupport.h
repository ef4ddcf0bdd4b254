// Fixtures of the high-risk mode tests: a clock the test moves, a cheap key derivation that
// counts its calls, and a secret store kept in files so that a killed child leaves its writes.
#pragma once

#include "TovraSecurityMode/AttemptLimiter.h"
#include "TovraSecurityMode/SecretStore.h"
#include "TovraSecurityMode/SecurityModeError.h"
#include "TovraSecurityMode/VaultEnvelope.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QSaveFile>

#include <atomic>
#include <functional>
#include <optional>

namespace tovra::test {

class FakeClock final : public LimiterClock {
public:
    double wall = 800000000;
    double mono = 1000;
    std::optional<QString> boot = QStringLiteral("boot-1");

    double now() const override { return wall; }
    std::optional<QString> bootID() const override { return boot; }
    double monotonic() const override { return mono; }
    void advance(double seconds)
    {
        wall += seconds;
        mono += seconds;
    }
};

// SHA-256 over the secret, salt and parameters: the same inputs give the same key, at no cost.
class CheapKeyDerivation final : public KeyDerivation {
public:
    mutable std::atomic<int> calls{0};
    SymmetricKey argon2id(const QByteArray &secret, const QByteArray &salt,
                          const Argon2Parameters &parameters) const override
    {
        parameters.validate();
        ++calls;
        return SymmetricKey(CryptoProvider::sha256(secret + salt + VaultEnvelope::bigEndian(parameters.memoryKiB)
                                                   + VaultEnvelope::bigEndian(parameters.iterations)));
    }
};

// One file per account, replaced atomically.
class FileSecretStore final : public SecretStore {
public:
    explicit FileSecretStore(const QString &folder) : m_folder(folder) { QDir().mkpath(folder); }
    std::optional<QByteArray> read(const QString &account) override
    {
        QFile file(path(account));
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return file.readAll();
    }
    void write(const QByteArray &data, const QString &account) override
    {
        QSaveFile file(path(account));
        if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
            throw SecurityModeError::keychain(-1);
    }
    void remove(const QString &account) override { QFile::remove(path(account)); }

private:
    QString path(const QString &account) const { return m_folder + QLatin1Char('/') + account; }
    QString m_folder;
};

// A store whose every call fails, as a keyring without its service does.
class BrokenSecretStore final : public SecretStoreInventory {
public:
    std::optional<QByteArray> read(const QString &) override { throw fail(); }
    void write(const QByteArray &, const QString &) override { throw fail(); }
    void remove(const QString &) override { throw fail(); }
    QList<SecretItemInfo> inventory() override { throw fail(); }
    void removeAll() override { throw fail(); }

private:
    static SecurityModeError fail() { return SecurityModeError::keychain(SecurityModeError::noSecretService); }
};

template <typename E>
std::optional<E> thrown(const std::function<void()> &call)
{
    try {
        call();
    } catch (const E &e) {
        return e;
    }
    return std::nullopt;
}

} // namespace tovra::test
