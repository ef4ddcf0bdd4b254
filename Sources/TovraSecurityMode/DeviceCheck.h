// The device check: a throwaway rehearsal of the mode's key handling in a folder and a secret
// store of its own. It provisions two libraries armed for destruction, unlocks four times,
// destroys, cleans up and reports line by line what the store showed. Runs on the caller's thread.
#pragma once

#include "TovraSecurityMode/SecretStore.h"

#include "TovraCrypto/Primitives.h"

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QStringList>

#include <chrono>
#include <memory>
#include <optional>

namespace tovra {

class DeviceBindingStore;
class KeyDerivation;
class LimiterClock;

namespace HRSMDeviceCheck {

// The check's own keyring service: the application's reverse-domain prefix and a suffix of its
// own. Fixed, apart from every service the mode itself uses.
inline constexpr char service[] = "app.tovranotes.hrsm-device-check";

struct Report {
    QStringList lines;
    bool completed = false;
    QString text() const { return lines.join(QLatin1Char('\n')); }
};

struct Change {
    QStringList lines;
    QStringList summary; // sorted, to compare two unlocks
};

// On this machine: the keyring store of `service`, the platform's binding store over it, a fresh
// folder in the temporary directory and the mode's real cost. Without a keyring that answers,
// two lines and nothing made.
Report runOnThisDevice(int agreements);
// The same over another store.
Report runOnThisDevice(const std::shared_ptr<SecretStoreInventory> &store, int agreements);

Report run(const std::shared_ptr<SecretStoreInventory> &store, const std::shared_ptr<DeviceBindingStore> &bindings,
           const QString &folder, int agreements, const Argon2Parameters &profile, std::chrono::milliseconds pause,
           const std::shared_ptr<const LimiterClock> &clock, const std::shared_ptr<const KeyDerivation> &kdf = nullptr);

QStringList describe(const QList<SecretItemInfo> &items);
Change changes(const QList<SecretItemInfo> &before, const QList<SecretItemInfo> &after);
QHash<QString, QByteArray> deviceKeyBlobs(SecretStore &store, const QList<SecretItemInfo> &items);
QHash<QString, QByteArray> publicKeys(DeviceBindingStore &bindings, const QList<SecretItemInfo> &items);
bool oldBlobWorks(const QByteArray &blob, const DeviceBindingStore &bindings);
QString agreementLine(const DeviceBindingStore &bindings, int count);
QString deviceLine(bool hardware);
// The same from a model and a system name, either of which may be empty (then left out).
QString deviceLine(bool hardware, const QString &model, const QString &system);
QString stamp(const std::optional<QDateTime> &date);
// The median and the ninety-percent value of a sample list, as the timing line takes them.
std::pair<double, double> medianAndNinety(QList<double> samples);

} // namespace HRSMDeviceCheck

} // namespace tovra
