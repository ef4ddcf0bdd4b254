/*
 * Takes a typed credential through to an opened library. unlock hands the slow part to open on a
 * worker thread, which has the key manager judge the credential and, once it is accepted, collects
 * the vault, its flags and its tokens in an Opening. The continuation then turns that into a
 * message on the gate or into a model with a started VaultSession. One attempt runs at a time, and
 * the gate stays busy until the worker's promise is finished, so each road through the worker has
 * to finish it.
 */
#include "TovraNotes/Library/HighRiskGate.h"

#include "TovraNotes/Library/AppEnvironment.h"
#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Library/HighRiskMode.h"
#include "TovraNotes/Library/HighRiskPrivacy.h"
#include "TovraNotes/Library/SealedTokenVault.h"
#include "TovraNotes/Library/VaultSession.h"
#include "TovraCrypto/Zeroize.h"
#include "TovraPlatform/Continuation.h"
#include "TovraPlatform/Log.h"
#include "TovraPlatform/SerialQueue.h"
#include "TovraSecurityMode/HRSMKeyManager.h"
#include "TovraSecurityMode/SecureCredential.h"
#include "TovraStore/NoteStore.h"
#include "TovraText/PrivateTyping.h"
#include "TovraVault/HeldVault.h"
#include "TovraVault/VaultStore.h"

#include <QtCore/QPromise>
#include <QtCore/QSettings>

#include <cmath>
#include <typeinfo>

namespace tovra {

namespace {

const QString incorrect = QStringLiteral("Incorrect. Try again.");
const QString cantUnlock = QStringLiteral("TovraNotes can't unlock right now.");
const QString cantOpen = QStringLiteral("TovraNotes couldn't open your notes.");

// What the worker found: the key manager's answer and, for an accepted credential, the opened library.
struct Opening {
    UnlockOutcome outcome;
    bool unusable = false;   // accepted, but no usable unlocked vault
    bool openFailed = false; // the library's files didn't open
    bool destructionArmed = false;
    bool exportsAllowed = false;
    std::shared_ptr<VaultStore> vault;
    // Its store is moved into the model by the continuation; the rest goes to the VaultSession.
    Vault::Opened opened;
    SealedTokenVault::Tokens tokens;
};

// Runs on the worker and may block. For a credential that isn't accepted only `outcome` is set.
// Exceptions not caught here reach the worker in unlock, which turns them into an unavailable
// outcome.
std::shared_ptr<Opening> open(const QString &data, HRSMKeyManager &manager, const QString &text, CredentialKind kind,
                              const std::shared_ptr<PinSettings> &pins)
{
    auto out = std::make_shared<Opening>();
    {
        // The inner scope and the wipe limit this object's life to the unlock call, so it isn't
        // kept through the slow opening of the library.
        SecureCredential credential(text, kind);
        out->outcome = manager.unlock(credential);
        credential.wipe();
    }
    using Kind = UnlockOutcome::Kind;
    const bool isPrivate = out->outcome.kind == Kind::privateSession;
    if (!isPrivate && out->outcome.kind != Kind::decoySession)
        return out;
    // Taken before the keys are evicted, because the workspace id and the root key in it are still
    // needed to open the library.
    const std::optional<UnlockedVault> unlocked = manager.unlocked();
    manager.lockAndEvictKeys();
    const std::optional<QUuid> workspace = unlocked ? HeldVault::workspace(unlocked->workspaceID) : std::nullopt;
    if (!workspace) {
        out->unusable = true;
        return out;
    }
    // Stays false for a decoy session, whatever the unlocked vault says.
    out->destructionArmed = isPrivate && unlocked->destructionArmed;
    QByteArray key = unlocked->rootKey.rawBytes();
    try {
        auto [vault, opened] = HeldVault::open(HighRisk::directory(*workspace, data), key, VaultPins(pins));
        out->vault = std::move(vault);
        out->opened = std::move(opened);
    } catch (const std::exception &error) {
        qCWarning(logVault, "A library of the high-risk mode didn't open: %s", typeid(error).name());
        out->openFailed = true;
    }
    // Comes after the catch and before the early return, so it runs whether the library opened or
    // its opening failed with a standard exception.
    zeroize(key);
    if (out->openFailed)
        return out;
    NoteStore &store = *out->opened.store;
    if (isPrivate) {
        // Fails closed: a read that fails forbids exports.
        try {
            QFuture<std::optional<QString>> read = store.tasks().appValue(QStringLiteral("hrsm.exportsAllowed"));
            // A value that was never stored isn't equal to "1" either, so it forbids exports just
            // as a failed read does.
            out->exportsAllowed = resultOf(read) == QStringLiteral("1");
        } catch (const std::exception &) {
            out->exportsAllowed = false;
        }
    }
    // Read here because waiting for the result blocks. A failure isn't caught in this function, so
    // it ends the whole attempt as unavailable.
    QFuture<SealedTokenVault::Tokens> tokens = SealedTokenVault::tokens(store);
    out->tokens = resultOf(tokens);
    return out;
}

} // namespace

// Two objects stand on the same pins file: the QSettings goes to the VaultSession, the PinSettings
// to the worker for opening the vault.
HighRiskGate::HighRiskGate(QString data, CredentialKind kind, std::shared_ptr<HRSMKeyManager> manager,
                           QString pinsFile, ModelMaker makeModel, QObject *parent)
    : QObject(parent), m_data(std::move(data)), m_kind(kind), m_manager(std::move(manager)),
      m_pins(std::make_shared<QSettings>(pinsFile, QSettings::IniFormat)),
      m_pinSettings(std::make_shared<PinSettings>(pinsFile)), m_makeModel(std::move(makeModel))
{
    // A default; whatever it holds when an unlock succeeds is copied into the session.
    restart = VaultSession::standardRestart;
}

HighRiskGate::~HighRiskGate() = default;

QString HighRiskGate::waitMessage(double seconds)
{
    // Rounded up so that the wait isn't understated: 61 seconds give 2 and "Try again in 2
    // minutes.", while 60 seconds or fewer give the sentence for one minute.
    const double minutes = std::ceil(seconds / 60);
    if (minutes > 1)
        return QStringLiteral("Try again in %1 minutes.").arg(qint64(minutes));
    return QStringLiteral("Try again in a minute.");
}

QString HighRiskGate::deviceKeyMessage(DeviceKeyProblem problem)
{
    switch (problem) {
    case DeviceKeyProblem::lockedOut:
        return QStringLiteral("Couldn't use the TPM that holds this library's key: it is locked out for now after too "
                              "many failed authorisations. This didn't count as an attempt.");
    case DeviceKeyProblem::busy:
        return QStringLiteral("Couldn't use the TPM that holds this library's key: it is busy. This didn't count as "
                              "an attempt; try again in a moment.");
    // Leaves the switch for the sentence below, which also serves as the answer for a value
    // outside the enumerators.
    case DeviceKeyProblem::unreachable: break;
    }
    return QStringLiteral("Couldn't reach the TPM that holds this library's key. This didn't count as an attempt.");
}

void HighRiskGate::setUnlocking(bool unlocking)
{
    if (unlocking == m_unlocking)
        return;
    m_unlocking = unlocking;
    emit changed();
}

void HighRiskGate::setMessage(const std::optional<QString> &message)
{
    if (message == m_message)
        return;
    m_message = message;
    emit changed();
}

QFuture<HighRiskGate::Result> HighRiskGate::unlock(const QString &text)
{
    // A second try during a running one, or an empty text, gets an empty result at once; the
    // message and the running try are left alone.
    if (m_unlocking || text.isEmpty())
        return QtFuture::makeReadyFuture(Result{});
    setUnlocking(true);
    setMessage(std::nullopt);

    // Two promises are in play: `work` brings the worker's findings to the continuation, and
    // `promise` gives the caller the answer. The continuation is attached before the worker is
    // started.
    auto work = std::make_shared<QPromise<std::shared_ptr<Opening>>>();
    QFuture<std::shared_ptr<Opening>> opening = work->future();
    work->start();
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> result = promise->future();
    promise->start();
    whenFinished(this, opening, [this, promise](QFuture<std::shared_ptr<Opening>> finished) {
        // The returns below go through here. The busy flag drops before the result is delivered,
        // so a caller reacting to the result can try again at once.
        const auto answer = [&](Result value) {
            setUnlocking(false);
            promise->addResult(std::move(value));
            promise->finish();
        };
        std::shared_ptr<Opening> found = resultOf(finished);
        using Kind = UnlockOutcome::Kind;
        switch (found->outcome.kind) {
        case Kind::rejected:
            setMessage(incorrect);
            return answer({});
        case Kind::unavailable:
            // A TPM problem takes precedence over a retry time; the general sentence is left for
            // when neither is given.
            setMessage(found->outcome.deviceKey     ? deviceKeyMessage(*found->outcome.deviceKey)
                       : found->outcome.retryAfter ? waitMessage(*found->outcome.retryAfter)
                                                   : cantUnlock);
            return answer({});
        case Kind::privateSession:
        case Kind::decoySession:
            break;
        }
        if (found->unusable) {
            setMessage(cantUnlock);
            return answer({});
        }
        if (found->openFailed) {
            setMessage(cantOpen);
            return answer({});
        }
        const bool isPrivate = found->outcome.kind == Kind::privateSession;
        // Kept before the owning pointer is moved into the model, because the token vault below
        // still needs the store.
        NoteStore *store = found->opened.store.get();
        std::shared_ptr<AppModel> model;
        try {
            model = m_makeModel(std::move(found->opened.store));
        } catch (const std::exception &error) {
            qCCritical(logVault, "The unlocked library's model failed: %s", typeid(error).name());
        }
        // A maker that threw and one that returned null end alike: the failure travels in the
        // result, and no message is set on the gate.
        if (!model)
            return answer({nullptr, modelFailure});
        model->setCalendarTokens(std::make_unique<SealedTokenVault>(*store, std::move(found->tokens)));
        auto session = std::make_unique<VaultSession>(found->vault, found->opened, m_pins,
                                                      std::make_shared<NoDeviceKeys>(), true);
        session->restart = restart;
        // setVault takes the session over below, so this pointer is what start and the warning are
        // reached through afterwards.
        VaultSession *started = session.get();
        session->setModel(model.get());
        model->setVault(std::move(session));
        model->presentation().setHighRisk(isPrivate ? HighRiskRole::privateVault : HighRiskRole::decoyVault);
        model->presentation().setHighRiskDestructionArmed(found->destructionArmed);
        model->presentation().setExportsAllowed(isPrivate && found->exportsAllowed);
        if (model->storage().needsSetup()) {
            // A failed choice is only logged; the unlock goes on with the opened library.
            try {
                model->storage().chooseLocal();
            } catch (const std::runtime_error &error) {
                qCWarning(logVault, "Couldn't keep the unlocked library's notes here: %s", error.what());
            }
        }
        EncryptedLibrary::setActive();
        PrivateTyping::start();
        HighRiskPrivacy::begin();
        HighRiskPrivacy::applyExports(*model);
        // Started after the role, the export and destruction flags and the process-wide switches
        // are in place. The warning is read after the start, so one raised by it is shown too.
        started->start();
        if (started->warning())
            model->presentation().setErrorMessage(*started->warning());
        answer({std::move(model), std::nullopt});
    });
    // The worker is given copies and shared pointers instead of the gate, so it can finish its
    // work even if the gate is destroyed meanwhile.
    const QString data = m_data;
    const CredentialKind kind = m_kind;
    std::shared_ptr<HRSMKeyManager> manager = m_manager;
    std::shared_ptr<PinSettings> pins = m_pinSettings;
    // Every try costs a key stretch and reading the library back: never on the main thread. It waits
    // on the keyring and the TPM, so on a thread of its own rather than the pool's.
    const auto unavailable = [] {
        auto found = std::make_shared<Opening>();
        found->outcome = UnlockOutcome::unavailable(std::nullopt);
        return found;
    };
    const bool started = SharedPool::postAlone([work, data, manager, text, kind, pins, unavailable] {
        std::shared_ptr<Opening> found;
        try {
            found = open(data, *manager, text, kind, pins);
        } catch (const std::exception &error) {
            qCWarning(logVault, "A try at the high-risk mode's gate failed: %s", typeid(error).name());
            found = unavailable();
        } catch (...) { // let out, it would end the process
            qCWarning(logVault, "A try at the high-risk mode's gate failed");
            found = unavailable();
        }
        // Reached after a success and after either catch. Without it the continuation wouldn't run
        // and the gate would refuse every later try.
        work->addResult(found);
        work->finish();
    });
    // With no thread the lambda above doesn't run, so the promise is fulfilled here and the
    // attempt ends through the same continuation as any unavailable one.
    if (!started) {
        qCWarning(logVault, "A try at the high-risk mode's gate failed: no thread");
        work->addResult(unavailable());
        work->finish();
    }
    return result;
}

} // namespace tovra
