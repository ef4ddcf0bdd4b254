#include "TovraNotes/Library/VaultSession.h"

#include "TovraNotes/Support/QuitWork.h"

#include "TovraNotes/Library/AppEnvironment.h"
#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Services/LockTriggers.h"
#include "TovraNotes/Services/SealedOutbox.h"
#include "TovraNotes/Services/StorageService.h"
#include "TovraNotes/Services/Vault.h"
#include "TovraNotes/Session/EditorSession.h"
#include "TovraNotes/Support/Relaunch.h"
#include "TovraNotes/Support/SecretCopy.h"
#include "TovraPlatform/Continuation.h"
#include "TovraPlatform/Log.h"
#include "TovraPlatform/SerialQueue.h"
#include "TovraStore/NoteStore.h"
#include "TovraText/AppPasteboard.h"
#include "TovraText/PrivateFind.h"
#include "TovraVault/VaultError.h"
#include "TovraVault/VaultStore.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QLocale>
#include <QtCore/QPromise>
#include <QtCore/QSettings>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QWidget>

#include <algorithm>

namespace tovra {

int VaultPreferences::autoLockMinutes(const QSettings &defaults)
{
    const QVariant stored = defaults.value(QLatin1String(VaultDefaults::autoLockMinutes));
    if (stored.isValid()) {
        bool ok = false;
        const int minutes = stored.toInt(&ok);
        if (ok)
            return minutes;
    }
    return defaults.value(QLatin1String(VaultDefaults::sharedDevice), false).toBool() ? 1 : 5;
}

namespace {
// Input addressed to this application: presses, keys and the wheel, never mere movement; and, in the
// high-risk mode, every window minimised.
class InputFilter : public QObject {
public:
    InputFilter(VaultSession &session, bool watchHiding) : m_session(session), m_watchHiding(watchHiding) {}

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::KeyPress:
        case QEvent::Wheel:
        // A pen on the paper canvas makes no mouse press; an input method takes the keys it
        // composes with; a key matched as a shortcut never comes as a key press.
        case QEvent::TabletPress:
        case QEvent::InputMethod:
        case QEvent::ShortcutOverride:
            m_session.noteActivity(m_session.wallClock());
            break;
        case QEvent::WindowStateChange:
            if (m_watchHiding && watched->isWidgetType() && allMinimised())
                m_session.lock(QStringLiteral("hidden"));
            break;
        default:
            break;
        }
        return false;
    }

private:
    static bool allMinimised()
    {
        bool any = false;
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (!window->isVisible())
                continue;
            any = true;
            if (!(window->windowState() & Qt::WindowMinimized))
                return false;
        }
        return any;
    }

    VaultSession &m_session;
    bool m_watchHiding;
};

QString pairingKeyFor(const QUuid &workspace)
{
    return QStringLiteral("vault.pairing.") + workspace.toString(QUuid::WithoutBraces).toUpper();
}
} // namespace

void VaultSession::standardRestart()
{
    const bool ending = Relaunch::started() ? Relaunch::terminate() : Relaunch::now();
    if (ending)
        return;
    // The quit was refused: nothing decrypted may stay, so this process ends anyway.
    if (AppModel *model = AppEnvironment::model())
        model->store().jobs().stopJobsSynchronously();
    SealedOutbox::removeAll(SealedOutbox::folder());
    FindPasteboardGuard::shared().restore();
    QuitWork::whenDone(QuitWork::heldWorkBound, [] { QCoreApplication::exit(0); });
}

VaultSession::VaultSession(std::shared_ptr<VaultStore> vault, const Vault::Opened &opened,
                           std::shared_ptr<QSettings> defaults, std::shared_ptr<DeviceKeyStore> deviceKeys,
                           bool highRisk, QObject *parent)
    : QObject(parent), m_vault(std::move(vault)), m_defaults(std::move(defaults)), m_deviceKeys(std::move(deviceKeys)),
      m_warning(warningFor(opened.droppedChanges, opened.rolledBack)), m_highRisk(highRisk)
{
    wallClock = [] { return Instant::now(); };
    auto steady = std::make_shared<QElapsedTimer>();
    steady->start();
    monotonic = [steady] { return double(steady->elapsed()) / 1000.0; };
    m_lastActivity = wallClock();

    restart = standardRestart;
    saveForLock = [](AppModel *model, const std::shared_ptr<VaultStore> &vault) -> QFuture<void> {
        if (!model)
            return QtFuture::makeReadyFuture();
        auto promise = std::make_shared<QPromise<void>>();
        promise->start();
        QFuture<void> saved = promise->future();
        // A retired store was replaced by a newer generation: flushing still happens.
        std::shared_ptr<VaultStore> journal = vault->isRetired() ? nullptr : vault;
        QPointer<AppModel> weak(model);
        // A formula or task title still being typed is saved with the rest.
        EditorSession::commitTypingInEveryEditor();
        whenFinished(model, model->saving().flushAll(), [weak, promise, journal](QFuture<void> flushed) {
            Q_UNUSED(flushed);
            if (!weak || !journal) {
                promise->finish();
                return;
            }
            whenFinished(weak, weak->store().workingCopies().compactWorkingCopy(journal),
                         [promise](QFuture<void> compacted) {
                             try {
                                 compacted.waitForFinished();
                             } catch (const std::exception &) {
                                 promise->setException(std::current_exception());
                             }
                             promise->finish();
                         });
        });
        return saved;
    };
    askToRetrySaving = [] {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("TovraNotes"),
                        QStringLiteral("Your latest changes couldn't be saved"));
        box.setInformativeText(QStringLiteral("TovraNotes couldn't write them to disk before locking (is it full?). "
                                              "Free up some space and try again, or lock without them."));
        QPushButton *retry = box.addButton(QStringLiteral("Try Again"), QMessageBox::AcceptRole);
        box.addButton(QStringLiteral("Lock Without Them"), QMessageBox::DestructiveRole);
        box.setDefaultButton(retry);
        box.exec();
        return box.clickedButton() == retry;
    };
    concealWindows = [] {
        if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
            return;
        for (QWidget *window : QApplication::topLevelWidgets())
            window->hide();
    };

    if (!m_highRisk && m_deviceKeys) {
        const VaultManifest manifest = m_vault->manifest();
        std::shared_ptr<DeviceKeyStore> keys = m_deviceKeys;
        const std::uint64_t round = m_keyRound;
        whenFinished(this, keyring().async([keys, manifest] { return keys->has(manifest.workspaceID, manifest.epoch); }),
                     [this, round](QFuture<bool> asked) {
                         bool kept = false;
                         try {
                             kept = resultOf(asked);
                         } catch (const std::exception &) {
                         }
                         if (round == m_keyRound)
                             keyKept(kept);
                     });
    }

    m_deadline = new QTimer(this);
    m_deadline->setSingleShot(true);
    connect(m_deadline, &QTimer::timeout, this, [this] {
        if (!m_ending)
            end();
    });
}

VaultSession::~VaultSession()
{
    if (m_inputFilter && QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(m_inputFilter.get());
    m_vault->setOnKeepingChanges({});
    // Its queued keyring calls (a key's removal among them) still run, but the window thread
    // never waits on the keyring: the queue ends on a thread of its own.
    if (m_keyring)
        SharedPool::postAlone([queue = std::shared_ptr<SerialQueue>(std::move(m_keyring))]() mutable { queue.reset(); });
}

void VaultSession::setModel(AppModel *model)
{
    m_model = model;
}

void VaultSession::setWarning(const std::optional<QString> &warning)
{
    if (warning == m_warning)
        return;
    m_warning = warning;
    emit warningChanged();
}

void VaultSession::setLocking(bool locking)
{
    if (locking == m_locking)
        return;
    m_locking = locking;
    emit lockingChanged();
}

std::optional<QString> VaultSession::warningFor(std::int64_t droppedChanges, bool rolledBack)
{
    QStringList parts;
    if (rolledBack)
        parts << QStringLiteral("These notes are an older copy than this computer last saw: changes made since may be "
                                "missing (a backup restored, or the files replaced).");
    if (droppedChanges >= 1)
        parts << QStringLiteral("%1 saved change%2 couldn't be read back and were set aside (in the vault's "
                                "\u201Cdamaged\u201D folder).")
                     .arg(droppedChanges)
                     .arg(droppedChanges == 1 ? QString() : QStringLiteral("s"));
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(QLatin1Char(' '));
}

void VaultSession::holdLocks()
{
    m_holdsLocks = true;
}

void VaultSession::releaseLocks()
{
    m_holdsLocks = false;
    if (m_lockHeld) {
        m_lockHeld = false;
        lock(QStringLiteral("held"));
    }
}

void VaultSession::start()
{
    start(std::make_unique<LockTriggers>(QDBusConnection::systemBus(), QDBusConnection::sessionBus()));
}

void VaultSession::start(std::unique_ptr<LockTriggers> triggers)
{
    endPairing(true);

    QPointer<VaultSession> weak(this);
    m_vault->setOnKeepingChanges([weak](std::exception_ptr failed) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak, failed] {
                if (!weak || !weak->m_model)
                    return;
                weak->m_model->presentation().setNotice(
                    failed ? QStringLiteral("TovraNotes can't save your latest changes to disk right now (is it "
                                            "full?). They're kept while TovraNotes stays open and saved as soon as "
                                            "it can.")
                           : QStringLiteral("Your changes are saved again."));
            },
            Qt::QueuedConnection);
    });

    m_triggers = std::move(triggers);
    if (m_triggers)
        connect(m_triggers.get(), &LockTriggers::lockRequested, this, &VaultSession::lock);
    if (auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        connect(gui, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState state) { applicationStateChanged(state == Qt::ApplicationActive); });
    if (QCoreApplication::instance()) {
        m_inputFilter = std::make_unique<InputFilter>(*this, m_highRisk);
        QCoreApplication::instance()->installEventFilter(m_inputFilter.get());
    }
    m_timer = new QTimer(this);
    m_timer->setInterval(15000);
    connect(m_timer, &QTimer::timeout, this, [this] { tick(wallClock(), monotonic()); });
    m_timer->start();
}

void VaultSession::applicationStateChanged(bool active)
{
    if (active) {
        checkInactivity(wallClock());
        returned(monotonic());
        return;
    }
    if (!m_highRisk && VaultPreferences::autoLockMinutes(*m_defaults) == 0)
        lock(QStringLiteral("background"));
    left(monotonic());
}

void VaultSession::noteActivity(Instant now)
{
    m_lastActivity = now;
}

void VaultSession::checkInactivity(Instant now)
{
    const int limit = m_highRisk ? 5 : VaultPreferences::autoLockMinutes(*m_defaults);
    if (limit < 1)
        return;
    if (now.secondsSince1970 - m_lastActivity.secondsSince1970 >= double(limit) * 60.0)
        lock(QStringLiteral("inactivity"));
}

void VaultSession::left(double now)
{
    if (m_highRisk && !m_leftAt)
        m_leftAt = now;
}

void VaultSession::returned(double now)
{
    if (m_highRisk && m_leftAt && now - *m_leftAt >= 60)
        lock(QStringLiteral("background"));
    m_leftAt.reset();
}

void VaultSession::tick(Instant now, double monotonicNow)
{
    QPointer<VaultSession> alive(this);
    checkInactivity(now);
    if (!alive)
        return;
    if (m_highRisk && m_leftAt && monotonicNow - *m_leftAt >= 60)
        lock(QStringLiteral("background"));
    if (!alive)
        return;
    compactIfNeeded();
    endExpiredPairing(now);
}

void VaultSession::lock(const QString &reason)
{
    if (m_locking)
        return;
    if (concealWindows)
        concealWindows();
    FindPasteboardGuard::shared().restore();
    if (m_holdsLocks) {
        m_lockHeld = true;
        return;
    }
    m_lockReason = reason;
    setLocking(true);
    if (!m_highRisk)
        qCInfo(logVault, "Locking (%s)", qUtf8Printable(reason));
    AppPasteboard::clear();
    SecretCopy::clear();
    SealedOutbox::removeAll(SealedOutbox::folder());
    endPairing(false);

    const int round = ++m_lockRound;
    m_deadline->start(lockDeadline);
    QFuture<void> saved = saveForLock ? saveForLock(m_model.data(), m_vault) : QtFuture::makeReadyFuture();
    whenFinished(this, saved, [this, round](QFuture<void> finished) {
        if (round != m_lockRound)
            return;
        m_deadline->stop();
        try {
            finished.waitForFinished();
        } catch (const std::exception &error) {
            qCWarning(logVault, "Saving before locking failed: %s", typeid(error).name());
            if (!m_ending)
                unsaved();
            return;
        }
        if (!m_ending)
            end();
    });
}

void VaultSession::unsaved()
{
    if (askToRetrySaving && askToRetrySaving()) {
        setLocking(false);
        lock(QStringLiteral("retry"));
        return;
    }
    if (!m_ending)
        end();
}

void VaultSession::end()
{
    m_ending = true;
    if (restart)
        restart();
}

void VaultSession::compactIfNeeded()
{
    if (!m_vault->wantsCompaction() || !m_model)
        return;
    // The store's writer runs it off the main thread; a failure leaves the journal to a later tick.
    m_model->store().workingCopies().compactWorkingCopy(m_vault);
}

std::optional<VaultSession::Pairing> VaultSession::parsePairing(const QString &record)
{
    const QStringList parts = record.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() != 2)
        return std::nullopt;
    const QUuid slot = QUuid::fromString(parts[0]);
    bool ok = false;
    const double ends = parts[1].toDouble(&ok);
    if (slot.isNull() || !ok)
        return std::nullopt;
    return Pairing{slot, ends};
}

QString VaultSession::pairingKey() const
{
    return pairingKeyFor(m_vault->manifest().workspaceID);
}

std::optional<VaultSession::Pairing> VaultSession::pairing() const
{
    const QVariant stored = m_defaults->value(pairingKey());
    if (!stored.isValid())
        return std::nullopt;
    return parsePairing(stored.toString());
}

void VaultSession::record(const QUuid &slotID, double ends)
{
    m_defaults->setValue(pairingKey(), slotID.toString(QUuid::WithoutBraces).toUpper() + QLatin1Char(' ')
                                           + QString::number(ends, 'g', QLocale::FloatingPointShortest));
}

RecoveryKey VaultSession::startPairing(Instant now)
{
    if (!endPairing(true))
        throw VaultError::storage(QStringLiteral("the last pairing key couldn't be removed"));
    VaultStore::AddedPairing added = m_vault->addPairingKey(now);
    record(added.slotID, now.secondsSince1970 + 600);
    return added.key;
}

bool VaultSession::endPairing(bool syncing)
{
    const std::optional<Pairing> current = pairing();
    if (!current)
        return true;
    try {
        m_vault->removePairingKey(current->slotID);
    } catch (const VaultError &error) {
        qCCritical(logVault, "The pairing key couldn't be removed yet: %s", kindName(error.kind()));
        record(current->slotID, std::min(wallClock().secondsSince1970, current->ends));
        return false;
    }
    m_defaults->remove(pairingKey());
    // The storage place still offers the pairing key until the changed key slots reach it.
    if (syncing && m_model)
        m_model->storage().syncAfterCurrent();
    return true;
}

void VaultSession::endExpiredPairing(Instant now)
{
    const std::optional<Pairing> current = pairing();
    if (current && current->ends <= now.secondsSince1970)
        endPairing(true);
}

SerialQueue &VaultSession::keyring()
{
    if (!m_keyring)
        m_keyring = std::make_unique<SerialQueue>(QStringLiteral("vault keyring"));
    return *m_keyring;
}

void VaultSession::keyKept(bool kept)
{
    m_keyKept = kept;
    m_keyKnown = true;
    emit quickUnlockChanged();
}

bool VaultSession::quickUnlockEnabled() const
{
    return !m_highRisk && m_deviceKeys && m_keyKept
        && !m_defaults->value(QLatin1String(VaultDefaults::sharedDevice), false).toBool()
        && m_defaults->value(QLatin1String(VaultDefaults::quickUnlock), false).toBool();
}

bool VaultSession::quickUnlockKnown() const
{
    return m_highRisk || !m_deviceKeys || m_keyKnown;
}

QFuture<std::optional<QString>> VaultSession::quickUnlockUnavailable() const
{
    if (!m_deviceKeys)
        return QtFuture::makeReadyFuture(std::optional<QString>(QStringLiteral("Quick unlock isn't available for these notes.")));
    return m_deviceKeys->unavailable();
}

QFuture<void> VaultSession::enableQuickUnlock()
{
    if (m_highRisk || !m_deviceKeys || m_defaults->value(QLatin1String(VaultDefaults::sharedDevice), false).toBool())
        return QtFuture::makeReadyFuture();
    const VaultManifest manifest = m_vault->manifest();
    const QByteArray key = m_vault->keys().exportRootForDeviceStore();
    std::shared_ptr<DeviceKeyStore> keys = m_deviceKeys;
    const std::uint64_t round = ++m_keyRound;
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    whenFinished(this, keyring().async([keys, key, manifest] { keys->save(key, manifest.workspaceID, manifest.epoch); }),
                 [this, promise, round](QFuture<void> saved) {
                     try {
                         saved.waitForFinished();
                     } catch (...) {
                         promise->setException(std::current_exception());
                         promise->finish();
                         return;
                     }
                     if (round == m_keyRound) {
                         m_defaults->setValue(QLatin1String(VaultDefaults::quickUnlock), true);
                         keyKept(true);
                     }
                     promise->finish();
                 });
    return promise->future();
}

void VaultSession::disableQuickUnlock()
{
    ++m_keyRound;
    m_defaults->setValue(QLatin1String(VaultDefaults::quickUnlock), false);
    if (m_deviceKeys) {
        std::shared_ptr<DeviceKeyStore> keys = m_deviceKeys;
        const QUuid workspace = m_vault->manifest().workspaceID;
        keyring().post([keys, workspace] {
            try {
                keys->remove(workspace);
            } catch (const VaultError &error) {
                qCWarning(logVault, "Couldn't remove the quick-unlock key: %s", kindName(error.kind()));
            }
        });
    }
    keyKept(false);
}

} // namespace tovra
