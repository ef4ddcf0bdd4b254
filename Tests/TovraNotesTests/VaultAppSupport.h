// An encrypted library for the app's tests: a vault folder with held keys (no key stretching)
// and a store over it, or a copy of the vault fixture kept with the vault's tests.
#pragma once

#include "TovraCrypto/Primitives.h"
#include "TovraCrypto/VaultKeyManager.h"
#include "TovraVault/VaultDirectory.h"
#include "TovraVault/VaultStore.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>

#include <memory>

namespace tovra::test {

struct HeldVaultFolder {
    QTemporaryDir dir;
    VaultKeyManager::Held held = VaultKeyManager::createHeld(CryptoProvider::randomBytes(32), QUuid::createUuid());
    std::shared_ptr<VaultStore> store;
    std::shared_ptr<QSettings> defaults;

    HeldVaultFolder()
    {
        const VaultDirectory directory(dir.path() + QStringLiteral("/vault"));
        QDir().mkpath(directory.root());
        directory.write(held.manifest.encoded(), directory.manifest());
        store = std::make_shared<VaultStore>(directory, held.keys, held.manifest);
        defaults = std::make_shared<QSettings>(dir.path() + QStringLiteral("/defaults.ini"), QSettings::IniFormat);
    }
};

// The vault fixture's folder, its passphrase and its recovery key.
struct VaultFixture {
    static QString source()
    {
        return QDir::cleanPath(QStringLiteral(TOVRA_TEST_DATA_DIR "/../../TovraVaultTests/Data/vault-fixture"));
    }
    static QString passphrase() { return QStringLiteral("fixture passphrase, not a secret"); }
    static QJsonObject expected()
    {
        QFile file(source() + QStringLiteral(".json"));
        file.open(QIODevice::ReadOnly);
        return QJsonDocument::fromJson(file.readAll()).object();
    }
    static QString recoveryKey() { return expected().value(QStringLiteral("recoveryKey")).toString(); }
    // Copies the fixture to `target` (a data folder's "vault").
    static bool copyTo(const QString &target)
    {
        QDirIterator it(source(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString from = it.next();
            const QString to = target + from.mid(source().size());
            QDir().mkpath(QFileInfo(to).absolutePath());
            if (!QFile::copy(from, to))
                return false;
            QFile::setPermissions(to, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        }
        return true;
    }
};

} // namespace tovra::test
