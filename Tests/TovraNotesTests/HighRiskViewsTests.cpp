// The high-risk mode's screens: the setup sheet's rules (what may be turned on, the problems
// that follow typing, a generated credential shown once), the unlock window, the Labs rows,
// the Privacy & Security sections with the export question and the turn-off sheet, and the
// Storage & Sync pane held while the mode is on. Each screen is written under build/screenshots.
#include "HighRiskTestSupport.h"
#include "PaneTestSupport.h"

#include "TovraNotes/Library/HighRiskGate.h"
#include "TovraNotes/Library/HighRiskModel.h"
#include "TovraNotes/Services/StorageService.h"
#include "TovraNotes/Views/HighRisk/HighRiskGateView.h"
#include "TovraNotes/Views/HighRisk/HighRiskSetupForm.h"
#include "TovraNotes/Views/HighRisk/HighRiskViews.h"
#include "TovraNotes/Views/Settings/SettingsView.h"
#include "TovraNotes/Views/Storage/StorageScreenParts.h"
#include "TovraNotes/Views/Storage/StorageSettingsView.h"
#include "TovraCore/FeatureFlags.h"
#include "TovraPlatform/Continuation.h"
#include "TovraSecurityMode/DeviceCheck.h"
#include "TovraPlatform/SerialQueue.h"
#include "TovraText/AppPasteboard.h"

#include <QtGui/QAccessible>
#include <QtWidgets/QApplication>
#include <QtCore/QTimer>
#include <QtWidgets/QMessageBox>
#include <QtCore/QSettings>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>

#include <gtest/gtest.h>

#include <atomic>

using namespace tovra;
using namespace tovra::test;

namespace {

// The two passcodes differ, since a form whose second credential equals the private one is never
// ready. Both must also pass the policy of the kind a new form starts with, because readyForm sets
// no kind.
const QString goodPasscode = QStringLiteral("vqmr-tkzp-hwxd");
const QString otherPasscode = QStringLiteral("bnfs-gyjc-radu");

// Builds a form that meets every condition, so a test can break one and know what made it unready.
// The first argument of the setters picks the credential: true is the private one, false the
// second. The setters for the repetitions get the same text as the credentials, as a differing
// repetition alone makes the form unready.
HighRiskSetupForm readyForm()
{
    HighRiskSetupForm form;
    form.setCredential(true, goodPasscode);
    form.setRepetition(true, goodPasscode);
    form.setCredential(false, otherPasscode);
    form.setRepetition(false, otherPasscode);
    // Destruction's own acknowledgement is left out: it isn't needed while `destroys` is off, and
    // the case that turns destruction on relies on finding it unset.
    form.understandsLoss = form.understandsCopies = form.understandsSync = true;
    return form;
}

} // namespace

TEST(HighRiskSetupForms, ReadyOnlyWhenEveryConditionHolds)
{
    ASSERT_TRUE(readyForm().ready());
    EXPECT_FALSE(HighRiskSetupForm().ready());
    // Each entry undoes one condition of a ready form, and its text is printed on a failure to
    // tell which rule was lost.
    const std::vector<std::pair<const char *, std::function<void(HighRiskSetupForm &)>>> breaks{
        {"private repetition differs", [](auto &f) { f.setRepetition(true, otherPasscode); }},
        {"second repetition empty", [](auto &f) { f.setRepetition(false, QString()); }},
        {"second equals the private one",
         [](auto &f) {
             // Both the credential and its repetition change. With the first alone, the form would
             // be unready because the repetition differs, and the rule against equal credentials
             // would go untested.
             f.setCredential(false, goodPasscode);
             f.setRepetition(false, goodPasscode);
         }},
        {"loss not understood", [](auto &f) { f.understandsLoss = false; }},
        {"copies not understood", [](auto &f) { f.understandsCopies = false; }},
        {"sync not understood", [](auto &f) { f.understandsSync = false; }},
        {"destruction on, not understood", [](auto &f) { f.destroys = true; }},
        {"a cloud copy with no choice", [](auto &f) { f.hasCloudCopies = true; }},
        {"working", [](auto &f) { f.working = true; }},
    };
    for (const auto &[name, change] : breaks) {
        // A fresh form for each entry, so that an earlier break can't be what makes a later one
        // unready.
        HighRiskSetupForm form = readyForm();
        change(form);
        EXPECT_FALSE(form.ready()) << name;
    }
    // Turning destruction off again readies it; its acknowledgement keeps its value.
    HighRiskSetupForm form = readyForm();
    form.destroys = true;
    form.understandsDestruction = true;
    EXPECT_TRUE(form.ready());
    form.destroys = false;
    EXPECT_TRUE(form.ready());
    EXPECT_TRUE(form.understandsDestruction);
    // From here a choice about the cloud copy is required. Either answer satisfies the form,
    // keeping the copy as much as removing it; only the lack of an answer holds it back.
    form.hasCloudCopies = true;
    for (CloudCopyChoice choice : {CloudCopyChoice::remove, CloudCopyChoice::keep}) {
        form.cloudCopy = choice;
        EXPECT_TRUE(form.ready());
    }
    // A running device check leaves the form's own conditions met but holds the button: `ready()`
    // speaks of what was entered, `canTurnOn()` also of what is under way. `working`, by contrast,
    // makes `ready()` itself false.
    form.checking = true;
    EXPECT_TRUE(form.ready());
    EXPECT_FALSE(form.canTurnOn());
}

TEST(HighRiskSetupForms, ProblemsFollowTheTypingAndShortPinsAreTooShortFirst)
{
    HighRiskSetupForm form;
    form.setKind(CredentialKind::numeric);
    // Two texts with letters and two of digits alone, five and eleven long. All must be called too
    // short, whether or not the policy itself says so for them.
    for (const QString &text : {QStringLiteral("12ab"), QStringLiteral("ab"), QStringLiteral("40817"),
                                QStringLiteral("93817264501")}) {
        const CredentialProblems policy = CredentialPolicy::problems(text, CredentialKind::numeric);
        const CredentialProblems problems = form.problems(text);
        // Exactly one, because the form adds the problem only where the policy left it out. Adding
        // it regardless would list it twice for a text the policy already calls too short.
        EXPECT_EQ(problems.count(CredentialProblem::tooShort), 1) << text.toStdString();
        // Where the policy names it, it stays where the policy put it; otherwise it comes first.
        if (policy.contains(CredentialProblem::tooShort))
            EXPECT_EQ(problems, policy) << text.toStdString();
        else
            EXPECT_EQ(problems, CredentialProblems{CredentialProblem::tooShort} + policy) << text.toStdString();
    }
    // Twelve digits are enough, where the eleven of "93817264501" above were not, so the limit
    // lies between the two.
    EXPECT_FALSE(form.problems(QStringLiteral("397150284613")).contains(CredentialProblem::tooShort));
    // The second list waits for its own text, and for the private one before the relations.
    form.setCredential(false, QStringLiteral("397150284613"));
    EXPECT_TRUE(form.alternativeProblems().isEmpty());
    // Both credentials now hold the same text. The clash is reported on the second list alone; the
    // private credential, valid by itself, keeps an empty one.
    form.setCredential(true, QStringLiteral("397150284613"));
    EXPECT_TRUE(form.primaryProblems().isEmpty());
    EXPECT_TRUE(form.alternativeProblems().contains(CredentialProblem::sameAsPrimary));
    form.setCredential(false, QString());
    EXPECT_TRUE(form.alternativeProblems().isEmpty());
}

TEST(HighRiskSetupForms, AShownCredentialHidesOnceTypedBackOrReplacedAndAKindChangeClears)
{
    // Ignores its arguments and returns a fixed twelve-digit PIN, so the steps below can type back
    // a known text.
    const auto generate = [](CredentialKind, const std::optional<QString> &) { return QStringLiteral("502918374650"); };
    HighRiskSetupForm form;
    form.setKind(CredentialKind::numeric);
    // A leftover repetition, there to show that generating a credential empties it. If it stayed,
    // it would be compared with a PIN it was never typed for.
    form.setRepetition(true, QStringLiteral("1"));
    form.useRandom(true, generate);
    EXPECT_EQ(form.primary, QStringLiteral("502918374650"));
    EXPECT_TRUE(form.primaryAgain.isEmpty());
    EXPECT_TRUE(form.shownPrimary);
    // The first eleven of the twelve digits: a matching beginning isn't enough to hide the
    // credential. Only the whole text, typed next, proves that it was written down.
    form.setRepetition(true, QStringLiteral("50291837465"));
    EXPECT_TRUE(form.shownPrimary);
    form.setRepetition(true, QStringLiteral("502918374650"));
    EXPECT_FALSE(form.shownPrimary);

    form.useRandom(false, generate);
    // The generated PIN with a 1 added. Editing the credential itself means the one on show is no
    // longer the one in use, so it hides without any repetition.
    form.setCredential(false, QStringLiteral("5029183746501"));
    EXPECT_FALSE(form.shownAlternative);

    // A generator that fails must change nothing: the exception stays inside `useRandom`, and the
    // private credential set earlier is still there.
    form.useRandom(true, [](CredentialKind, const std::optional<QString> &) -> QString { throw std::runtime_error("x"); });
    EXPECT_EQ(form.primary, QStringLiteral("502918374650"));

    // Fills and shows the second credential again, so the kind change has something to clear on
    // both sides: the private PIN with its repetition, and a second PIN still on show.
    form.useRandom(false, generate);
    form.setKind(CredentialKind::alphanumeric);
    EXPECT_TRUE(form.primary.isEmpty() && form.primaryAgain.isEmpty() && form.alternative.isEmpty()
                && form.alternativeAgain.isEmpty());
    EXPECT_FALSE(form.shownPrimary || form.shownAlternative);
}

// Each test gets its own temporary data folder, software keys and clock through HighRiskFolder.
// Nothing is provisioned by default: `setUp` of the folder differs from GoogleTest's `SetUp` by
// its capital letter and runs only when a test calls it.
class HighRiskScreens : public ::testing::Test, public HighRiskFolder {
protected:
    // Unlocks through a new gate and waits for the answer, so `setUp` must have run before. On a
    // refusal it records a failure with the gate's message, or else the result's, and returns
    // null; callers that go on to use the model have to assert it first.
    std::shared_ptr<AppModel> open(const QString &credential)
    {
        std::shared_ptr<HighRiskGate> gate = this->gate();
        QFuture<HighRiskGate::Result> opened = gate->unlock(credential);
        await(opened);
        EXPECT_TRUE(resultOf(opened).model) << gate->message().value_or(resultOf(opened).failure.value_or(QString())).toStdString();
        return resultOf(opened).model;
    }
    // A library outside the mode, with its storage set to the local place. It uses none of the
    // provisioned keys, so a test can hold it beside the two secured libraries.
    std::shared_ptr<AppModel> ordinary()
    {
        auto storage = std::make_unique<StorageService>(StorageConfigurationStore(data));
        storage->chooseLocal();
        return std::make_shared<AppModel>(tickingStore(temp), nullptr, std::move(storage));
    }
    void TearDown() override
    {
        // The pasteboard policy is set for the whole process and outlives the fixture, so it goes
        // back to the general one before another test runs. Queued events are then handled while
        // the temporary folder still exists.
        AppPasteboard::set(AppPasteboard::Policy::general);
        QCoreApplication::processEvents();
    }
};

TEST_F(HighRiskScreens, UnlockWindowTakesOneTryAndShowsTheGatesWords)
{
    for (CredentialKind kind : {CredentialKind::numeric, CredentialKind::alphanumeric}) {
        HighRiskFolder folder;
        // The kind goes only into the written configuration, which is where the window's title
        // comes from. The provisioned credentials are PINs in both rounds, so the passcode round
        // stops after the picture and only the numeric one types.
        folder.setUp(false, QStringLiteral("hrsm"), kind);
        std::shared_ptr<HighRiskGate> gate = folder.gate();
        HighRiskGateView view(*gate);
        view.resize(640, 480);
        view.show();
        const bool numeric = kind == CredentialKind::numeric;
        EXPECT_EQ(view.title(), numeric ? QStringLiteral("Enter PIN") : QStringLiteral("Enter Passcode"));
        EXPECT_FALSE(view.button()->isEnabled());
        EXPECT_TRUE(saveScreen(view, numeric ? QStringLiteral("hrsm-unlock-pin.png") : QStringLiteral("hrsm-unlock-passcode.png")));
        if (!numeric)
            continue;
        // Return in the empty field starts nothing; a refusal empties the field and keeps the button off.
        QTest::keyClick(view.field(), Qt::Key_Return);
        EXPECT_FALSE(gate->unlocking());
        QTest::keyClicks(view.field(), wrongPin);
        EXPECT_TRUE(view.button()->isEnabled());
        // The try starts and the field empties at once, before the gate has answered. The second
        // Return, sent while the first try may still run, therefore finds nothing to send and
        // can't count as another attempt.
        QTest::keyClick(view.field(), Qt::Key_Return);
        EXPECT_TRUE(view.field()->text().isEmpty());
        QTest::keyClick(view.field(), Qt::Key_Return);
        awaitUntil([&] { return !gate->unlocking(); });
        EXPECT_EQ(view.messageLabel()->text(), QStringLiteral("Incorrect. Try again."));
        EXPECT_FALSE(view.button()->isEnabled());
        EXPECT_TRUE(saveScreen(view, QStringLiteral("hrsm-unlock-refused.png")));
        // The private PIN hands the opened library on.
        std::shared_ptr<AppModel> opened;
        // Connected after the refusal, so the model it receives comes from the private PIN's try.
        // Holding the shared pointer keeps the library open for the check of its role.
        QObject::connect(&view, &HighRiskGateView::opened, [&](std::shared_ptr<AppModel> model, QString) { opened = model; });
        QTest::keyClicks(view.field(), privatePin);
        view.unlock();
        awaitUntil([&] { return bool(opened); });
        EXPECT_EQ(opened->presentation().highRisk(), HighRiskRole::privateVault);
    }
}

// The TPM's longer answers wrap under the field, at the usual size and a narrow one.
TEST_F(HighRiskScreens, UnlockWindowWrapsATpmAnswer)
{
    HighRiskFolder folder;
    const auto unusable = std::make_shared<UnusableBindings>(folder.secrets);
    // Replaced before `setUp` and `gate`, because `environment()` copies the pointer at the time
    // it is called. Later replacement would leave the gate with the ordinary software keys.
    folder.bindings = unusable;
    folder.setUp(false);
    std::shared_ptr<HighRiskGate> gate = folder.gate();
    ASSERT_TRUE(gate);
    // Set only once the keys exist and the gate is made. From now on each `load` throws, so the
    // correct private PIN typed below is answered with the device key's problem and not with a
    // wrong credential.
    unusable->problem = DeviceKeyProblem::lockedOut;
    HighRiskGateView view(*gate);
    view.resize(640, 480);
    view.show();
    QTest::keyClicks(view.field(), privatePin);
    view.unlock();
    awaitUntil([&] { return !gate->unlocking(); });
    EXPECT_EQ(view.messageLabel()->text(), HighRiskGate::deviceKeyMessage(DeviceKeyProblem::lockedOut));
    EXPECT_TRUE(saveScreen(view, QStringLiteral("hrsm-unlock-tpm.png"))); // checks nothing is cut, narrow too
}

TEST_F(HighRiskScreens, LabsRowsShowOnlyInAnOrdinaryLibrary)
{
    EXPECT_FALSE(HighRiskLabsRows::shows(nullptr));
    std::shared_ptr<AppModel> plain = ordinary();
    EXPECT_TRUE(HighRiskLabsRows::shows(plain.get()));
    setUp(true);
    // The private PIN has to come first: the mode is armed, so opening with the decoy PIN destroys
    // the private keys, and the private library couldn't be opened after it.
    for (const QString &pin : {privatePin, decoyPin}) {
        std::shared_ptr<AppModel> model = open(pin);
        ASSERT_TRUE(model);
        EXPECT_FALSE(HighRiskLabsRows::shows(model.get()));
        model->presentation().setHighRisk(std::nullopt);
        // Still an open encrypted library.
        EXPECT_FALSE(HighRiskLabsRows::shows(model.get()));
    }

    QSettings defaults;
    // The flag lives in the application's settings, outside the temporary folder. A value left by
    // an earlier run would start the toggle checked, and the first click would then turn it off;
    // it is removed at the end for the same reason.
    defaults.remove(FeatureFlags::preferenceKey(FeatureFlag::highRiskSecurityModeV070));
    SettingsView general(nullptr);
    auto *rows = new HighRiskLabsRows(*plain);
    general.addLabs(rows, HighRiskLabsRows::footer());
    general.show();
    EXPECT_FALSE(rows->toggle()->isChecked());
    EXPECT_FALSE(rows->setUpButton()->isVisible());
    rows->toggle()->click();
    EXPECT_TRUE(rows->setUpButton()->isVisible());
    // Read through a new QSettings object, to show that the click stored the preference and didn't
    // merely change the toggle.
    EXPECT_TRUE(QSettings().value(FeatureFlags::preferenceKey(FeatureFlag::highRiskSecurityModeV070)).toBool());
    EXPECT_TRUE(general.findChild<QLabel *>(QStringLiteral("labsFooter"))->text().contains(QStringLiteral("preview")));
    EXPECT_TRUE(saveScreen(general, QStringLiteral("hrsm-labs.png")));
    defaults.remove(FeatureFlags::preferenceKey(FeatureFlag::highRiskSecurityModeV070));
}

// A sample note's text takes a no-break space typed into it as one.
TEST_F(HighRiskScreens, ASampleNotesTextKeepsATypedNoBreakSpace)
{
    std::shared_ptr<AppModel> plain = ordinary();
    HighRiskSetupSheet sheet(*plain);
    sheet.show();
    sheet.findChild<QCheckBox *>(QStringLiteral("addsSamples"))->click();
    ASSERT_FALSE(sheet.form().samples.empty());
    const QString before = sheet.form().samples.front().text;
    auto *body = sheet.findChild<QPlainTextEdit *>();
    ASSERT_TRUE(body);
    // QTextDocument keeps line breaks as paragraph separators in its raw text, so the sample's
    // newlines are converted before comparing. The match also proves that the editor found is the
    // one for the first sample.
    ASSERT_EQ(body->document()->toRawText(), QString(before).replace(QLatin1Char('\n'), QChar::ParagraphSeparator));
    body->setFocus();
    QTest::keyClick(body, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(body, QStringLiteral("\u00A0kg"));
    // Qt's `toPlainText` turns no-break spaces into ordinary ones, so text taken from the editor
    // that way would fail here. The cursor was moved to the very end first, which is why the
    // expected text is the old one with the addition after it.
    EXPECT_EQ(sheet.form().samples.front().text, before + QStringLiteral("\u00A0kg"));
}

TEST_F(HighRiskScreens, SetupSheetShowsProblemsAndTheDeviceCheck)
{
    std::shared_ptr<AppModel> plain = ordinary();
    HighRiskSetupSheet sheet(*plain);
    sheet.show();
    EXPECT_FALSE(sheet.findChild<QPushButton *>(QStringLiteral("turnOn"))->isEnabled());
    sheet.findChild<QRadioButton *>(QStringLiteral("kindPIN"))->click();
    EXPECT_EQ(sheet.form().kind, CredentialKind::numeric);
    // The acknowledgement reads to a screen reader as on the screen, with the kind just chosen.
    QCheckBox *understands = sheet.findChild<QCheckBox *>(QStringLiteral("understandsDestruction"));
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(understands)
                    ->text(QAccessible::Name)
                    .startsWith(QStringLiteral("Typing the second PIN makes my notes unreadable")));
    // Eight digits, fewer than the twelve a PIN needs, so the list must open with the length
    // problem whatever else the policy finds.
    QTest::keyClicks(sheet.findChild<QLineEdit *>(QStringLiteral("primary")), QStringLiteral("19840512"));
    QTest::keyClicks(sheet.findChild<QLineEdit *>(QStringLiteral("alternativeAgain")), QStringLiteral("1"));
    // Looked up inside the private credential's section, so that a list of the same name elsewhere
    // in the sheet can't be taken for it.
    const QLabel *problems = sheet.findChild<QWidget *>(QStringLiteral("primarySection"))->findChild<QLabel *>(QStringLiteral("problems"));
    EXPECT_TRUE(problems->text().startsWith(explanation(CredentialProblem::tooShort)));
    sheet.findChild<QCheckBox *>(QStringLiteral("destroys"))->click();
    sheet.findChild<QCheckBox *>(QStringLiteral("addsSamples"))->click();
    EXPECT_EQ(sheet.findChild<QLabel *>(QStringLiteral("keyHolder"))->text(), HighRiskSetupSheet::keyHolderText(false));
    sheet.resize(600, 1900);
    EXPECT_TRUE(saveScreen(sheet, QStringLiteral("hrsm-setup.png")));

    // A refused turn-on keeps the sheet open with the credentials to type again.
    HighRiskSetupSheet ready(*plain);
    // The form is assigned directly, past the fields, so `refresh` has to follow to bring the
    // sheet in line with it.
    ready.form() = readyForm();
    ready.refresh();
    std::optional<HighRiskModel::Enabling> asked;
    // Stands in for the real operation: it keeps the request for the checks below and answers with
    // a refusal, so no keys or libraries are made.
    ready.enable = [&](HighRiskModel::Enabling request) {
        asked = request;
        return QtFuture::makeReadyFuture(HighRiskSetupOutcome{QStringLiteral("Those can't be used. Choose others.")});
    };
    ready.turnOn();
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->primary, goodPasscode);
    EXPECT_TRUE(asked->samples.empty());
    awaitUntil([&] { return !ready.form().working; });
    EXPECT_EQ(ready.form().failure, QStringLiteral("Those can't be used. Choose others."));
    EXPECT_TRUE(ready.form().primary.isEmpty() && ready.form().alternativeAgain.isEmpty());

    // The device check over a throwaway store of its own, as the sheet runs it.
    HighRiskSetupSheet checking(*plain);
    auto store = std::make_shared<MemorySecretStore>();
    const QString folder = temp.path() + QStringLiteral("/check");
    // Local copies of the fixture's pointers, so the check can capture them by value. It runs as a
    // job outside the shared pool, and this way it owns all it uses without holding the fixture.
    auto clock = this->clock;
    auto kdf = this->kdf;
    // Starts as true, so the false expected at the end can only have been written by the check
    // itself. Were it to start false, a check that never ran would pass.
    auto onPool = std::make_shared<std::atomic<bool>>(true);
    checking.deviceCheck = [store, folder, clock, kdf, onPool] {
        onPool->store(SharedPool::inJob());
        return HRSMDeviceCheck::run(store, std::make_shared<SoftwareBindingStore>(store), folder, 3,
                                    HRSMProfile::current, std::chrono::milliseconds(0), clock, kdf)
            .text();
    };
    checking.show();
    checking.check();
    EXPECT_FALSE(checking.findChild<QPushButton *>(QStringLiteral("turnOn"))->isEnabled());
    awaitUntil([&] { return !checking.form().checking; });
    ASSERT_TRUE(checking.form().checkReport);
    EXPECT_FALSE(checking.form().checkReport->isEmpty());
    // It waits on the keyring, so it holds no thread of the shared pool.
    EXPECT_FALSE(onPool->load());
    checking.resize(600, 1900);
    EXPECT_TRUE(saveScreen(checking, QStringLiteral("hrsm-setup-check.png")));
}

TEST_F(HighRiskScreens, SecuritySectionsInEachLibraryAndTheExportQuestion)
{
    setUp(true);
    std::shared_ptr<AppModel> mine = open(privatePin);
    ASSERT_TRUE(mine);
    HighRiskSecuritySections sections(*mine);
    sections.resize(760, 420);
    sections.show();
    ASSERT_TRUE(sections.findChild<QWidget *>(QStringLiteral("destruction")));
    EXPECT_TRUE(saveScreen(sections, QStringLiteral("hrsm-security-private.png")));

    // The question is the alert's own text, which every desktop shows; its title names the app.
    QString question;
    QString titled;
    // `askExports` doesn't return until the alert is closed, so the answer has to come from a
    // timer that fires in the alert's own event loop. If the alert isn't active yet, the function
    // schedules itself again; otherwise it notes the texts and dismisses it, which counts as a no.
    std::function<void()> answerAlert = [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box) {
            QTimer::singleShot(0, &sections, answerAlert);
            return;
        }
        question = box->text();
        titled = box->windowTitle();
        box->reject();
    };
    QTimer::singleShot(0, &sections, answerAlert);
    EXPECT_FALSE(sections.askExports()) << "dismissed";
    EXPECT_EQ(question, QStringLiteral("Allow exports from these notes?"));
    EXPECT_EQ(titled, QStringLiteral("TovraNotes"));

    int asked = 0;
    bool answer = false;
    // From here a counter and a fixed answer replace the alert, so the clicks below don't block
    // and the number of questions can be checked.
    sections.askExports = [&] {
        ++asked;
        return answer;
    };
    // A refused question must leave no trace: the switch, which the click had turned on, goes
    // back, and the library's exports stay forbidden.
    sections.exportsSwitch()->click();
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(sections.exportsSwitch()->isChecked());
    EXPECT_FALSE(mine->presentation().exportsAllowed());
    answer = true;
    sections.exportsSwitch()->click();
    awaitUntil([&] { return mine->presentation().exportsAllowed(); });
    EXPECT_TRUE(sections.exportsSwitch()->isChecked());
    // The permission is read back from the library's own store, as the switch and the presentation
    // alone wouldn't show that it was saved.
    QFuture<std::optional<QString>> stored = mine->store().tasks().appValue(QStringLiteral("hrsm.exportsAllowed"));
    await(stored);
    EXPECT_EQ(resultOf(stored), QStringLiteral("1"));
    // Switching off takes effect without a question, so the count stays at the two from the clicks
    // that asked to switch on.
    sections.exportsSwitch()->click();
    awaitUntil([&] { return !mine->presentation().exportsAllowed(); });
    EXPECT_EQ(asked, 2);

    // The turn-off sheet: nothing to send while empty, the operation's words on a refusal.
    sections.openTurnOff();
    HighRiskTurnOffSheet *sheet = sections.turnOffSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->field()->placeholderText(), QStringLiteral("Private PIN"));
    EXPECT_FALSE(sheet->turnOffButton()->isEnabled());
    EXPECT_TRUE(saveScreen(*sheet, QStringLiteral("hrsm-turn-off.png")));
    // While it runs: no cancelling, no closing.
    auto pending = std::make_shared<QPromise<HighRiskSetupOutcome>>();
    // Started but without a result, the promise keeps the sheet working for as long as the test
    // needs. QPromise can't be copied, so the action shares it through a pointer.
    pending->start();
    sheet->turnOffAction = [pending](const QString &) { return pending->future(); };
    QTest::keyClicks(sheet->field(), wrongPin);
    sheet->turnOff();
    EXPECT_TRUE(sheet->working());
    EXPECT_FALSE(sheet->cancelButton()->isEnabled());
    // QDialog calls `reject` when Escape is pressed. The call is virtual, so going through the
    // base class still reaches the sheet's handling, which must keep it open until the operation
    // has answered.
    static_cast<QDialog *>(sheet)->reject();
    EXPECT_TRUE(sheet->isVisible());
    pending->addResult(HighRiskSetupOutcome{QStringLiteral("Try again in a minute.")});
    pending->finish();
    awaitUntil([&] { return !sheet->working(); });
    EXPECT_EQ(sheet->failure(), QStringLiteral("Try again in a minute."));
    EXPECT_TRUE(sheet->cancelButton()->isEnabled());

    // Now the real operation, over the fixture's keys and clock. The decoy PIN opens a library of
    // its own, yet it is refused here like a wrong one, and the mode stays set up.
    sheet->turnOffAction = [this, &mine](const QString &credential) {
        return HighRiskModel::turnOff(*mine, {credential, bindings, secrets, kdf, clock, nullptr, nullptr});
    };
    QTest::keyClicks(sheet->field(), decoyPin);
    sheet->turnOff();
    awaitUntil([&] { return !sheet->working(); });
    EXPECT_EQ(sheet->failure(), QStringLiteral("That isn't your private PIN or passcode."));
    EXPECT_TRUE(sheet->field()->text().isEmpty());
    EXPECT_TRUE(HighRisk::isSetUp(data));
    sheet->close();
    QCoreApplication::processEvents();

    // The other library (which, armed, also destroys the private keys) shows only the first section.
    {
        std::shared_ptr<AppModel> other = open(decoyPin);
        ASSERT_TRUE(other);
        HighRiskSecuritySections sections(*other);
        sections.resize(760, 420);
        sections.show();
        EXPECT_FALSE(sections.findChild<QWidget *>(QStringLiteral("highRiskMode")));
        EXPECT_TRUE(sections.findChild<QPushButton *>(QStringLiteral("lockNow")));
        EXPECT_TRUE(saveScreen(sections, QStringLiteral("hrsm-security-other.png")));
        // Exports can't be switched on in the other library.
        await(HighRiskModel::setExportsAllowed(*other, true));
        // Called directly, past the screen that offers no such switch, to show that the operation
        // itself refuses and that hiding the control isn't the only barrier.
        EXPECT_FALSE(other->presentation().exportsAllowed());
    }
}

// While the mode holds, the pane refuses every change of place with the held words.
TEST_F(HighRiskScreens, HeldStoragePaneRefusesChangesOfPlace)
{
    std::shared_ptr<AppModel> plain = ordinary();
    const std::optional<StorageConfiguration> before = plain->storage().configuration();
    StorageSettingsView pane(plain->storage(), &plain->notes(), {});
    // The hold is set by hand on an ordinary library's pane, so the test needs no provisioned keys
    // and covers the pane's own refusal.
    pane.setHeld(true);
    pane.show();
    const std::vector<std::pair<const char *, std::function<void()>>> refusals{
        {"change storage", [&] { pane.openChangeStorage(); }},
        {"start over", [&] { pane.confirmStartOver(); }},
        {"add redundant", [&] { pane.addRedundant(StorageProviderKind::dropbox); }},
    };
    for (const auto &[name, act] : refusals) {
        act();
        EXPECT_EQ(pane.failure(), storagescreens::heldText) << name;
        EXPECT_FALSE(pane.changeStorageSheet()) << name;
    }
    // Compared after all three attempts: a refusal has to come before anything is written, not
    // only show its words.
    EXPECT_EQ(plain->storage().configuration(), before);
}

TEST(HighRiskPrivacyRecents, OnlyThisApplicationsEntriesGo)
{
    // Three cases: a.pdf is listed for this application alone, b.pdf for it and Viewer, c.txt for
    // Editor alone. The first bookmark goes whole, the second loses one application entry but
    // stays, and the third isn't touched.
    const QByteArray xbel = R"(<?xml version="1.0" encoding="UTF-8"?>
<xbel version="1.0" xmlns:bookmark="http://www.freedesktop.org/standards/desktop-bookmarks">
  <bookmark href="file:///a.pdf" added="x">
    <info><metadata owner="http://freedesktop.org"><bookmark:applications>
      <bookmark:application name="TovraNotes" exec="tovranotes %u" count="1"/>
    </bookmark:applications></metadata></info>
  </bookmark>
  <bookmark href="file:///b.pdf" added="x">
    <info><metadata owner="http://freedesktop.org"><bookmark:applications>
      <bookmark:application name="TovraNotes" exec="tovranotes %u" count="1"/>
      <bookmark:application name="Viewer" exec="viewer %u" count="2"/>
    </bookmark:applications></metadata></info>
  </bookmark>
  <bookmark href="file:///c.txt" added="x">
    <info><metadata owner="http://freedesktop.org"><bookmark:applications>
      <bookmark:application name="Editor" exec="editor %u" count="1"/>
    </bookmark:applications></metadata></info>
  </bookmark>
</xbel>
)";
    const QString pruned = QString::fromUtf8(HighRiskPrivacy::prunedRecentFiles(xbel, QStringLiteral("TovraNotes")));
    EXPECT_FALSE(pruned.contains(QStringLiteral("a.pdf")));
    EXPECT_TRUE(pruned.contains(QStringLiteral("b.pdf")));
    EXPECT_TRUE(pruned.contains(QStringLiteral("name=\"Viewer\"")));
    EXPECT_TRUE(pruned.contains(QStringLiteral("c.txt")));
    EXPECT_FALSE(pruned.contains(QStringLiteral("TovraNotes")));
    EXPECT_TRUE(pruned.endsWith(QStringLiteral("</xbel>\n")));
    // With no entry for the name, the bytes come back exactly as given, so a list that needs no
    // pruning isn't reformatted.
    EXPECT_EQ(HighRiskPrivacy::prunedRecentFiles(xbel, QStringLiteral("Nobody")), xbel);
}

TEST_F(HighRiskScreens, MainWindowShowsTheGateWhileSecured)
{
    setUp(false);
    // The window is built from a gate that nobody has unlocked, so its first screen must be the
    // gate's and not a library's.
    MainWindow window(Launch::secured(gate()), std::function<bool()>());
    EXPECT_EQ(window.screen()->objectName(), QStringLiteral("highRiskGate"));
}
