#include "TovraSecurityMode/DeviceCheck.h"

#include "TovraSecurityMode/AttemptLimiter.h"
#include "TovraSecurityMode/CredentialGenerator.h"
#include "TovraSecurityMode/CredentialPolicy.h"
#include "TovraSecurityMode/DeviceBinding.h"
#include "TovraSecurityMode/ModeFailure.h"
#include "TovraSecurityMode/HRSMKeyManager.h"
#include "TovraSecurityMode/KeychainSecretStore.h"
#include "TovraSecurityMode/SecureCredential.h"
#include "TovraSecurityMode/SecurityModeError.h"
#include "TovraSecurityMode/VaultEnvelope.h"

#include "TovraCrypto/HashToCurve.h"
#include "TovraCrypto/Zeroize.h"
#include "TovraPlatform/PrivateScratch.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QUuid>

#include <algorithm>
#include <exception>
#include <thread>

#include <time.h>

namespace tovra::HRSMDeviceCheck {

namespace {

const QString bindingPrefix = QStringLiteral("binding.");

QString displayName(const QString &account)
{
    return account.startsWith(bindingPrefix) ? QStringLiteral("device key") : account;
}

QString word(const UnlockOutcome &outcome)
{
    switch (outcome.kind) {
    case UnlockOutcome::Kind::privateSession: return QStringLiteral("opened the private vault");
    case UnlockOutcome::Kind::decoySession: return QStringLiteral("opened the other vault");
    case UnlockOutcome::Kind::rejected: return QStringLiteral("refused");
    case UnlockOutcome::Kind::unavailable: return QStringLiteral("unavailable");
    }
    return {};
}

QString describeError(const std::exception &e) { return QString::fromUtf8(e.what()); }

// Empties the store: device keys through the binding store first, so a TPM key's storage key
// is evicted with its record, then everything else. When a device key can't go now the store
// is left as it is, and what stays shows in the report's last line.
void clear(SecretStoreInventory &store, DeviceBindingStore &bindings)
{
    bool keysGone = true;
    try {
        for (const SecretItemInfo &item : store.inventory())
            if (item.account.startsWith(bindingPrefix))
                keysGone = quietly([&] { bindings.destroy(item.account.mid(bindingPrefix.size())); }) && keysGone;
    } catch (...) {
        rethrowUnlessModeFailure();
        keysGone = false;
    }
    // A storage key still noted would be forgotten with the note.
    if (auto *tpm = dynamic_cast<TpmBindingStore *>(&bindings))
        keysGone = quietly([&] { keysGone = tpm->reclaim() == 0 && keysGone; }) && keysGone;
    if (!keysGone)
        return;
    try {
        store.removeAll();
    } catch (...) {
        rethrowUnlessModeFailure();
    }
}

struct Stopped {
    QString reason;
};

double rawMillis()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

QString firstLine(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readLine()).trimmed();
}

QString osVersion()
{
    QFile file(QStringLiteral("/etc/os-release"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString name, version;
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        const auto value = [&](const QString &key) {
            return line.mid(key.size() + 1).remove(QLatin1Char('"'));
        };
        if (line.startsWith(QLatin1String("NAME=")))
            name = value(QStringLiteral("NAME"));
        else if (line.startsWith(QLatin1String("VERSION_ID=")))
            version = value(QStringLiteral("VERSION_ID"));
    }
    return version.isEmpty() ? name : name + QLatin1Char(' ') + version;
}

} // namespace

QString stamp(const std::optional<QDateTime> &date)
{
    if (!date || !date->isValid())
        return QStringLiteral("\u2014");
    return date->toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

QStringList describe(const QList<SecretItemInfo> &items)
{
    QStringList out{QStringLiteral("  %1 items").arg(items.size())};
    for (const SecretItemInfo &i : items)
        out.append(QStringLiteral("  %1: %2 bytes, created %3, modified %4")
                       .arg(displayName(i.account))
                       .arg(i.size)
                       .arg(stamp(i.created), stamp(i.modified)));
    return out;
}

Change changes(const QList<SecretItemInfo> &before, const QList<SecretItemInfo> &after)
{
    Change c;
    c.lines.append(QStringLiteral("  items %1 \u2192 %2").arg(before.size()).arg(after.size()));
    c.summary.append(QStringLiteral("count %1\u2192%2").arg(before.size()).arg(after.size()));
    QHash<QString, SecretItemInfo> earlier;
    for (const SecretItemInfo &i : before)
        earlier.insert(i.account, i);
    QSet<QString> later;
    for (const SecretItemInfo &i : after) {
        later.insert(i.account);
        const QString name = displayName(i.account);
        const auto it = earlier.constFind(i.account);
        if (it == earlier.constEnd()) {
            c.lines.append(QStringLiteral("  %1: new").arg(name));
            c.summary.append(name + QStringLiteral(" new"));
            continue;
        }
        const QString created = it->created == i.created ? QStringLiteral("kept") : QStringLiteral("changed");
        const QString modified = it->modified == i.modified ? QStringLiteral("same") : QStringLiteral("moved");
        const QString size = it->size == i.size ? QStringLiteral("same size")
                                                : QStringLiteral("size %1 \u2192 %2").arg(it->size).arg(i.size);
        c.lines.append(QStringLiteral("  %1: created %2, modified %3, %4").arg(name, created, modified, size));
        c.summary.append(QStringLiteral("%1 %2 %3 %4")
                             .arg(name, created, modified,
                                  it->size == i.size ? QStringLiteral("true") : QStringLiteral("false")));
    }
    for (const SecretItemInfo &i : before) {
        if (!later.contains(i.account)) {
            c.lines.append(QStringLiteral("  %1: gone").arg(displayName(i.account)));
            c.summary.append(displayName(i.account) + QStringLiteral(" gone"));
        }
    }
    std::sort(c.summary.begin(), c.summary.end());
    return c;
}

QHash<QString, QByteArray> deviceKeyBlobs(SecretStore &store, const QList<SecretItemInfo> &items)
{
    QHash<QString, QByteArray> out;
    for (const SecretItemInfo &i : items)
        if (i.account.startsWith(bindingPrefix))
            if (const std::optional<QByteArray> bytes = store.read(i.account))
                out.insert(i.account, *bytes);
    return out;
}

QHash<QString, QByteArray> publicKeys(DeviceBindingStore &bindings, const QList<SecretItemInfo> &items)
{
    QHash<QString, QByteArray> out;
    for (const SecretItemInfo &i : items) {
        if (!i.account.startsWith(bindingPrefix))
            continue;
        try {
            if (const auto key = bindings.load(i.account.mid(bindingPrefix.size())))
                out.insert(i.account, key->publicKey().x963Representation());
        } catch (...) {
            rethrowUnlessModeFailure();
        }
    }
    return out;
}

bool oldBlobWorks(const QByteArray &blob, const DeviceBindingStore &bindings)
{
    try {
        const auto peer = SoftwareBindingStore::throwaway();
        const auto *tpm = dynamic_cast<const TpmBindingStore *>(&bindings);
        const auto rebuilt = tpm ? tpm->rebuild(blob) : SoftwareBindingStore::fromRaw(blob);
        QByteArray secret = rebuilt->sharedSecret(peer->publicKey());
        zeroize(secret);
        return true;
    } catch (...) {
        rethrowUnlessModeFailure();
        return false;
    }
}

std::pair<double, double> medianAndNinety(QList<double> samples)
{
    std::sort(samples.begin(), samples.end());
    const qsizetype n = samples.size();
    const qsizetype ninety = std::min(n - 1, qsizetype(std::floor(0.9 * double(n))));
    return {samples[n / 2], samples[ninety]};
}

QString agreementLine(const DeviceBindingStore &bindings, int count)
{
    const int n = std::max(count, 1);
    try {
        const auto *tpm = dynamic_cast<const TpmBindingStore *>(&bindings);
        const auto key = tpm ? tpm->throwaway() : SoftwareBindingStore::throwaway();
        const QByteArray tag(VaultEnvelope::pointTag.data(), qsizetype(VaultEnvelope::pointTag.size()));
        QList<double> samples;
        for (int i = 0; i < n; ++i) {
            const P256PublicKey point = P256HashToCurve::hash(CryptoProvider::randomBytes(48), tag);
            const double start = rawMillis();
            QByteArray secret = key->sharedSecret(point);
            const double end = rawMillis();
            zeroize(secret);
            samples.append(end - start);
        }
        const auto [median, ninety] = medianAndNinety(samples);
        return QString::asprintf("%s agreement: median %.2f ms, 90%% under %.2f ms (%d in a row)",
                                 bindings.isHardwareBacked() ? "TPM" : "software key", median, ninety, n);
    } catch (const std::exception &e) {
        return QStringLiteral("Agreement time: not measured (%1)").arg(describeError(e));
    }
}

QString deviceLine(bool hardware, const QString &model, const QString &system)
{
    QStringList computer{model, system};
    computer.removeAll(QString());
    const QString keys = hardware ? QStringLiteral("TPM keys (they can't be copied off this computer; programs running "
                                                   "as you can use them while the keyring is unlocked)")
                                  : QStringLiteral("software keys in the keyring (no TPM this user may open here; "
                                                   "whoever has the disk and the keyring's password, or any program "
                                                   "running as you, can copy them)");
    return computer.isEmpty() ? keys : computer.join(QStringLiteral(", ")) + QStringLiteral(": ") + keys;
}

QString deviceLine(bool hardware)
{
    return deviceLine(hardware, firstLine(QStringLiteral("/sys/class/dmi/id/product_name")), osVersion());
}

Report runOnThisDevice(int agreements)
{
    return runOnThisDevice(std::make_shared<KeychainSecretStore>(QString::fromLatin1(service)), agreements);
}

Report runOnThisDevice(const std::shared_ptr<SecretStoreInventory> &store, int agreements)
{
    const QString scratch = PrivateScratch::processFolder();
    if (scratch.isEmpty())
        return Report{{deviceLine(false), QStringLiteral("Couldn't make a private scratch folder: nothing was checked.")}, false};
    const QString folder = scratch + QStringLiteral("/TovraNotes-HRSMCheck-")
                           + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    std::shared_ptr<DeviceBindingStore> bindings;
    try {
        bindings = DeviceBinding::platformDefault(store);
        // The check names the store it ran on: the TPM's when there is one now.
        if (const auto platform = std::dynamic_pointer_cast<PlatformBindingStore>(bindings))
            bindings = platform->current();
    } catch (const SecurityModeError &) {
        return Report{{deviceLine(false), QStringLiteral("No keyring answered: nothing was checked.")}, false};
    }
    return run(store, bindings, folder, agreements, HRSMProfile::current, std::chrono::milliseconds(1100),
               std::make_shared<SystemLimiterClock>());
}

Report run(const std::shared_ptr<SecretStoreInventory> &store, const std::shared_ptr<DeviceBindingStore> &bindings,
           const QString &folder, int agreements, const Argon2Parameters &profile, std::chrono::milliseconds pause,
           const std::shared_ptr<const LimiterClock> &clock, const std::shared_ptr<const KeyDerivation> &kdf)
{
    Report report;
    report.lines.append(deviceLine(bindings->isHardwareBacked()));
    clear(*store, *bindings);
    QDir(folder).removeRecursively();

    auto limiter = std::make_shared<AttemptLimiter>(store, std::make_shared<SystemLimiterClock>(), AttemptLimiter::account(),
                                                    AttemptLimiter::Schedule::failuresSinceSuccess());
    HRSMKeyManager manager(folder, bindings, limiter, kdf ? kdf : std::make_shared<LibsodiumKeyDerivation>(), profile);

    const auto wait = [&] { std::this_thread::sleep_for(pause); };
    const auto unlockWith = [&](const QString &text) {
        UnlockOutcome outcome;
        {
            SecureCredential credential(text, CredentialKind::numeric);
            outcome = manager.unlock(credential);
        }
        manager.lockAndEvictKeys();
        return outcome;
    };
    const auto inventory = [&] {
        try {
            return store->inventory();
        } catch (const std::exception &e) {
            throw Stopped{describeError(e)};
        }
    };

    bool reached = false;
    UnlockOutcome o1, o2, o3, o4;
    try {
        QString primary, second;
        try {
            primary = CredentialGenerator::random(CredentialKind::numeric);
            second = CredentialGenerator::random(CredentialKind::numeric, primary);
        } catch (const std::exception &e) {
            throw Stopped{describeError(e)};
        }
        try {
            SecureCredential p(primary, CredentialKind::numeric), s(second, CredentialKind::numeric);
            (void)manager.provisionVaults(p, s, true);
        } catch (const std::exception &e) {
            throw Stopped{describeError(e)};
        }
        const QList<SecretItemInfo> i0 = inventory();
        report.lines.append(QStringLiteral("Throwaway setup (armed for destruction), keyring service ") + QLatin1String(service)
                            + QStringLiteral(":"));
        report.lines.append(describe(i0));

        // Waits, unlocks, lists the store and writes the step's lines.
        const auto unlockStep = [&](const char *heading, const QString &credential,
                                    const QList<SecretItemInfo> &before, UnlockOutcome &outcome) {
            wait();
            outcome = unlockWith(credential);
            const QList<SecretItemInfo> after = inventory();
            const Change change = changes(before, after);
            report.lines.append(QString::fromLatin1(heading) + word(outcome));
            report.lines.append(change.lines);
            return std::make_pair(after, change);
        };
        const auto [i1, c1] = unlockStep("First unlock after setup (private credential): ", primary, i0, o1);
        const auto [i2, c2] = unlockStep("Ordinary unlock (private credential): ", primary, i1, o2);

        QHash<QString, QByteArray> blobs;
        try {
            blobs = deviceKeyBlobs(*store, i0);
        } catch (const std::exception &e) {
            throw Stopped{describeError(e)};
        }
        const QHash<QString, QByteArray> k0 = publicKeys(*bindings, i0);

        const auto [i3, c3] = unlockStep("Destroying unlock (second credential): ", second, i2, o3);
        report.lines.append(c2.summary == c3.summary
                                ? QStringLiteral("The two unlocks changed the same items and attributes: yes")
                                : QStringLiteral("The two unlocks changed the same items and attributes: NO (see above)"));

        const QHash<QString, QByteArray> k1 = publicKeys(*bindings, i3);
        QStringList renewed;
        for (auto it = k0.constBegin(); it != k0.constEnd(); ++it)
            if (k1.value(it.key()) != *it)
                renewed.append(it.key());
        std::sort(renewed.begin(), renewed.end());
        report.lines.append(QStringLiteral("Device keys renewed by the destruction: %1 of %2").arg(renewed.size()).arg(k0.size()));
        for (const QString &account : renewed)
            if (blobs.contains(account))
                report.lines.append(QStringLiteral("The renewed key's old blob still works on this device: ")
                                    + (oldBlobWorks(blobs.value(account), *bindings) ? QStringLiteral("yes")
                                                                                     : QStringLiteral("no")));
        for (QByteArray &blob : blobs)
            zeroize(blob);

        o4 = unlockWith(primary);
        report.lines.append(QStringLiteral("Private credential after the destruction: ") + word(o4));
        report.lines.append(agreementLine(*bindings, agreements));
        report.lines.append(QStringLiteral("boot_id reads: ") + (clock->bootID() ? QStringLiteral("yes") : QStringLiteral("no")));
        reached = true;
    } catch (const Stopped &stop) {
        report.lines.append(QStringLiteral("Stopped: ") + stop.reason);
    }

    manager.discardSetup();
    clear(*store, *bindings);
    QDir(folder).removeRecursively();
    qsizetype left = -1;
    try {
        left = store->inventory().size();
    } catch (...) {
        rethrowUnlessModeFailure();
    }
    const bool folderGone = !QFileInfo::exists(folder);
    report.lines.append(left == 0 && folderGone ? QStringLiteral("Removed afterwards: everything")
                                                : QStringLiteral("Removed afterwards: NOT everything (%1 items)").arg(left));
    using K = UnlockOutcome::Kind;
    report.completed = reached && o1.kind == K::privateSession && o2.kind == K::privateSession
                       && o3.kind == K::decoySession && o4.kind == K::rejected && left == 0 && folderGone;
    return report;
}

} // namespace tovra::HRSMDeviceCheck
