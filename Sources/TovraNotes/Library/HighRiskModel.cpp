/*
 * Turns the high-risk mode on and off as two chains of steps on the main thread, where each slow
 * step runs elsewhere and passes control on through whenFinished. Enable prepares keys and a
 * second library in the setup folder, quiets sync and jobs, encrypts the library and renames the
 * folder. TurnOff checks the private credential, sets a marker, decrypts and removes the mode.
 * Storage files and calendar sign-ins travel as sealed app values in the private library. Before
 * its commit a chain can be undone; after it, the next launch finishes what a stop leaves.
 */
#include "TovraNotes/Library/HighRiskModel.h"

#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Library/EncryptionHost.h"
#include "TovraNotes/Library/HighRiskGate.h"
#include "TovraNotes/Library/HighRiskLaunch.h"
#include "TovraNotes/Library/HighRiskMode.h"
#include "TovraNotes/Library/SealedTokenVault.h"
#include "TovraNotes/Library/VaultSession.h"
#include "TovraNotes/Support/PoolWork.h"
#include "TovraCrypto/Zeroize.h"
#include "TovraPlatform/Continuation.h"
#include "TovraPlatform/Log.h"
#include "TovraSecurityMode/DeviceBinding.h"
#include "TovraSecurityMode/HRSMKeyManager.h"
#include "TovraSecurityMode/SecureCredential.h"
#include "TovraSecurityMode/SecurityModeError.h"
#include "TovraStore/AppValues.h"
#include "TovraStore/NoteStore.h"
#include "TovraSync/RepositoryRemoval.h"
#include "TovraSync/StorageProvider.h"
#include "TovraVault/HeldVault.h"
#include "TovraVault/VaultError.h"
#include "TovraVault/VaultStore.h"

#include <QtDBus/QDBusConnection>
#include <atomic>
#include <QtCore/QDir>
#include <typeinfo>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPromise>
#include <QtCore/QSettings>

#include <cmath>

namespace tovra::HighRiskModel {

namespace {

const QString notSetUp = QStringLiteral("High-Risk Security Mode couldn't be set up. Nothing was changed.");
const QString notTurnedOff = QStringLiteral("High-Risk Security Mode couldn't be turned off. Nothing was changed.");
const QString notPrivate = QStringLiteral("That isn't your private PIN or passcode.");
const QString noKeyring = QStringLiteral(
    "This computer can't keep the keys High-Risk Security Mode needs: TovraNotes couldn't reach the desktop's keyring.");

QString waitText(double seconds)
{
    // Rounded up to whole minutes: 60 s gives 1 and reads "a minute", 61 s gives 2, 150 s gives 3.
    // Zero falls under the first text too.
    const double minutes = std::ceil(seconds / 60);
    return minutes > 1 ? QStringLiteral("Try again in %1 minutes.").arg(qint64(minutes))
                       : QStringLiteral("Try again in a minute.");
}

HighRiskLaunch::Environment environmentOf(const std::shared_ptr<SecretStore> &secrets,
                                          const std::shared_ptr<const KeyDerivation> &kdf,
                                          const std::shared_ptr<const LimiterClock> &clock)
{
    // Only the parts keyManager() reads are set. The pins file, the token vaults and the model
    // maker stay empty, so this environment isn't meant for repair() or gateOf(); the binding
    // store goes to keyManager() separately.
    HighRiskLaunch::Environment environment;
    environment.secrets = secrets;
    environment.kdf = kdf;
    environment.clock = clock;
    return environment;
}

std::shared_ptr<DeviceBindingStore> bindingsOf(const std::shared_ptr<DeviceBindingStore> &given,
                                               const std::shared_ptr<SecretStore> &secrets)
{
    if (given)
        return given;
    // A keyring that refuses with this error becomes null here; other standard exceptions travel
    // through the future and end as null in takeBindings().
    try {
        return DeviceBinding::platformDefault(secrets);
    } catch (const SecurityModeError &) {
        return nullptr;
    }
}

// The store of bindingsOf, on a thread of its own: whether the keyring answers is asked of it.
QFuture<std::shared_ptr<DeviceBindingStore>> bindingsAlone(std::shared_ptr<DeviceBindingStore> given,
                                                           std::shared_ptr<SecretStore> secrets)
{
    // A given store needs no question to the keyring, so it comes back at once without a thread.
    if (given)
        return QtFuture::makeReadyFuture(std::move(given));
    return workAlone<std::shared_ptr<DeviceBindingStore>>([secrets] { return bindingsOf(nullptr, secrets); });
}

// None for a keyring that failed in any way.
std::shared_ptr<DeviceBindingStore> takeBindings(QFuture<std::shared_ptr<DeviceBindingStore>> &found)
{
    try {
        return takeFinished(found);
    } catch (const std::exception &error) {
        qCWarning(logVault, "The keyring couldn't be asked for the device keys: %s", typeid(error).name());
        return nullptr;
    }
}

// Done once every write is; fails with the first failure in the list's order.
QFuture<void> allOf(std::vector<QFuture<void>> writes)
{
    // The promise and the shared state are held by the continuations, so both outlast this call.
    // An empty list is finished right here, since no continuation would ever do it.
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    QFuture<void> all = done->future();
    struct Left {
        std::atomic<std::size_t> count;
        std::vector<QFuture<void>> writes;
    };
    auto left = std::make_shared<Left>();
    left->count = writes.size();
    left->writes = writes;
    if (writes.empty())
        done->finish();
    for (const QFuture<void> &write : writes) {
        // Each write's own continuation, run once, whether it finished, failed or was dropped.
        continuation_internal::setOnce(write, [done, left](const QFutureInterfaceBase &) {
            // Three writes count down 2, 1, 0: only the last to end passes this line, whatever the
            // order, so the promise is finished once. The count is atomic because the
            // continuations may run on different threads.
            if (--left->count > 0)
                return;
            try {
                // Every write has ended by now, so these waits don't block. Walking the list,
                // rather than noting failures as they come, is what makes the reported failure
                // independent of timing.
                for (QFuture<void> each : left->writes) {
                    each.waitForFinished(); // rethrows a failed write
                    // A write that failed has already thrown in the line before. One that is only
                    // cancelled carries no exception, and without this test it would pass as done.
                    if (each.isCanceled())
                        throw DroppedWork();
                }
            } catch (...) {
                done->setException(std::current_exception());
            }
            done->finish();
        });
    }
    return all;
}

// Turning the mode on, one step after another on the main thread; the slow steps run on the pool.
class Enable : public std::enable_shared_from_this<Enable> {
public:
    Enable(AppModel &model, Enabling request) : m_model(model), m_request(std::move(request)), m_host(model) {}

    QFuture<HighRiskSetupOutcome> run()
    {
        // This object must be owned by a shared_ptr: the steps call shared_from_this(), and the
        // pending continuations keep it alive after enable() has let its own pointer go. check()
        // can refuse at once, so the answer may already be there when the future is returned.
        m_promise.start();
        QFuture<HighRiskSetupOutcome> out = m_promise.future();
        check();
        return out;
    }

private:
    void done(std::optional<QString> failure)
    {
        // No failure text means success. The promise is finished here, so a step that calls this
        // must return and start nothing more.
        m_promise.addResult(HighRiskSetupOutcome{std::move(failure)});
        m_promise.finish();
    }

    // Discards what the setup made (its keys wait on the TPM and its lock: on a thread of their
    // own), then answers.
    void discardThen(std::optional<QString> failure)
    {
        // Until measure() has made the manager there is nothing to discard, and the answer goes
        // out at once. Later it waits for the discarding; a failed discard is logged and doesn't
        // replace the text the user gets.
        if (!m_manager)
            return done(std::move(failure));
        auto self = shared_from_this();
        std::shared_ptr<HRSMKeyManager> manager = m_manager;
        whenFinished(&m_model, workAlone<void>([manager] { manager->discardSetup(); }),
                     [self, failure](QFuture<void> discarded) {
                         try {
                             discarded.waitForFinished();
                         } catch (const std::exception &error) {
                             qCWarning(logVault, "The unfinished setup couldn't be discarded: %s", typeid(error).name());
                         }
                         self->done(failure);
                     });
    }

    void check()
    {
        // The refusals in this step use done() and not discardThen(): nothing has been written
        // yet.
        if (m_model.vault() || m_model.store().isEncrypted())
            return done(QStringLiteral(
                "High-Risk Security Mode can't be set up for notes that are already encrypted with a passphrase."));
        // The data folder is the one the database lies in: "/d/tovranotes.sqlite3" gives "/d".
        m_data = QFileInfo(m_model.store().url()).absolutePath();
        m_staging = HighRisk::setupFolder(m_data);
        if (HighRisk::isSetUp(m_data))
            return done(QStringLiteral("High-Risk Security Mode is already on."));
        // Taken once and kept: the wording, the deletion and the sign-outs after the commit then
        // all speak of the same places.
        m_copies = cloudCopies(m_model);
        m_names = HighRisk::names(m_copies);
        if (!m_copies.empty() && !m_request.cloudCopy)
            return done(QStringLiteral("Choose what happens to your notes' copy at %1.").arg(m_names));
        if (!m_request.requirePassword)
            return measure();
        // The account service may take seconds to answer: asked off the main thread, on a thread of
        // its own rather than the pool's.
        std::function<LoginPassword::Answer()> ask = m_request.loginPassword;
        if (!ask)
            ask = [] { return LoginPassword::ask(QDBusConnection::systemBus()); };
        auto self = shared_from_this();
        whenFinished(&m_model, workAlone<LoginPassword::Answer>(std::move(ask)), [self](LoginPassword::Answer password) {
            // No answer is no login password known: the mode isn't set up on a guess, and the user
            // isn't told to set a password they may well have.
            if (password == LoginPassword::Answer::unknown)
                return self->done(QStringLiteral("Couldn't check that this computer has a login password: the "
                                                 "system's accounts service (AccountsService) doesn't answer, and "
                                                 "High-Risk Security Mode isn't turned on without that check."));
            if (password != LoginPassword::Answer::set)
                return self->done(QStringLiteral("Set a login password for this computer in the system settings first."));
            self->measure();
        });
    }

    void measure()
    {
        // Kept for encrypt(), which runs this same object; a preview in the request only replaces
        // the measuring.
        m_migration = std::make_shared<EncryptionMigration>(m_data, m_model.store().url());
        const EncryptionMigration::Preview preview =
            m_request.preview ? m_request.preview(*m_migration) : m_migration->preview();
        // The limit is 1.5 times 1024 cubed bytes, and a database of exactly that size still
        // passes.
        if (preview.databaseBytes > 1'610'612'736)
            return done(QStringLiteral("This library is too large to keep encrypted."));
        // Asks for twice the database, the attachments, a 64th of them on top, and 16,777,216
        // bytes more. A database of 100,000,000 bytes with 64,000,000 bytes of attachments needs
        // 200,000,000 + 64,000,000 + 1,000,000 + 16,777,216 = 281,777,216 bytes free; one byte
        // less is refused.
        if (preview.freeBytes < 2 * preview.databaseBytes + preview.attachmentBytes + preview.attachmentBytes / 64
                                    + 16'777'216)
            return done(QStringLiteral("There isn't enough free space. Nothing was changed."));
        auto self = shared_from_this();
        whenFinished(&m_model, bindingsAlone(m_request.bindings, m_request.secrets),
                     [self](QFuture<std::shared_ptr<DeviceBindingStore>> found) {
                         const std::shared_ptr<DeviceBindingStore> bindings = takeBindings(found);
                         if (!bindings)
                             return self->done(noKeyring);
                         // The manager works in the setup folder, which isSetUp() doesn't look at,
                         // so nothing made here counts as the mode until commit() renames the
                         // folder. Once it exists, a refusal has to go through discardThen().
                         self->m_manager = HighRiskLaunch::keyManager(
                             self->m_staging, bindings,
                             environmentOf(self->m_request.secrets, self->m_request.kdf, self->m_request.clock));
                         self->provision();
                     });
    }

    void provision()
    {
        auto self = shared_from_this();
        // Moved out of the request, which lives as long as this object, so that m_request holds
        // neither credential during the later steps.
        const QString primary = std::exchange(m_request.primary, QString());
        const QString alternative = std::exchange(m_request.alternative, QString());
        const CredentialKind kind = m_request.kind;
        const bool armed = m_request.destructionArmed;
        const std::vector<HighRiskSamples::Note> samples = m_request.samples;
        std::shared_ptr<HRSMKeyManager> manager = m_manager;
        const QString staging = m_staging;
        // Key stretching and the device keys (they wait on the TPM and its lock): on a thread of their own.
        QFuture<std::shared_ptr<ProvisionedVaults>> made = workAlone<std::shared_ptr<ProvisionedVaults>>(
            [manager, primary, alternative, kind, armed, samples, staging]() -> std::shared_ptr<ProvisionedVaults> {
                // An interrupted attempt may have left a setup in the same folder; it goes before
                // new keys are made there.
                manager->discardSetup();
                SecureCredential p(primary, kind), a(alternative, kind);
                auto vaults = std::make_shared<ProvisionedVaults>(manager->provisionVaults(p, a, armed));
                p.wipe();
                a.wipe();
                return vaults;
            });
        whenFinished(&m_model, made, [self](QFuture<std::shared_ptr<ProvisionedVaults>> f) {
            try {
                self->m_vaults = takeFinished(f);
            } catch (const SecurityModeError &error) {
                // The one failure the user can mend by choosing again gets its own text. The
                // others are logged by type and end in the general sentence; either way the setup
                // folder is discarded first.
                if (error.kind() == SecurityModeError::Kind::credentialRefused) {
                    return self->discardThen(QStringLiteral("Those can't be used. Choose others."));
                }
                qCCritical(logVault, "Setup stopped at its keys: %s", typeid(error).name());
                return self->discardThen(notSetUp);
            } catch (const std::exception &error) {
                qCCritical(logVault, "Setup stopped at its keys: %s", typeid(error).name());
                return self->discardThen(notSetUp);
            }
            self->createOther();
        });
    }

    void createOther()
    {
        // Both identifiers must be usable before a library is made under either. The private one
        // is kept for encrypt(), the other is needed only in this step.
        const std::optional<QUuid> privateID = HeldVault::workspace(m_vaults->privateWorkspaceID);
        const std::optional<QUuid> decoyID = HeldVault::workspace(m_vaults->decoyWorkspaceID);
        if (!privateID || !decoyID) {
            qCCritical(logVault, "Setup stopped at its workspaces");
            return discardThen(notSetUp);
        }
        m_privateID = *privateID;
        auto self = shared_from_this();
        const QString staging = m_staging;
        const std::vector<HighRiskSamples::Note> samples = m_request.samples;
        const CredentialKind kind = m_request.kind;
        const QUuid decoy = *decoyID;
        std::shared_ptr<ProvisionedVaults> vaults = m_vaults;
        QFuture<void> created = workOnPool<void>([staging, samples, kind, decoy, vaults] {
            // A raw copy outside the key object, so it is overwritten on both ways out: before an
            // exception travels on, and once the library is made.
            QByteArray key = vaults->decoyRootKey.rawBytes();
            try {
                HeldVault::create(staging, decoy, key,
                                  [&samples](NoteStore &store) { HighRiskSamples::add(samples, store); });
            } catch (...) {
                zeroize(key);
                throw;
            }
            zeroize(key);
            // Goes into the setup folder, so the rename in commit() brings it into force together
            // with the keys. If it throws, the setup ends just as it does for a library that
            // couldn't be created.
            HighRisk::writeConfig({1, kind}, staging);
        });
        whenFinished(&m_model, created, [self](QFuture<void> f) {
            try {
                f.waitForFinished();
            } catch (const std::exception &error) {
                qCCritical(logVault, "Setup stopped at the other notes: %s", typeid(error).name());
                return self->discardThen(notSetUp);
            }
            self->quiet();
        });
    }

    void quiet()
    {
        // Whoever gives up after this line has to take the notice away again, as the failed sync
        // below and undone() do.
        m_model.presentation().setMaintenance(QStringLiteral("Turning on High-Risk Security Mode\u2026"));
        auto self = shared_from_this();
        whenFinished(&m_model, m_host.flushAll(), [self](QFuture<void>) {
            // The first flush took time on the event loop. This blocking one picks up what changed
            // meanwhile, right before the next step starts.
            self->m_host.flushAllSynchronously();
            SyncService &sync = self->m_model.storage();
            if (!self->m_copies.empty() && self->m_request.cloudCopy == CloudCopyChoice::remove
                && sync.canSyncPrimary()) {
                // The time of the last sync serves as the proof of success.
                const std::optional<Instant> before = sync.lastSync();
                whenFinished(&self->m_model, sync.syncAfterCurrent(), [self, before](QFuture<void>) {
                    // If the time hasn't moved, the sync didn't complete, and the remote copy may
                    // hold notes this computer lacks; deleting it would lose them. A library that
                    // has never synced has no time before or after, which compares equal and is
                    // refused too.
                    if (self->m_model.storage().lastSync() == before) {
                        self->m_model.presentation().setMaintenance(std::nullopt);
                        return self->discardThen(
                            QStringLiteral("Your notes at %1 couldn't be brought up to date first, so nothing was "
                                           "deleted or changed. Check that this computer is online, then try again.")
                                .arg(self->m_names));
                    }
                    self->stopSync();
                });
                return;
            }
            self->stopSync();
        });
    }

    void stopSync()
    {
        auto self = shared_from_this();
        // The service is stopped and waited for, then the store's jobs are stopped, and only then
        // does seal() read the storage files, so neither can change them or the library under the
        // steps that follow.
        m_model.storage().stop();
        whenFinished(&m_model, m_model.storage().syncAfterCurrent(), [self](QFuture<void>) {
            self->m_model.store().jobs().stopJobsSynchronously();
            self->seal();
        });
    }

    void seal()
    {
        auto self = shared_from_this();
        // Read while the files are still on disk: cleanedUp() deletes them, and the sealed copy is
        // then what a turn-off restores.
        const std::map<QString, QByteArray> files = HighRisk::storageFiles(m_data);
        whenFinished(&m_model, m_model.store().calendar().calendarConnections(),
                     [self, files](QFuture<std::vector<CalendarConnection>> f) {
                         std::vector<CalendarConnection> connections;
                         try {
                             connections = takeFinished(f);
                         } catch (const std::exception &) {
                             // No connections to seal.
                         }
                         // The keyring may wait on its daemon or ask the user: on a thread of its own.
                         TokenVault *vault = &self->m_model.calendar().tokenVault();
                         whenFinished(&self->m_model, workAlone<SealedTokenVault::Tokens>([vault, connections] {
                                          SealedTokenVault::Tokens found;
                                          // A connection without stored tokens is passed over, so
                                          // m_calendar lists only ids with a sign-in, and
                                          // cleanUp() removes exactly those.
                                          for (const CalendarConnection &connection : connections)
                                              if (std::optional<OAuthTokens> tokens = vault->tokens(connection.id))
                                                  found.insert_or_assign(connection.id, *tokens);
                                          return found;
                                      }),
                                      [self, files](QFuture<SealedTokenVault::Tokens> read) {
                                          try {
                                              self->m_calendar = takeFinished(read);
                                          } catch (const std::exception &) {
                                              // No sign-ins to seal.
                                          }
                                          self->storeValues(files);
                                      });
                     });
    }

    void storeValues(const std::map<QString, QByteArray> &files)
    {
        // Kept for the encrypted copy only: the readable library never holds them, whenever
        // the setup stops.
        if (!files.empty()) {
            // The flag is set before the deletion runs. Where there are copies, encrypt() is
            // reached only when none of them was left, so the flag is sealed only after the fact.
            // At a turn-off it makes clearTargets() drop the sync targets and restoreStorage()
            // write the configuration as the previous one.
            HighRisk::SealedStorage sealed{files, m_request.cloudCopy == CloudCopyChoice::remove};
            m_sealedValues.insert_or_assign(QStringLiteral("hrsm.storage"), QString::fromUtf8(sealed.encoded()));
        }
        if (const std::optional<QString> tokens = SealedTokenVault::encoded(m_calendar))
            m_sealedValues.insert_or_assign(SealedTokenVault::appValueKey, *tokens);
        auto self = shared_from_this();
        // Closed to edits before anything is deleted or encrypted: an edit after this point could
        // miss the encrypted copy.
        whenFinished(&m_model, m_model.store().workingCopies().setReadOnly(true),
                     [self](QFuture<void>) { self->deleteCopies(); });
    }

    void deleteCopies()
    {
        // Copies the user keeps aren't touched here; signOut() only disconnects from them after
        // the commit.
        if (m_copies.empty() || m_request.cloudCopy != CloudCopyChoice::remove)
            return encrypt();
        auto self = shared_from_this();
        whenFinished(&m_model, deleteCloudCopies(m_model, m_copies),
                     [self](QFuture<std::vector<ProviderConfiguration>> f) {
                         // An empty list means every copy is gone. One place left is enough to
                         // stop, and because others may already be deleted, undo() is told to
                         // disconnect the library from its places.
                         const std::vector<ProviderConfiguration> left = resultOf(f);
                         if (left.empty())
                             return self->encrypt();
                         const QString failed = HighRisk::names(left);
                         self->undo(QStringLiteral("Your notes' copy at %1 couldn't all be deleted (some of it may be "
                                                   "gone), so High-Risk Security Mode wasn't turned on. Your notes on "
                                                   "this computer weren't changed. They no longer sync with %2: "
                                                   "delete what's left of TovraNotes' folder at %1 yourself, then try "
                                                   "again.")
                                        .arg(failed, self->m_names),
                                    true);
                     });
    }

    // Tells the two endings of a failed encryption apart: once the remote copies are gone,
    // "Nothing was changed" would be untrue, and the library has to fall back to this computer.
    bool deleted() const { return !m_copies.empty() && m_request.cloudCopy == CloudCopyChoice::remove; }

    void encrypt()
    {
        auto self = shared_from_this();
        std::shared_ptr<EncryptionMigration> migration = m_migration;
        std::shared_ptr<ProvisionedVaults> vaults = m_vaults;
        const QUuid workspace = m_privateID;
        const std::map<QString, QString> values = m_sealedValues;
        QFuture<void> encrypted = workOnPool<void>([migration, vaults, workspace, values] {
            // Overwritten on both ways out, as in createOther().
            QByteArray key = vaults->privateRootKey.rawBytes();
            try {
                // The sealed values join the database's bytes on their way into the encrypted
                // copy, so the readable file on disk is not written with them.
                HeldVault::encryptLibrary(*migration, key, workspace, {}, [&values](const QByteArray &database) {
                    return AppValues::with(database, values);
                });
            } catch (...) {
                zeroize(key);
                throw;
            }
            zeroize(key);
        });
        whenFinished(&m_model, encrypted, [self](QFuture<void> f) {
            std::optional<QString> failure;
            try {
                f.waitForFinished();
            } catch (const VaultError &error) {
                // Lack of space is told apart because the user can do something about it; the
                // other causes share one sentence and a log entry.
                if (error.kind() == VaultError::Kind::notEnoughSpace) {
                    failure = QStringLiteral("There wasn't enough free space.");
                } else {
                    qCCritical(logVault, "Setup stopped at encrypting: %s", typeid(error).name());
                    failure = QStringLiteral("High-Risk Security Mode couldn't be set up.");
                }
            } catch (const std::exception &error) {
                qCCritical(logVault, "Setup stopped at encrypting: %s", typeid(error).name());
                failure = QStringLiteral("High-Risk Security Mode couldn't be set up.");
            }
            // An exception alone doesn't settle the outcome. When cancelUncommitted() answers
            // true, the change is treated as already committed and the setup goes on to commit();
            // undoing then would throw away the keys of a library that is already encrypted. Only
            // false leads back through undo().
            if (failure && !self->m_migration->cancelUncommitted()) {
                const QString rest =
                    self->deleted()
                        ? QStringLiteral(" Your notes' copy at %1 was deleted, but High-Risk Security Mode wasn't "
                                         "turned on. Your notes on this computer weren't changed; they no longer sync "
                                         "with %1.")
                              .arg(self->m_names)
                        : QStringLiteral(" Nothing was changed.");
                return self->undo(*failure + rest, self->deleted());
            }
            self->commit();
        });
    }

    // The launch knows the mode by the folder's new name. Should the rename fail, repairNow()
    // finds a setup folder, a vault without key slots and no mode folder, and renames it then.
    // From here on the steps answer without a failure text, since the mode is on whatever becomes
    // of the cleaning up.
    void commit()
    {
        // The point of no return: the launch completes or discards what's left after it.
        QDir().rename(m_staging, HighRisk::folder(m_data));
        if (HighRiskPrivacy::isApp()) {
            HighRiskPrivacy::guardWindows({});
            HighRiskPrivacy::forgetSystemState();
        }
        // Ends where a sudden stop after the rename would, with sign-outs and clean-up undone. The
        // next launch covers part of it: repairNow() removes the storage files and empties the
        // token vaults it is given.
        if (m_request.interruptedAfterCommit)
            return done(std::nullopt);
        signOut(0);
    }

    void signOut(std::size_t index)
    {
        // One place at a time: each finished sign-out starts the next, and the index past the end
        // leads on to cleanUp(). With two copies the calls run 0, 1, 2; with none, the first call
        // goes straight through.
        if (index >= m_copies.size())
            return cleanUp();
        auto self = shared_from_this();
        const ProviderConfiguration copy = m_copies[index];
        std::shared_ptr<StorageProvider> provider;
        // A provider that can't be built doesn't break the chain: revokeAndForget() is still
        // called for its place, with null.
        try {
            provider = m_model.storage().makeBaseProvider(copy);
        } catch (const std::exception &) {
            provider = nullptr;
        }
        whenFinished(&m_model, m_model.storage().revokeAndForget(copy, provider),
                     [self, index](QFuture<void>) { self->signOut(index + 1); });
    }

    void cleanUp()
    {
        TokenVault *vault = &m_model.calendar().tokenVault();
        QStringList ids;
        // These sign-ins are sealed in the private library by now. Taking them out of the keyring
        // only after the commit means that an undone setup still finds them there.
        for (const auto &entry : m_calendar)
            ids << entry.first;
        auto self = shared_from_this();
        whenFinished(&m_model, workAlone<void>([vault, ids] {
                         for (const QString &id : ids)
                             vault->remove(id);
                     }),
                     [self](QFuture<void>) { self->cleanedUp(); });
    }

    void cleanedUp()
    {
        // The configuration goes only once the mode is in force. A stop before this line leaves
        // the files for repairNow(), which removes them at every launch in the mode.
        HighRisk::removeStorageFiles(m_data);
        if (m_request.accountDefaults)
            HighRisk::hideLibraryLocation(*m_request.accountDefaults, QStringLiteral("account.settings"));
        m_request.leftovers.remove(m_data);
        done(std::nullopt);
    }

    // The way back for a setup that stopped after sync and jobs did. The host resumes, the sealed
    // values' keys are cleared, and undone() starts sync again and discards the setup folder
    // before the message goes out. `disconnecting` is true when the remote copies were deleted,
    // even if only in part.
    void undo(const QString &message, bool disconnecting)
    {
        auto self = shared_from_this();
        NoteStoreTasks &tasks = m_model.store().tasks();
        m_host.resume();
        // Failures are ignored; the library is writable again before anything else is said.
        QFuture<void> cleared = allOf({tasks.setAppValue(QStringLiteral("hrsm.storage"), std::nullopt),
                                       tasks.setAppValue(SealedTokenVault::appValueKey, std::nullopt)});
        whenFinished(&m_model, cleared, [self, message, disconnecting](QFuture<void>) {
            self->undone(message, disconnecting);
        });
    }

    void undone(const QString &message, bool disconnecting)
    {
        auto self = shared_from_this();
        // The common end of both branches. The answer comes last, through discardThen(), so the
        // caller hears of the failure only after sync was started, the notice was removed and the
        // setup folder was dealt with.
        const auto restart = [self, message] {
            SyncService &sync = self->m_model.storage();
            sync.start(&self->m_model.syncHost());
            self->m_model.presentation().setMaintenance(std::nullopt);
            self->discardThen(message);
        };
        if (!disconnecting)
            return restart();
        // The remote copy is gone: the library falls back to this computer.
        m_model.storage().setHost(&m_model.syncHost());
        // The order is the point: startOver() ends first, then chooseLocal() picks this computer,
        // and only then does sync start; earlier it could start against a place whose copy was
        // deleted. If the switch fails, that is logged and the restart still happens.
        whenFinished(&m_model, m_model.storage().startOver(), [self, restart](QFuture<void>) {
            try {
                self->m_model.storage().chooseLocal();
            } catch (const std::exception &error) {
                qCWarning(logVault, "Couldn't keep the notes on this computer: %s", typeid(error).name());
            }
            restart();
        });
    }

    AppModel &m_model;
    Enabling m_request;
    ModelEncryptionHost m_host;
    QPromise<HighRiskSetupOutcome> m_promise;
    QString m_data;
    QString m_staging;
    std::vector<ProviderConfiguration> m_copies;
    QString m_names;
    // Made in measure(), run on the pool in encrypt(), and asked afterwards whether its work was
    // committed.
    std::shared_ptr<EncryptionMigration> m_migration;
    // Null until measure() has a binding store, which discardThen() reads as nothing to discard.
    std::shared_ptr<HRSMKeyManager> m_manager;
    // Root keys and workspace identifiers of both libraries; shared with the pool's work, so they
    // live until the last step that uses them.
    std::shared_ptr<ProvisionedVaults> m_vaults;
    QUuid m_privateID;
    // Sign-ins as read from the keyring: sealed before the encryption, and the list of what to
    // remove after it.
    SealedTokenVault::Tokens m_calendar;
    std::map<QString, QString> m_sealedValues; // app values only the private library holds
};

// Turning the mode off from the private library.
class TurnOff : public std::enable_shared_from_this<TurnOff> {
public:
    TurnOff(AppModel &model, TurningOff request) : m_model(model), m_request(std::move(request)), m_host(model) {}

    QFuture<HighRiskSetupOutcome> run()
    {
        // Needs a shared_ptr owner just as Enable does, and verify() may likewise answer before
        // this returns.
        m_promise.start();
        QFuture<HighRiskSetupOutcome> out = m_promise.future();
        verify();
        return out;
    }

private:
    void done(std::optional<QString> failure)
    {
        m_promise.addResult(HighRiskSetupOutcome{std::move(failure)});
        m_promise.finish();
    }

    void verify()
    {
        // Both are tested: the role says whether this is the private library, and the session
        // supplies the vault, the held locks and the settings the later steps use. Any other role
        // is refused before the credential is looked at.
        m_session = m_model.vault();
        if (m_model.presentation().highRisk() != HighRiskRole::privateVault || !m_session)
            return done(QStringLiteral("High-Risk Security Mode can only be turned off from your own notes."));
        // The private library's vault lies directly in the data folder, so its parent is that
        // folder: "/d/vault" gives "/d".
        m_data = QFileInfo(m_session->vault().directory().root()).absolutePath();
        auto self = shared_from_this();
        whenFinished(&m_model, bindingsAlone(m_request.bindings, m_request.secrets),
                     [self](QFuture<std::shared_ptr<DeviceBindingStore>> found) {
                         const std::shared_ptr<DeviceBindingStore> bindings = takeBindings(found);
                         if (!bindings)
                             return self->done(notTurnedOff);
                         // Over the mode's own folder, where Enable's manager works in the setup
                         // folder. Calling discardSetup() on this one, as finish() does, therefore
                         // takes away the mode itself.
                         self->m_manager = HighRiskLaunch::keyManager(
                             HighRisk::folder(self->m_data), bindings,
                             environmentOf(self->m_request.secrets, self->m_request.kdf, self->m_request.clock));
                         self->verifyCredential();
                     });
    }

    void verifyCredential()
    {
        const CredentialKind kind = credentialKind(m_model);
        // Moved out of the request, so m_request no longer holds the credential once the check
        // begins.
        const QString text = std::exchange(m_request.credential, QString());
        std::shared_ptr<HRSMKeyManager> manager = m_manager;
        auto self = shared_from_this();
        // The device keys wait on the TPM: on a thread of their own.
        whenFinished(&m_model, workAlone<UnlockOutcome>([manager, text, kind] {
                         SecureCredential credential(text, kind);
                         UnlockOutcome outcome;
                         // Only the answer is wanted here. The decryption later works through the
                         // session that is already open, so the manager's keys are locked again on
                         // both ways out, whether the check answers or throws.
                         try {
                             outcome = manager->verifyPrivateCredential(credential);
                         } catch (...) {
                             credential.wipe();
                             manager->lockAndEvictKeys();
                             throw;
                         }
                         credential.wipe();
                         manager->lockAndEvictKeys();
                         return outcome;
                     }),
                     [self](QFuture<UnlockOutcome> f) {
                         // Starts as unavailable without a waiting time, so an exception below is
                         // told as "can't unlock right now" and not as a wrong credential.
                         UnlockOutcome outcome = UnlockOutcome::unavailable(std::nullopt);
                         try {
                             outcome = takeFinished(f);
                         } catch (const std::exception &error) {
                             qCWarning(logVault, "Verifying the private credential failed: %s", typeid(error).name());
                         }
                         using Kind = UnlockOutcome::Kind;
                         switch (outcome.kind) {
                         case Kind::privateSession:
                             return self->begin();
                         case Kind::unavailable:
                             // A wait is named; a failure of the limiter, state or keys file isn't
                             // told as a wrong credential, which would invite more tries.
                             if (outcome.deviceKey)
                                 return self->done(HighRiskGate::deviceKeyMessage(*outcome.deviceKey));
                             return self->done(outcome.retryAfter
                                                   ? waitText(*outcome.retryAfter)
                                                   : QStringLiteral("TovraNotes can't unlock right now."));
                         // The credential of the other library and a plain mistake get one and the
                         // same text, so the answer doesn't show that a second credential exists.
                         case Kind::decoySession:
                         case Kind::rejected:
                             return self->done(notPrivate);
                         }
                     });
    }

    void begin()
    {
        // Creates the marker, or empties an existing one, before anything else changes. Empty, it
        // says that a turn-off has begun and holds no files yet. A launch that finds it clears it
        // while the vault is still there and completes the turn-off when the vault is gone. If it
        // can't be created, nothing needs undoing.
        QFile marker(HighRisk::turningOff(m_data));
        if (!marker.open(QIODevice::WriteOnly))
            return done(notTurnedOff);
        marker.close();
        m_model.presentation().setMaintenance(QStringLiteral("Turning off High-Risk Security Mode\u2026"));
        // Holds back locks until rolledBack() releases them: one in the middle could close the
        // store that the next steps read and decrypt.
        m_session->holdLocks();
        auto self = shared_from_this();
        whenFinished(&m_model, m_host.flushAll(), [self](QFuture<void>) {
            self->m_host.flushAllSynchronously();
            NoteStore *store = &self->m_model.store();
            // The sealed values, read for the restore and kept for a rollback.
            whenFinished(&self->m_model, workOnPool<std::pair<std::optional<QString>, std::optional<QString>>>([store] {
                             const auto read = [store](const QString &key) -> std::optional<QString> {
                                 try {
                                     return resultOf(store->tasks().appValue(key));
                                 } catch (const std::exception &) {
                                     return std::nullopt;
                                 }
                             };
                             return std::pair(read(QStringLiteral("hrsm.storage")), read(SealedTokenVault::appValueKey));
                         }),
                         [self](QFuture<std::pair<std::optional<QString>, std::optional<QString>>> f) {
                             // Carried to the main thread as a pair, storage first, tokens second;
                             // either may be none.
                             std::tie(self->m_keptStorage, self->m_keptTokens) = takeFinished(f);
                             self->decrypt();
                         });
        });
    }

    void decrypt()
    {
        if (m_keptStorage)
            m_sealed = HighRisk::SealedStorage::decode(m_keptStorage->toUtf8());
        m_tokens = SealedTokenVault::decode(m_keptTokens);
        // What a stop after the decryption would lose is put where the launch finds it first:
        // the storage files in the marker, the sign-ins in the keychain (a launch in the mode
        // empties that again). The sealed values stay in the private library until then.
        if (m_sealed && !HighRisk::markTurningOff(m_data, m_sealed->encoded()))
            return rollBack();
        auto self = shared_from_this();
        whenFinished(&m_model, keychainTokens(false), [self](QFuture<void>) { self->clearTargets(); });
    }

    // Puts the sign-ins into the keychain, or takes them out again. The keyring may wait on its
    // daemon or ask the user: on a thread of its own.
    QFuture<void> keychainTokens(bool removing)
    {
        // Without a keychain or sign-ins the ready future lets the chain go straight on. Storing
        // happens before the decryption, removing only from rollBack(). When the marker couldn't
        // be written, the removal runs for ids that this turn-off hasn't stored yet.
        std::shared_ptr<TokenVault> keychain = m_request.calendarKeychain;
        if (!keychain || m_tokens.empty())
            return QtFuture::makeReadyFuture();
        return workAlone<void>([keychain, tokens = m_tokens, removing] {
            for (const auto &[id, signIn] : tokens) {
                if (removing)
                    keychain->remove(id);
                else
                    keychain->store(signIn, id);
            }
        });
    }

    void clearTargets()
    {
        NoteStore &store = m_model.store();
        // If the remote copy was kept, the list stays empty and allOf() finishes at once: the sync
        // targets survive, and the restored library can go on with the same places.
        std::vector<QFuture<void>> writes;
        if (m_sealed && m_sealed->copyDeleted) {
            // The remote is gone: the restored library mustn't take it for its sync partner.
            writes.push_back(store.sync().clearSyncTarget(QStringLiteral("primary")));
            writes.push_back(store.sync().clearSyncTarget(QStringLiteral("secondary")));
        }
        auto self = shared_from_this();
        whenFinished(&m_model, allOf(std::move(writes)), [self](QFuture<void>) { self->decryptNow(); });
    }

    void decryptNow()
    {
        NoteStore &store = m_model.store();
        // Stopped before the store is handed to the migration, so that no job writes to the
        // database while it is being copied.
        store.jobs().stopJobsSynchronously();
        // The readable library gets the very name repairNow() tests for. Once the vault is gone,
        // that file alone tells a launch that the decryption went through, even without the
        // marker.
        auto migration = std::make_shared<EncryptionMigration>(m_data, m_data + QStringLiteral("/tovranotes.sqlite3"),
                                                               m_request.files);
        m_migration = migration;
        NoteStore *open = &store;
        std::shared_ptr<VaultStore> vault = m_session->vaultStore();
        auto self = shared_from_this();
        // The readable copy never holds the sealed values.
        const auto readable = [](const QByteArray &database) {
            // Drops both keys from the bytes bound for the readable file. The vault's own database
            // isn't changed by this, so after a rollback the sealed values are still there.
            return AppValues::without(database, {QStringLiteral("hrsm.storage"), SealedTokenVault::appValueKey});
        };
        whenFinished(&m_model,
                     workOnPool<void>([migration, open, vault, readable] { migration->disable(*open, *vault, {}, readable); }),
                     [self](QFuture<void> f) {
                         bool failed = false;
                         try {
                             f.waitForFinished();
                         } catch (const std::exception &error) {
                             qCWarning(logVault, "Turning the high-risk mode off failed: %s", typeid(error).name());
                             failed = true;
                         }
                         // The same question as in Enable: after a failure, true is treated as the
                         // readable library being in force already, and the turn-off has to be
                         // completed. Only an uncommitted failure may roll back.
                         if (!failed || self->m_migration->cancelUncommitted())
                             return self->finish();
                         self->rollBack();
                     });
    }

    void finish()
    {
        // Comes before the discard because the marker, which holds the same files, lies in the
        // folder that is discarded. A stop between the two leaves the marker, and repairNow()
        // simply writes the files once more.
        if (m_sealed)
            HighRisk::restoreStorage(*m_sealed, m_data);
        // The mode's keys wait on the TPM and its lock: on a thread of their own.
        auto self = shared_from_this();
        std::shared_ptr<HRSMKeyManager> manager = m_manager;
        whenFinished(&m_model, workAlone<void>([manager] { manager->discardSetup(); }), [self](QFuture<void> discarded) {
            try {
                // Keys that couldn't be removed don't undo the turn-off, since the notes are
                // readable by now. While the mode's keys file is still there, the next launch sees
                // a readable library without a vault and discards again.
                discarded.waitForFinished();
            } catch (const std::exception &error) {
                qCWarning(logVault, "The high-risk mode's keys couldn't all be removed: %s", typeid(error).name());
            }
            HighRisk::forgetPins(self->m_session->defaults());
            self->done(std::nullopt);
        });
    }

    // Reached while the private vault is still in force: the marker couldn't be filled, or the
    // decryption failed uncommitted. The sign-ins leave the keychain before rolledBack() clears
    // the marker. A stop in between does no lasting harm, as a launch in the mode clears the
    // marker and empties its token vaults.
    void rollBack()
    {
        m_host.resume();
        // The sign-ins stay sealed in the private library only.
        auto self = shared_from_this();
        whenFinished(&m_model, keychainTokens(true), [self](QFuture<void>) { self->rolledBack(); });
    }

    void rolledBack()
    {
        // The marker goes before the locks are released, since a lock that was held back takes
        // effect at that moment and shouldn't leave a turn-off marked as under way.
        HighRisk::clearTurningOff(m_data);
        m_model.presentation().setMaintenance(std::nullopt);
        // A lock asked for meanwhile happens now.
        m_session->releaseLocks();
        done(QStringLiteral("Turning it off stopped before it was done. Your notes are as they were."));
    }

    AppModel &m_model;
    TurningOff m_request;
    ModelEncryptionHost m_host;
    QPromise<HighRiskSetupOutcome> m_promise;
    // Borrowed from the model, not owned; null until verify() has looked for it.
    VaultSession *m_session = nullptr;
    QString m_data;
    std::shared_ptr<HRSMKeyManager> m_manager;
    std::shared_ptr<EncryptionMigration> m_migration;
    std::optional<QString> m_keptStorage;
    std::optional<QString> m_keptTokens;
    // None when nothing was sealed or the value doesn't decode. The marker then stays empty, the
    // sync targets are left alone and finish() restores no files.
    std::optional<HighRisk::SealedStorage> m_sealed;
    SealedTokenVault::Tokens m_tokens;
};

} // namespace

std::vector<ProviderConfiguration> cloudCopies(AppModel &model)
{
    std::vector<ProviderConfiguration> out;
    const std::optional<StorageConfiguration> configuration = model.storage().configuration();
    if (!configuration)
        return out;
    // Only places with remote sync count as copies; others have nothing to delete or sign out of.
    // The primary is asked first, which also sets the order of the names in the messages.
    const auto keep = [&out](const ProviderConfiguration &place) {
        if (StorageProviderKinds::capabilities(place.kind).contains(ProviderCapabilities::remoteSync))
            out.push_back(place);
    };
    keep(configuration->primary);
    if (configuration->secondary)
        keep(*configuration->secondary);
    return out;
}

QFuture<std::vector<ProviderConfiguration>> deleteCloudCopies(AppModel &model,
                                                              const std::vector<ProviderConfiguration> &copies)
{
    // The providers are built on the calling thread, because that goes through the model; the
    // worker gets finished pairs. One that can't be built is kept as null beside its place, so
    // that it is counted as left and not forgotten.
    std::vector<std::pair<ProviderConfiguration, std::shared_ptr<StorageProvider>>> providers;
    for (const ProviderConfiguration &copy : copies) {
        std::shared_ptr<StorageProvider> provider;
        try {
            provider = model.storage().makeBaseProvider(copy);
        } catch (const std::exception &error) {
            qCCritical(logVault, "A provider's copy wasn't deleted: %s", typeid(error).name());
        }
        providers.emplace_back(copy, std::move(provider));
    }
    // Deleting is blocking network work: on a thread of its own, never holding the pool's.
    return workAlone<std::vector<ProviderConfiguration>>([providers] {
        // A failure doesn't stop the rest. With three places and the second failing, the first and
        // third are deleted and the list holds only the second.
        std::vector<ProviderConfiguration> left;
        for (const auto &[copy, provider] : providers) {
            // A dynamic_cast of null gives null, so a provider that wasn't built and one that
            // can't remove a repository take the same branch. Only the second is logged here; the
            // first was logged when building it failed.
            auto *removal = dynamic_cast<RepositoryRemoval *>(provider.get());
            if (!removal) {
                if (provider)
                    qCCritical(logVault, "A provider's copy wasn't deleted: it can't remove a repository");
                left.push_back(copy);
                continue;
            }
            try {
                removal->removeRepository();
            } catch (const std::exception &error) {
                qCCritical(logVault, "A provider's copy wasn't deleted: %s", typeid(error).name());
                left.push_back(copy);
            }
        }
        return left;
    });
}

QFuture<void> setExportsAllowed(AppModel &model, bool allowed)
{
    // In any other library the setting isn't stored and the call ends at once without an error.
    if (model.presentation().highRisk() != HighRiskRole::privateVault)
        return QtFuture::makeReadyFuture();
    QPointer<AppModel> weak(&model);
    // Allowing stores "1"; refusing removes the key, so there is no stored "0" to tell from a
    // missing value.
    QFuture<void> write = model.store().tasks().setAppValue(
        QStringLiteral("hrsm.exportsAllowed"), allowed ? std::optional(QStringLiteral("1")) : std::nullopt);
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> out = promise->future();
    // The shown setting and the export rules change only after the write succeeded, so they don't
    // run ahead of what is stored. A failure is reported to the user through the presentation, and
    // the returned future still finishes without an exception.
    whenFinished(&model, write, [weak, allowed, promise](QFuture<void> f) {
        try {
            f.waitForFinished();
            if (weak) {
                weak->presentation().setExportsAllowed(allowed);
                HighRiskPrivacy::applyExports(*weak);
            }
        } catch (const std::exception &) {
            if (weak)
                weak->presentation().report(std::current_exception(), QStringLiteral("Couldn't change Allow Exports"));
        }
        promise->finish();
    });
    return out;
}

CredentialKind credentialKind(AppModel &model)
{
    // Without a private session or a readable configuration the answer is alphanumeric, the same
    // fallback repairNow() uses, so the gate and the turn-off treat a typed text alike.
    if (model.presentation().highRisk() != HighRiskRole::privateVault || !model.vault())
        return CredentialKind::alphanumeric;
    const QString data = QFileInfo(model.vault()->vault().directory().root()).absolutePath();
    const std::optional<HighRisk::Config> config = HighRisk::readConfig(HighRisk::folder(data));
    return config ? config->credentialKind : CredentialKind::alphanumeric;
}

QFuture<HighRiskSetupOutcome> enable(AppModel &model, Enabling request)
{
    return std::make_shared<Enable>(model, std::move(request))->run();
}

QFuture<HighRiskSetupOutcome> turnOff(AppModel &model, TurningOff request)
{
    return std::make_shared<TurnOff>(model, std::move(request))->run();
}

} // namespace tovra::HighRiskModel
