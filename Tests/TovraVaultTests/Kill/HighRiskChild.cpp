// The application's side of the high-risk kill harness (HighRiskHarness.h), in the data folder
// TOVRANOTES_DATA_DIR names and on the desktop's keyring:
//   hrsm-kill-child on <stop at> all|names   an ordinary library with a note turns the mode on
//   hrsm-kill-child off <stop at> all|names  the same, relaunched into the private library, turns it off
//   hrsm-kill-child check          a launch as the application makes it, then what opens
// The change stops itself instead of durable step <stop at> (0: never) and otherwise prints
// "steps: N"; "names" counts no single write into a file (StepCounter.h). The check prints "state: readable" or "state: mode", or "problem: ..." when the
// folder is neither. The PINs are stretched by the tests' cheap derivation, not Argon2id: the
// stretching holds no step and took most of every run's time (the unit tests cover the real one).
#include "HighRiskHarness.h"
#include "PoolAtExit.h"
#include "StepCounter.h"
#include "../../TovraSecurityModeTests/SecurityModeTestSupport.h"

#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Library/HighRiskGate.h"
#include "TovraNotes/Library/HighRiskMode.h"
#include "TovraNotes/Library/HighRiskModel.h"
#include "TovraNotes/Library/NoteListController.h"
#include "TovraNotes/Library/SealedTokenVault.h"
#include "TovraNotes/Services/StorageService.h"
#include "TovraNotes/Shell/DataLocation.h"
#include "TovraNotes/Shell/Launch.h"
#include "TovraNotes/Views/HighRisk/HighRiskViews.h"
#include "TovraAuth/Keychain/CalendarKeychain.h"
#include "TovraAuth/Keychain/KeychainNames.h"
#include "TovraPlatform/Continuation.h"
#include "TovraPlatform/SecretService.h"
#include "TovraStore/NoteStore.h"
#include "TovraVault/VaultDirectory.h"

#include <QtCore/QFileInfo>
#include <QtCore/QFutureWatcher>
#include <QtWidgets/QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace tovra;

namespace {

// Sleeps in the event loop until the future ends: a loop that spins takes a core from the
// work that runs beside it.
template <typename T>
void wait(const QFuture<T> &future)
{
    QFutureWatcher<T> watcher;
    watcher.setFuture(future);
    while (!future.isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

int fail(const QString &text)
{
    std::printf("error: %s\n", qPrintable(text));
    std::fflush(stdout);
    return 1;
}

// The same key for the same PIN in every child of a run: turning on, relaunching, the check.
std::shared_ptr<const KeyDerivation> cheapKeys()
{
    static const auto kdf = std::make_shared<test::CheapKeyDerivation>();
    return kdf;
}

// What the application does first: the start-up checks, then the mode's launch when asked for.
Launch launch()
{
    Launch launch = Launch::start();
    if (launch.state() == Launch::State::resuming) {
        HighRiskLaunch::Environment environment = Launch::highRiskEnvironment();
        environment.kdf = cheapKeys();
        QFuture<HighRiskLaunch::Repaired> repaired = Launch::repairHighRisk(DataLocation::directory(), environment);
        wait(repaired);
        launch = Launch::resumedHighRisk(DataLocation::directory(), environment, resultOf(repaired));
    }
    return launch;
}

QStringList titles(AppModel &model)
{
    wait(model.load());
    QStringList out;
    for (const auto &item : model.noteList().items())
        out << item->title();
    out.sort();
    return out;
}

std::optional<QString> appValue(AppModel &model, const QString &key)
{
    QFuture<std::optional<QString>> value = model.store().tasks().appValue(key);
    wait(value);
    return resultOf(value);
}

const QString sealedStorage = QStringLiteral("hrsm.storage");

std::shared_ptr<AppModel> unlock(HighRiskGate &gate, const QString &pin)
{
    QFuture<HighRiskGate::Result> opened = gate.unlock(pin);
    wait(opened);
    return resultOf(opened).model;
}

std::vector<HighRiskSamples::Note> samples()
{
    return {{QUuid::createUuid(), kill::highRiskSampleTitles().at(0), QStringLiteral("Milk\nEggs")},
            {QUuid::createUuid(), kill::highRiskSampleTitles().at(1), QStringLiteral("Call the plumber")}};
}

// The ordinary library with its note and storage files, then the mode turned on as the setup
// sheet turns it on.
std::optional<QString> turnOn(bool armed, int stopAt, bool writes)
{
    Launch opened = launch();
    if (opened.state() != Launch::State::ready)
        return QStringLiteral("the ordinary library didn't open: ") + opened.message();
    std::shared_ptr<AppModel> model = opened.model();
    if (model->storage().needsSetup())
        model->storage().chooseLocal();
    wait(model->store().notes().createNote(std::nullopt, kill::highRiskOwnTitle()));
    if (HighRisk::storageFiles(DataLocation::directory()).empty())
        return QStringLiteral("the ordinary library has no storage files");

    HighRiskModel::Enabling request;
    request.primary = kill::highRiskPrivatePin();
    request.alternative = kill::highRiskOtherPin();
    request.kind = CredentialKind::numeric;
    request.samples = samples();
    // The test machine has no account service to say this user has a login password.
    request.loginPassword = [] { return LoginPassword::Answer::set; };
    request.kdf = cheapKeys();
    if (armed)
        kill::steps::arm(stopAt, writes);
    QFuture<HighRiskSetupOutcome> outcome = HighRiskModel::enable(*model, HighRiskDefaults::completed(request));
    wait(outcome);
    if (!resultOf(outcome).succeeded())
        return QStringLiteral("turning on failed: ") + *resultOf(outcome).failure;
    return std::nullopt;
}

std::optional<QString> turnOff(int stopAt, bool writes)
{
    if (std::optional<QString> failure = turnOn(false, 0, false))
        return failure;
    // The application restarts into the unlock window.
    Launch resumed = launch();
    if (resumed.state() != Launch::State::secured)
        return QStringLiteral("the mode didn't resume after turning on");
    std::shared_ptr<AppModel> model = unlock(*resumed.gate(), kill::highRiskPrivatePin());
    if (!model)
        return QStringLiteral("the private PIN didn't open the private library");
    kill::steps::arm(stopAt, writes);
    HighRiskModel::TurningOff request = HighRiskDefaults::turningOff(kill::highRiskPrivatePin());
    request.kdf = cheapKeys();
    QFuture<HighRiskSetupOutcome> outcome = HighRiskModel::turnOff(*model, std::move(request));
    wait(outcome);
    if (!resultOf(outcome).succeeded())
        return QStringLiteral("turning off failed: ") + *resultOf(outcome).failure;
    return std::nullopt;
}

// The old library or the mode, nothing else.
QString check(QString *state)
{
    const QString data = DataLocation::directory();
    Launch first = launch();
    switch (first.state()) {
    case Launch::State::ready: {
        AppModel &model = *first.model();
        if (model.store().isEncrypted() || VaultDirectory::inside(data).exists())
            return QStringLiteral("an encrypted library opened without the mode");
        if (titles(model) != QStringList{kill::highRiskOwnTitle()})
            return QStringLiteral("the readable library lost its note: ") + titles(model).join(QStringLiteral(", "));
        if (!HighRisk::storageFiles(data).count(QStringLiteral("storage.json")))
            return QStringLiteral("the readable library's storage files are gone");
        if (HighRisk::isSetUp(data))
            return QStringLiteral("the mode's keys stayed beside the readable library");
        if (appValue(model, sealedStorage) || appValue(model, SealedTokenVault::appValueKey))
            return QStringLiteral("the readable library holds the sealed values");
        *state = QStringLiteral("readable");
        return {};
    }
    case Launch::State::secured:
        break;
    case Launch::State::locked:
        return QStringLiteral("a vault behind the ordinary lock screen");
    case Launch::State::failed:
        return QStringLiteral("the launch failed: ") + first.message();
    case Launch::State::resuming:
        return QStringLiteral("the launch kept resuming");
    }
    {
        std::shared_ptr<AppModel> mine = unlock(*first.gate(), kill::highRiskPrivatePin());
        if (!mine)
            return QStringLiteral("the private PIN doesn't open the private library: ")
                   + first.gate()->message().value_or(QString());
        if (titles(*mine) != QStringList{kill::highRiskOwnTitle()})
            return QStringLiteral("the private library lost its note");
        // What a turn-off brings back.
        if (!appValue(*mine, sealedStorage))
            return QStringLiteral("the private library lost its sealed storage files");
    }
    first = Launch::failed({});
    // Locking relaunches the application; the second PIN is tried on that launch.
    Launch second = launch();
    if (second.state() != Launch::State::secured)
        return QStringLiteral("the mode didn't resume a second time");
    std::shared_ptr<AppModel> other = unlock(*second.gate(), kill::highRiskOtherPin());
    if (!other)
        return QStringLiteral("the other PIN doesn't open the other library: ")
               + second.gate()->message().value_or(QString());
    if (titles(*other) != kill::highRiskSampleTitles())
        return QStringLiteral("the other library lost its samples");
    *state = QStringLiteral("mode");
    return {};
}

// The run's keyring items go with it: the keyring is shared by every run.
void forgetKeyring()
{
    for (const QString &base : {QStringLiteral("app.tovranotes.hrsm"), QStringLiteral("app.tovranotes.storage")})
        SecretService::removeAll(KeychainNames::service(base));
    SecretService::removeAll(CalendarKeychain::service());
}

// What the child was asked for, once the application object is there.
int run(int argc, char **argv)
{
    const QByteArray what = argv[1];
    if (what == "check") {
        QString state;
        const QString problem = check(&state);
        forgetKeyring();
        if (problem.isEmpty())
            std::printf("state: %s\n", qPrintable(state));
        else
            std::printf("problem: %s\n", qPrintable(problem));
        std::fflush(stdout);
        return 0;
    }
    if (argc != 4 || (what != "on" && what != "off"))
        return fail(QStringLiteral("usage: hrsm-kill-child on|off <stop at> all|names"));
    const int stopAt = std::atoi(argv[2]);
    const bool writes = std::strcmp(argv[3], "names") != 0;
    const std::optional<QString> failure = what == "on" ? turnOn(true, stopAt, writes) : turnOff(stopAt, writes);
    if (failure)
        return fail(*failure);
    // Everything written on the way out counts too; the application quits after either change.
    QCoreApplication::processEvents();
    std::printf("steps: %d\n", kill::steps::count());
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    test::printStackOnCrash();
    test::setUpOpenSslBeforeThePools();
    if (argc < 2 || qEnvironmentVariableIsEmpty("TOVRANOTES_DATA_DIR"))
        return fail(QStringLiteral("usage: hrsm-kill-child on|off <stop at> all|names | check, in TOVRANOTES_DATA_DIR"));
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TovraNotes"));
    QApplication::setQuitOnLastWindowClosed(false);
    const int result = run(argc, argv);
    test::waitForThePools();
    return result;
}
