// A data folder holding the high-risk mode for the app's tests: both libraries as held vaults
// under "hrsm" (with a note each), the keys file over software binding keys in a memory
// secret store, a cheap key derivation and a clock the test moves.
#pragma once

#include "TestSupport.h"
#include "../TovraSecurityModeTests/SecurityModeTestSupport.h"

#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Library/HighRiskLaunch.h"
#include "TovraNotes/Library/HighRiskMode.h"
#include "TovraNotes/Shell/Launch.h"
#include "TovraSecurityMode/DeviceBinding.h"
#include "TovraSecurityMode/HRSMKeyManager.h"
#include "TovraSecurityMode/SecureCredential.h"
#include "TovraStore/NoteStore.h"
#include "TovraVault/HeldVault.h"

#include <atomic>

#include <QtCore/QCoreApplication>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>

namespace tovra::test {

inline const QString privatePin = QStringLiteral("397150284613");
inline const QString decoyPin = QStringLiteral("850261937402");
inline const QString wrongPin = QStringLiteral("618204739552");

class HighRiskFolder {
public:
    QTemporaryDir temp;
    QString data = temp.path() + QStringLiteral("/data");
    std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<CheapKeyDerivation> kdf = std::make_shared<CheapKeyDerivation>();
    std::shared_ptr<DeviceBindingStore> bindings = std::make_shared<SoftwareBindingStore>(secrets);
    QUuid privateWorkspace;
    QUuid decoyWorkspace;

    HighRiskFolder() { QDir().mkpath(data); }

    HighRiskLaunch::Environment environment() const
    {
        HighRiskLaunch::Environment e;
        e.bindings = bindings;
        e.secrets = secrets;
        e.kdf = kdf;
        e.clock = clock;
        e.pinsFile = temp.path() + QStringLiteral("/hrsm.ini");
        e.makeModel = [](std::unique_ptr<NoteStore> store) { return Launch::makeModel(std::move(store), true); };
        return e;
    }

    // Provisions the keys in `folder` (the mode's or the setup's) and makes both libraries there.
    void setUp(bool armed, const QString &folderName = QStringLiteral("hrsm"),
               CredentialKind kind = CredentialKind::numeric)
    {
        const QString folder = data + QLatin1Char('/') + folderName;
        auto manager = HighRiskLaunch::keyManager(folder, bindings, environment());
        SecureCredential p(privatePin, CredentialKind::numeric), d(decoyPin, CredentialKind::numeric);
        const ProvisionedVaults vaults = manager->provisionVaults(p, d, armed);
        privateWorkspace = *HeldVault::workspace(vaults.privateWorkspaceID);
        decoyWorkspace = *HeldVault::workspace(vaults.decoyWorkspaceID);
        HeldVault::create(folder, privateWorkspace, vaults.privateRootKey.rawBytes(), [](NoteStore &store) {
            store.notes().createNote(std::nullopt, QStringLiteral("Private plans")).waitForFinished();
        });
        HeldVault::create(folder, decoyWorkspace, vaults.decoyRootKey.rawBytes(), [](NoteStore &store) {
            store.notes().createNote(std::nullopt, QStringLiteral("Groceries")).waitForFinished();
        });
        HighRisk::writeConfig({1, kind}, folder);
        if (folderName == QStringLiteral("hrsm")) {
            // As a committed setup leaves it: the private library converted in place.
            const QString held = HeldVault::dataDirectory(folder, privateWorkspace);
            QDir().rename(held + QStringLiteral("/vault"), data + QStringLiteral("/vault"));
            QDir(held).removeRecursively();
        }
    }

    std::shared_ptr<HighRiskGate> gate() const { return HighRiskLaunch::resume(data, environment()).gate; }
};

// Software keys whose hardware, while `problem` is set, can't be used.
class UnusableBindings final : public DeviceBindingStore {
public:
    explicit UnusableBindings(std::shared_ptr<SecretStore> secrets) : m_keys(std::move(secrets)) {}
    std::optional<DeviceKeyProblem> problem;

    bool isHardwareBacked() const override { return true; }
    std::shared_ptr<DeviceBindingKey> create(const QString &label) override { return m_keys.create(label); }
    std::shared_ptr<DeviceBindingKey> load(const QString &label) override
    {
        if (problem)
            throw SecurityModeError::deviceKeyUnavailable(*problem);
        return m_keys.load(label);
    }
    std::shared_ptr<DeviceBindingKey> rewrite(const QString &label, bool renew) override
    {
        return m_keys.rewrite(label, renew);
    }
    void destroy(const QString &label) override { m_keys.destroy(label); }

private:
    SoftwareBindingStore m_keys;
};

// Sign-ins kept in memory, as a keyring's token vault keeps them.
class MemoryTokens final : public TokenVault {
public:
    std::map<QString, OAuthTokens> stored;
    // Calls made on the window thread, where a keyring that waits would freeze the window.
    std::atomic<int> onWindowThread{0};
    std::optional<OAuthTokens> tokens(const QString &id) override
    {
        asked();
        auto it = stored.find(id);
        return it == stored.end() ? std::nullopt : std::optional(it->second);
    }
    void store(const OAuthTokens &t, const QString &id) override
    {
        asked();
        stored.insert_or_assign(id, t);
    }
    bool replace(const OAuthTokens &t, const QString &id) override
    {
        return stored.count(id) && (stored[id] = t, true);
    }
    void remove(const QString &id) override
    {
        asked();
        stored.erase(id);
    }
    QStringList connectionIDs() override
    {
        QStringList ids;
        for (const auto &entry : stored)
            ids << entry.first;
        return ids;
    }

private:
    void asked() { onWindowThread += QThread::currentThread() == QCoreApplication::instance()->thread(); }
};

// The titles of the notes the model's library lists, after its first load.
inline QStringList titles(AppModel &model)
{
    await(model.load());
    QStringList out;
    for (const auto &item : model.noteList().items())
        out << item->title();
    return out;
}

} // namespace tovra::test
