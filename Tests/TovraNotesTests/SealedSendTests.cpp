// Sending sealed notes: the send flow's rules (people, PIN, who goes, the sentences), each
// person's lines, the rows' marks, the ways a file leaves, sealing and delivering over real
// sealed files from a real library to accounts on the fake account service, the sheets and
// their screens, and one note from one computer to another person's two computers.
#include "AccountTestSupport.h"
#include "PaneTestSupport.h"

#include "../Support/HookedSecretStore.h"
#include "../Support/SoftwareTpm.h"
#include "SyncTestSupport/FakeSealingDirectory.h"
#include "TovraCore/DocumentSchema.h"
#include "TovraCrypto/Primitives.h"
#include "TovraNotes/Library/PresentationController.h"
#include "TovraNotes/Library/SealedNotes.h"
#include "TovraNotes/Library/SealedPerson.h"
#include "TovraNotes/Library/SealedSending.h"
#include "TovraNotes/Services/SealedInbox.h"
#include "TovraNotes/Services/SealedOutbox.h"
#include "TovraNotes/Services/SealingDevice.h"
#include "TovraNotes/Views/RootView.h"
#include "TovraNotes/Views/Sealed/SealedNoteViews.h"
#include "TovraNotes/Views/Sealed/SealedSendViews.h"
#include "TovraNotes/Views/Sealed/SealedSharing.h"
#include "TovraPlatform/Continuation.h"
#include "TovraPlatform/SerialQueue.h"
#include "TovraPlatform/Tpm.h"
#include "TovraSeal/SealedNoteError.h"
#include "TovraSeal/SealingIdentity.h"
#include "TovraSecurityMode/SecretStore.h"
#include "TovraSecurityMode/SecurityModeError.h"
#include "TovraSecurityMode/VaultEnvelope.h"
#include "TovraStore/NoteStore.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QSettings>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include <atomic>

namespace tovra::test {
namespace sealsendtest {

using Kind = SealedSending::Stage::Kind;
using Delivery = SealedSending::Delivery;

// HMAC in place of Argon2id: the same shape of key, none of the cost.
class CheapKdf : public KeyDerivation {
public:
    // The result depends on the secret and the salt alone; the cost parameters are ignored.
    // Sealing and opening must both run over this class, because a PIN turned into a key here and
    // by real Argon2id would give two different keys.
    SymmetricKey argon2id(const QByteArray &secret, const QByteArray &salt, const Argon2Parameters &) const override
    {
        // The secret keys the HMAC and the salt is the message. An empty secret becomes one zero
        // byte, so the HMAC is never given an empty key.
        return SymmetricKey(CryptoProvider::hmac(salt, SymmetricKey(secret.isEmpty() ? QByteArray(1, 0) : secret)));
    }
};

// Eight digits is the longest PIN the flow keeps, so this one survives setPIN() whole, and it
// isn't one of those the footer turns down. With it set, canSend() depends only on the people.
const QString pin = QStringLiteral("48291637");

// A new in-memory store for each call makes each identity distinct, and the null second argument
// leaves out the TPM that the hardware-backed test passes there.
SealingIdentity newIdentity()
{
    return SealingIdentity::create(SealingIdentityStore::platformDefault(std::make_shared<MemorySecretStore>(), nullptr));
}

// Builds a directory entry from the public half of an identity, as a look-up would list it. The
// two trailing optional fields stay empty, so a test that needs an added date sets `created` on
// the result.
PublishedSealingKey published(const SealingIdentity &identity, const QString &name)
{
    const SealingPublicKey key = identity.publicKey();
    return {key.id, key.agreement, key.signing, name, std::nullopt, std::nullopt};
}

// A found recipient over the given devices, all sealed to unless held.
SealedLookup foundLookup(const QString &email, const QString &name, const std::vector<PublishedSealingKey> &keys,
                         SealingDeviceChange change = SealingDeviceChange::unchanged(), bool heldBack = false,
                         std::map<QString, Instant> held = {})
{
    // The answer goes through SealedLookups::recipient() instead of being put together by hand.
    // `held` maps single key ids to a time, while `heldBack` speaks for the list as a whole; the
    // two are independent, and the tests set them separately.
    SealingDirectory::Recipient r;
    r.email = email;
    r.name = name;
    r.keys = keys;
    r.change = change;
    r.held = std::move(held);
    r.heldBack = heldBack;
    return SealedLookups::recipient(r);
}

// The text is what status() shows for this person, word for word, so a test can pass the sentence
// it expects to read back.
SealedLookup failedLookup(const QString &text) { return {SealedLookup::Kind::failed, std::nullopt, text}; }
SealedLookup noAccount() { return {SealedLookup::Kind::noAccount, std::nullopt, {}}; }

// One computer of an account on the fake service, its sealing setup in memory.
struct Computer {
    // The shared directory and the sealing device have to be in place before world.make(), which
    // sets up the account over them. A test that swaps world.sealing later must call make() again
    // for the account to use the new one.
    Computer(const std::shared_ptr<FakeSealingDirectory> &directory, const QString &email, const QString &name,
             const QString &device, std::shared_ptr<SecretStore> store = nullptr)
        : world(folder.path(), true, false, email, name)
    {
        // AccountWorld::start counts seconds and the directory's clock milliseconds, hence the
        // factor of 1000. Each computer built on the same directory sets the clock to the same
        // moment, so building another one doesn't move time.
        directory->setNow(std::int64_t(AccountWorld::start * 1000));
        world.service.shareSealing(directory);
        // Without a store of its own the computer uses `secrets`. Passing one lets a test watch or
        // hold up the keyring. The name is captured by value because the function outlives the
        // constructor's argument.
        world.sealing = SealingDevice::over(store ? store : secrets, kdf, [device] { return device; });
        world.make();
    }
    // Reads world.account afresh on each call, so a caller gets the current service even after
    // world.make() has run a second time. A reference kept from before such a call should not be
    // used after it.
    AccountService &account() { return *world.account; }
    // Starts the account and waits for its first look at this computer's sealing key, which
    // finds it listed.
    void startListed()
    {
        // Works for the first computer of an account, which is listed without anyone's approval. A
        // second computer on the same address ends up awaiting approval and would fail the
        // assertion below, so tests start those with start() and check().
        world.account->start();
        await(account().sealingPublication());
        // A fatal assertion returns from this helper only, not from the test that called it.
        // Callers wrap the call in ASSERT_NO_FATAL_FAILURE so that they stop too.
        ASSERT_EQ(account().sealingCheck()->membership.kind, SealingKeyPublisher::Membership::Kind::listed);
    }
    // Runs one full look at the directory. A computer learns what another one published or
    // approved only at its own next look, so tests call this on each side in turn to move a change
    // across.
    void check()
    {
        // A look that is still running is waited out first; otherwise the second wait could end
        // with that earlier look, which may have read the directory before the change the test
        // wants seen.
        await(account().sealingPublication());
        account().publishSealingKey();
        await(account().sealingPublication());
    }
    // Loads the identity from the store each time. The store must already hold a key, which is so
    // once the account has published one; before that there is nothing to dereference.
    QString keyID() { return SealingIdentity::load(world.sealing->store())->keyID(); }
    PublishedSealingKey key(FakeSealingDirectory &directory, const QString &email)
    {
        for (const auto &list : directory.lists(email))
            for (const auto &k : list.keys())
                if (k.id == keyID())
                    return k;
        for (const auto &k : account().sealingCheck()->pending)
            if (k.id == keyID())
                return k;
        ADD_FAILURE() << "not published";
        return {};
    }

    QTemporaryDir folder;
    std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
    std::shared_ptr<const KeyDerivation> kdf = std::make_shared<CheapKdf>();
    AccountWorld world;
};

// A library of its own with one note.
struct SendLibrary {
    // Leaves a loaded library with one note titled "Trip" whose text is "Gate code 4471". The
    // end-to-end test looks for both on the receiving side, so a change here has to be made there
    // as well.
    SendLibrary()
    {
        // Loading has to finish before the store is asked to create a note.
        await(model->load());
        const DocNode doc = DocumentSchema::validate(QByteArray(
            R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"Gate code 4471"}]}]})"))
                                .value();
        auto created = model->store().notes().createNote(std::nullopt, QStringLiteral("Trip"), doc);
        await(created);
        noteID = resultOf(created).id;
    }
    // Declared before the model because members are built in order and tickingStore() needs the
    // folder. Destruction runs the other way round, so the folder is deleted only after this
    // struct has let go of the model.
    QTemporaryDir dir;
    std::shared_ptr<AppModel> model = std::make_shared<AppModel>(tickingStore(dir));
    QString noteID;
};

// Looks into subfolders because a sealed file lies in a folder of its own inside the outbox. A
// folder that doesn't exist gives an empty list, so the check for leftovers holds whether or not
// the outbox itself was removed.
QStringList filesIn(const QString &folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next();
    return out;
}

// The ways out, answered by the test: a mail program that takes the file or not, a menu
// choice and a save location.
class TestServices final : public SealedDeliveryServices {
public:
    // As they stand, the fields describe a desktop with a working mail program and a user who
    // picks Save As and then cancels the file dialog, since `target` is empty. A test changes just
    // what its case needs.
    bool hasMail = true;
    bool mailWorks = true;
    std::optional<Service> choice = Service::saveAs;
    std::optional<QString> target;
    // One entry for each menu shown, holding what it offered. An empty list therefore proves that
    // no menu came up at all.
    std::vector<std::vector<Service>> menus;
    QStringList mailedTo;

    bool mailAvailable() const override { return hasMail; }
    // The file has to exist at the moment of hand-over, which is checked here because the flow may
    // delete it once the delivery is reported. The futures are finished on return, so no dialog or
    // program holds up a test.
    QFuture<bool> mail(const QString &email, const QString &subject, const QString &body, const QString &file) override
    {
        mailedTo << email;
        EXPECT_EQ(subject, SealedSharing::subject);
        EXPECT_EQ(body, SealedSharing::messageText);
        EXPECT_TRUE(QFileInfo::exists(file));
        return QtFuture::makeReadyFuture(mailWorks);
    }
    QFuture<std::optional<QString>> saveLocation(QWidget *) override { return QtFuture::makeReadyFuture(target); }
    // Answers with `choice` whether or not it was among the services offered; it is up to the test
    // to compare `menus` with what it expects.
    QFuture<std::optional<Service>> pick(QWidget *, const std::vector<Service> &offered) override
    {
        menus.push_back(offered);
        return QtFuture::makeReadyFuture(choice);
    }
};

} // namespace sealsendtest

using namespace sealsendtest;

// --- The flow's rules ---

TEST(SealedSendingTest, AddingTrimsKeepsTwentyAndRefusesTheSameAddress)
{
    SealedSending flow(QStringLiteral("n"), QStringLiteral("Trip"));
    ASSERT_TRUE(flow.add(QStringLiteral(" \tbea@example.org\r\n"), std::nullopt));
    EXPECT_EQ(flow.people().front()->email(), QStringLiteral("bea@example.org"));
    const struct {
        const char *address;
        bool added;
    } cases[] = {
        {"BEA@Example.ORG", false},     // letter case
        {"  bea@example.org ", false},  // spaces
        {"bea@example.org\n", false},   // a trailing line break
        {"\u00A0bea@example.org", true}, // a no-break space isn't trimmed: another address
        {"", false},
        {" \t ", false},
        {"not an address", true}, // add() takes a contact's address as it is
    };
    // The rows run in order against one flow, so an address that is accepted stays and counts for
    // the rows after it. add() gives null for a refusal, which is what the comparison turns into a
    // yes or no.
    for (const auto &c : cases)
        EXPECT_EQ(flow.add(QString::fromUtf8(c.address), std::nullopt) != nullptr, c.added) << c.address;
    // Three people are in by now: Bea, the no-break-space address and "not an address". The loop
    // names the rest after the current size, p3 up to p19, which fills the flow to twenty without
    // a repeated address.
    while (flow.people().size() < 20)
        ASSERT_TRUE(flow.add(QStringLiteral("p%1@example.org").arg(flow.people().size()), std::nullopt));
    EXPECT_FALSE(flow.canAdd());
    EXPECT_FALSE(flow.add(QStringLiteral("late@example.org"), std::nullopt)) << "a 21st";
    flow.remove(flow.people().back());
    EXPECT_TRUE(flow.add(QStringLiteral("late@example.org"), std::nullopt)) << "room again after a removal";
}

TEST(SealedSendingTest, TypedAddressesAndPINsAreChecked)
{
    // Surrounding white space is forgiven, inner white space is not, and that includes the Unicode
    // em space in the last row. There must be exactly one @ with something before it, and a domain
    // with a dot that isn't its first character.
    const struct {
        const char *typed;
        bool looks;
    } addresses[] = {
        {"bea@example.org", true},  {"  bea@example.org\n", true}, {"be a@example.org", false},
        {"bea.example.org", false}, {"a@b@example.org", false},    {"@example.org", false},
        {"bea@example", false},     {"bea@.example.org", false},   {"bea@exa\u2003mple.org", false},
    };
    for (const auto &a : addresses) {
        SealedSending flow(QStringLiteral("n"), QString());
        EXPECT_EQ(SealedSending::looksLikeEmail(QString::fromUtf8(a.typed)), a.looks) << a.typed;
        flow.setTyped(QString::fromUtf8(a.typed));
        // Unlike add(), which takes a contact's address as it is, addTyped() applies
        // looksLikeEmail() first. The typed text is cleared only when a person was really added,
        // so a mistyped address can be corrected.
        EXPECT_EQ(flow.addTyped() != nullptr, a.looks) << a.typed;
        EXPECT_EQ(flow.typed().isEmpty(), a.looks) << "refused text stays in the field";
    }

    // setPIN() drops whatever isn't an ASCII digit and then keeps the first eight: "58a2-9 1"
    // becomes 58291, and 583920174 loses its last 4. A PIN that is too short or too common is
    // still kept, and the footer says what is wrong. An empty one gets the general advice, not a
    // complaint.
    const struct {
        const char *assigned;
        const char *kept;
        const char *footer; // empty: the advice
    } pins[] = {
        {"58a2-9 1", "58291", ""},
        {"583920174", "58392017", ""},
        {"\u0661\u0662\u0663\u0664", "", ""}, // other digits aren't ASCII
        {"735", "735", "At least 4 digits."},
        {"1234", "1234", "That PIN is among the first anyone would try. Choose another."},
    };
    for (const auto &p : pins) {
        SealedSending flow(QStringLiteral("n"), QString());
        flow.setPIN(QString::fromUtf8(p.assigned));
        EXPECT_EQ(flow.pin(), QString::fromUtf8(p.kept)) << p.assigned;
        const QString footer = flow.pinFooter();
        if (*p.footer)
            EXPECT_EQ(footer, QString::fromUtf8(p.footer));
        else
            EXPECT_TRUE(footer.startsWith(QStringLiteral("Tell them the PIN some other way"))) << footer.toStdString();
    }
}

TEST(SealedSendingTest, WhoGoesAndWhenSendIsOffered)
{
    // Two devices for Bea and one for Cal, but people are what the title counts. The keys are
    // shared between the two recipients, which doesn't matter here because nothing is sealed.
    const SealingIdentity one = newIdentity();
    const SealingIdentity two = newIdentity();
    const auto bea = foundLookup(QStringLiteral("bea@example.org"), QStringLiteral("Bea Lima"),
                                 {published(one, QStringLiteral("Desk")), published(two, QStringLiteral("Laptop"))},
                                 SealingDeviceChange::firstUse());
    const auto changed = foundLookup(QStringLiteral("cal@example.org"), QStringLiteral("Cal"),
                                     {published(one, QStringLiteral("Desk"))},
                                     SealingDeviceChange::changed({published(one, QStringLiteral("Desk"))}, {}, {}));
    const auto keyless = foundLookup(QStringLiteral("dee@example.org"), QStringLiteral("Dee"), {});

    SealedSending flow(QStringLiteral("n"), QStringLiteral("Trip"));
    EXPECT_EQ(flow.sendTitle(), QStringLiteral("Send"));
    SealedPerson *b = flow.add(QStringLiteral("bea@example.org"), std::nullopt);
    SealedPerson *c = flow.add(QStringLiteral("cal@example.org"), std::nullopt);
    SealedPerson *d = flow.add(QStringLiteral("dee@example.org"), std::nullopt);
    SealedPerson *e = flow.add(QStringLiteral("eve@example.org"), std::nullopt);
    flow.setPIN(pin);
    // No look-up has an answer yet, so nobody goes, and the valid PIN on its own isn't enough.
    EXPECT_FALSE(flow.canSend()) << "nobody found yet";
    d->setLookup(keyless);
    e->setLookup(noAccount());
    EXPECT_TRUE(flow.going().empty()) << "no account, or no keys: left out";
    b->setLookup(bea);
    EXPECT_TRUE(flow.canSend());
    // With one person going the footer uses the first name, "Bea" out of "Bea Lima". Once Cal goes
    // too it changes to "them", as checked further down.
    EXPECT_TRUE(flow.pinFooter().startsWith(QStringLiteral("Tell Bea the PIN")));
    c->setLookup(changed);
    // Cal counts as going although the changed list isn't confirmed yet; Dee and Eve are left out.
    // So the title already says 2 while canSend() is still false: who goes and whether sending may
    // start are separate questions.
    EXPECT_EQ(flow.sendTitle(), QStringLiteral("Send to 2"));
    EXPECT_FALSE(flow.canSend()) << "a changed list waits for the user";
    c->setConfirmedChange(true);
    EXPECT_TRUE(flow.canSend());
    EXPECT_TRUE(flow.pinFooter().startsWith(QStringLiteral("Tell them the PIN")));
    e->setLookup(std::nullopt);
    // The promise is started and left open so that Eve's look-up stays under way for as long as
    // the test needs. Eve was left out a moment ago, yet the answer could turn her into someone
    // who goes, so Send has to wait for it.
    QPromise<SealedLookup> pending;
    pending.start();
    e->lookUp([&](const QString &, bool) { return pending.future(); }, false);
    EXPECT_FALSE(flow.canSend()) << "someone not going is still being looked up";
    pending.addResult(noAccount());
    pending.finish();
    // The person takes in the answer through the event loop, so lookingUp() need not be false
    // straight after finish().
    awaitUntil([&] { return !e->lookingUp(); });
    EXPECT_TRUE(flow.canSend());
    flow.setPIN(QStringLiteral("123"));
    EXPECT_FALSE(flow.canSend());
    // The line belongs to a delivery in progress; in the composing stage there is none to show.
    EXPECT_EQ(flow.deliveryLine(), std::nullopt) << "composing";
}

TEST(SealedSendingTest, FailureSentences)
{
    const QString tooLarge = QStringLiteral("This note is too large to send sealed: 50 MB at most, with its pictures and files.");
    const QString signIn = QStringLiteral("Sign in to TovraNotes to send sealed notes.");
    const QString offline =
        QStringLiteral("TovraNotes can't reach your account right now. Check your internet connection and try again.");
    const QString other = QStringLiteral("The note couldn't be sealed. Nothing was sent.");
    // message() sorts out errors of several unrelated classes, which is why the cases travel as
    // exception pointers. Different causes share a sentence when the user can do the same about
    // them: being signed out and an "unauthorized" refusal both ask for a sign-in, while
    // "rate_limited" falls through to the general sentence.
    const struct {
        std::exception_ptr error;
        QString sentence;
    } cases[] = {
        {std::make_exception_ptr(SealedSendFailure(SealedSendError::tooLarge)), tooLarge},
        {std::make_exception_ptr(SealedSendFailure(SealedSendError::filesMissing)),
         QStringLiteral("Some of this note's pictures or files haven't arrived on this computer yet. Try again once they have.")},
        {std::make_exception_ptr(SealedNoteError(SealedNoteError::Kind::tooLarge)), tooLarge},
        {std::make_exception_ptr(SealedSendFailure(SealedSendError::signedOut)), signIn},
        {std::make_exception_ptr(AccountError::signedOut()), signIn},
        {std::make_exception_ptr(AccountError::refused(QStringLiteral("unauthorized"))), signIn},
        {std::make_exception_ptr(AccountError::refused(QStringLiteral("rate_limited"))), other},
        {std::make_exception_ptr(SealedSendFailure(SealedSendError::notApproved)),
         QStringLiteral("This computer isn't on your account's device list for sealed notes yet. Approve it on another "
                        "of your devices (Settings › Account › Sealed Notes), or start a new list if you no longer have them.")},
        {std::make_exception_ptr(AccountError::unreachable()), offline},
        {std::make_exception_ptr(SealedNoteError(SealedNoteError::Kind::secureEnclaveUnavailable)),
         SealedSending::keyUnavailableText},
        {std::make_exception_ptr(SealedNoteError(SealedNoteError::Kind::identityUnreadable)), SealedSending::keyUnavailableText},
        {std::make_exception_ptr(SecurityModeError::of(SecurityModeError::Kind::secureEnclaveUnavailable)), SealedSending::keyUnavailableText},
        {std::make_exception_ptr(SealedNoteError(SealedNoteError::Kind::invalidRecipients)), other},
        {std::make_exception_ptr(SealedOutboxError(SealedOutboxError::Kind::writeFailed)), other},
    };
    // The sentence alone wouldn't tell which row failed, as several rows expect the same one, so
    // the error's type is printed too.
    for (const auto &c : cases)
        EXPECT_EQ(SealedSending::message(c.error), c.sentence) << errorTypeName(c.error).toStdString();
}

// --- One person ---

TEST(SealedPersonTest, NamesStatusAndLines)
{
    const SealingIdentity one = newIdentity();
    const SealingIdentity two = newIdentity();
    PublishedSealingKey desk = published(one, QStringLiteral("Desk"));
    desk.created = Instant(1.7e9);
    // The name is a single control character, which cleans to nothing. The device lines below then
    // call it "A device".
    const PublishedSealingKey nameless = published(two, QStringLiteral("\u0007"));

    // Names.
    const struct {
        std::optional<PickedContact> contact;
        std::optional<SealedLookup> lookup;
        const char *title;
        const char *first;
    } names[] = {
        {std::nullopt, std::nullopt, "bea@example.org", "bea@example.org"},
        {PickedContact{QStringLiteral(" \u0001\u0002 "), QStringLiteral("bea@example.org"), {}},
         foundLookup(QStringLiteral("bea@example.org"), QStringLiteral("Bea  Maria Lima"), {desk}), "Bea Maria Lima", "Bea"},
        {PickedContact{QString(), QStringLiteral("bea@example.org"), {}},
         foundLookup(QStringLiteral("bea@example.org"), QString(), {desk}), "bea@example.org", "bea@example.org"},
        {PickedContact{QStringLiteral("Beatriz"), QStringLiteral("bea@example.org"), {}}, std::nullopt, "Beatriz", "Beatriz"},
    };
    // Names are cleaned before use: control characters go and runs of spaces become one, so "Bea
    // Maria Lima" reads "Bea Maria Lima", with "Bea" as the first name. When neither the contact
    // nor the account leaves a usable name, the title and the first name are both the whole
    // address.
    for (const auto &n : names) {
        SealedPerson person(QStringLiteral("bea@example.org"), n.contact);
        person.setLookup(n.lookup);
        EXPECT_EQ(person.title(), QString::fromUtf8(n.title));
        EXPECT_EQ(person.firstName(), QString::fromUtf8(n.first));
    }
    SealedPerson spaces(QStringLiteral("x@example.org"), PickedContact{QStringLiteral("   "), {}, {}});
    spaces.setLookup(foundLookup(QStringLiteral("x@example.org"), QStringLiteral("   "), {desk}));
    EXPECT_EQ(spaces.title(), QStringLiteral("x@example.org")) << "a blank name cleans to nothing";
    // The first number that isn't blank is taken, and it is returned untouched, leading space
    // included. When all are blank there is no phone.
    SealedPerson phoned(QStringLiteral("x@example.org"),
                        PickedContact{QStringLiteral("X"), {}, {QStringLiteral("  "), QStringLiteral(" +1 555 0100")}});
    EXPECT_EQ(phoned.phone(), QStringLiteral(" +1 555 0100"));
    SealedPerson phoneless(QStringLiteral("x@example.org"), PickedContact{QStringLiteral("X"), {}, {QStringLiteral(" ")}});
    EXPECT_EQ(phoneless.phone(), std::nullopt);

    // Status lines, in their rules' order.
    const auto bea = [&](std::vector<PublishedSealingKey> keys, SealingDeviceChange change, bool compared = false) {
        // foundLookup() has no parameter for `compared`, so it is set on the finished recipient.
        SealedLookup l = foundLookup(QStringLiteral("bea@example.org"), QStringLiteral("Bea Lima"), std::move(keys), change);
        l.recipient->compared = compared;
        return l;
    };
    // "Sent" wins over everything, even a replaced device list, and a list that needs confirming
    // is reported before any device count. The hint to compare safety numbers on a first note
    // gives way to "safety number compared" once that has been done.
    const struct {
        std::optional<SealedLookup> lookup;
        bool sent;
        const char *status;
    } statuses[] = {
        {bea({desk}, SealingDeviceChange::replaced({}, {})), true, "Sent"},
        {std::nullopt, false, "Their TovraNotes account's email address."},
        {failedLookup(QStringLiteral("Too many addresses were looked up. Try again in an hour.")), false,
         "Too many addresses were looked up. Try again in an hour."},
        {noAccount(), false, "No TovraNotes account yet: left out."},
        {bea({desk}, SealingDeviceChange::replaced({}, {})), false, "Their devices changed: select them to check and confirm."},
        {bea({}, SealingDeviceChange::unchanged()), false, "None of their devices can open it yet: left out."},
        {bea({desk}, SealingDeviceChange::unchanged()), false, "Can open it (1 device)"},
        {bea({desk, nameless}, SealingDeviceChange::firstUse()), false,
         "Can open it (2 devices) \u00B7 first note: compare safety numbers"},
        {bea({desk}, SealingDeviceChange::firstUse(), true), false, "Can open it (1 device) \u00B7 safety number compared"},
    };
    for (const auto &s : statuses) {
        SealedPerson person(QStringLiteral("bea@example.org"), std::nullopt);
        person.setLookup(s.lookup);
        EXPECT_EQ(person.status(s.sent), QString::fromUtf8(s.status));
    }
    // The two lines differ on purpose when there are no devices: status() says the person is left
    // out, while lookupLine() still reports the plain count of 0.
    SealedPerson none(QStringLiteral("bea@example.org"), std::nullopt);
    none.setLookup(bea({}, SealingDeviceChange::unchanged()));
    EXPECT_EQ(none.lookupLine(), QStringLiteral("Bea Lima can open it (0 devices)"));

    // Device lines and warnings.
    SealedPerson person(QStringLiteral("bea@example.org"), std::nullopt);
    // The second list given to changed() is what the warning reads as removed. Only the nameless
    // device has an entry in the held map, so it alone gets the "not yet" ending and gives the
    // single line of holdAndFreshness().
    person.setLookup(foundLookup(QStringLiteral("bea@example.org"), QStringLiteral("Bea Lima"), {desk, nameless},
                                 SealingDeviceChange::changed({}, {desk}, {}), false, {{nameless.id, Instant(1.8e9)}}));
    const QStringList lines = person.deviceLines();
    ASSERT_EQ(lines.size(), 2);
    // Only the start is compared because a formatted date follows it.
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Desk, added "))) << lines[0].toStdString();
    EXPECT_EQ(lines[1], QStringLiteral("A device (not yet: held)"));
    EXPECT_EQ(person.changeWarning(), QStringLiteral("Bea's devices changed since you last sent: removed \u201CDesk\u201D, "
                                                     "approved on one of their devices. Check with them if you're unsure."));
    EXPECT_EQ(person.firstUseLine(), std::nullopt);
    ASSERT_EQ(person.holdAndFreshness().size(), 1) << "the held device";

    // Confirming is needed for a list held back as well as for a change, but not for a first use,
    // which only brings a hint. When both reasons apply, one warning is shown: the older-list one
    // replaces the held-back one while needsConfirming() stays true.
    const struct {
        SealingDeviceChange change;
        bool heldBack;
        bool needs;
        bool changeWarning;
        bool heldBackWarning;
    } warnings[] = {
        {SealingDeviceChange::unchanged(), true, true, false, true},
        {SealingDeviceChange::older({}, {}), true, true, true, false}, // the older-list warning says it
        {SealingDeviceChange::firstUse(), false, false, false, false},
        {SealingDeviceChange::unchanged(), false, false, false, false},
    };
    for (const auto &w : warnings) {
        SealedPerson p(QStringLiteral("bea@example.org"), std::nullopt);
        p.setLookup(foundLookup(QStringLiteral("bea@example.org"), QStringLiteral("Bea"), {desk}, w.change, w.heldBack));
        EXPECT_EQ(p.needsConfirming(), w.needs);
        EXPECT_EQ(p.changeWarning().has_value(), w.changeWarning);
        EXPECT_EQ(p.heldBackWarning().has_value(), w.heldBackWarning);
    }
}

TEST(SealedPersonTest, ConfirmationLastsForTheSameListAndOneLookUpRuns)
{
    const SealingIdentity one = newIdentity();
    const SealingIdentity two = newIdentity();
    const PublishedSealingKey desk = published(one, QStringLiteral("Desk"));
    const PublishedSealingKey laptop = published(two, QStringLiteral("Laptop"));
    SealedLookup answer = foundLookup(QStringLiteral("bea@example.org"), QStringLiteral("Bea"), {desk},
                                      SealingDeviceChange::replaced({desk}, {}));
    int asked = 0;
    // One promise for each look-up asked for. A future stays tied to its promise's shared state
    // when the vector grows and moves the promises, so earlier look-ups aren't disturbed.
    std::vector<QPromise<SealedLookup>> held;
    const SealedPerson::LookUp ask = [&](const QString &, bool) {
        ++asked;
        held.emplace_back();
        held.back().start();
        return held.back().future();
    };
    // Reads `answer` when it is called, not when the look-up began, so a test can decide on the
    // reply while the look-up is already running.
    const auto answerLast = [&] {
        held.back().addResult(answer);
        held.back().finish();
    };

    SealedPerson person(QStringLiteral("bea@example.org"), std::nullopt);
    person.lookUp(ask, false);
    // The second call passes true and is still dropped, because the first one hasn't been
    // answered: asked stays at 1.
    person.lookUp(ask, true);
    EXPECT_EQ(asked, 1) << "a second look-up never runs beside the first";
    EXPECT_EQ(person.status(false), QStringLiteral("Looking up\u2026"));
    answerLast();
    awaitUntil([&] { return !person.lookingUp(); });
    EXPECT_TRUE(person.needsConfirming());
    person.setConfirmedChange(true);

    // A confirmation covers exactly what the user saw. It survives a refresh only if the keys, the
    // kind of change and the held-back flag are all the same; each of the last three rows alters
    // one of them and loses it.
    const struct {
        std::vector<PublishedSealingKey> keys;
        SealingDeviceChange change;
        bool heldBack;
        bool kept;
    } refreshes[] = {
        {{desk}, SealingDeviceChange::replaced({desk}, {}), false, true},
        {{desk, laptop}, SealingDeviceChange::replaced({desk}, {}), false, false},
        {{desk}, SealingDeviceChange::replaced({desk}, {}), true, false},
        {{desk}, SealingDeviceChange::changed({desk}, {}, {}), false, false},
    };
    // Every round starts again from the same list, confirmed, because the round before may have
    // dropped the confirmation. The list is set first and confirmed second, since the confirmation
    // applies to the list in place.
    for (const auto &r : refreshes) {
        person.setLookup(foundLookup(QStringLiteral("bea@example.org"), QStringLiteral("Bea"), {desk},
                                     SealingDeviceChange::replaced({desk}, {})));
        person.setConfirmedChange(true);
        answer = foundLookup(QStringLiteral("bea@example.org"), QStringLiteral("Bea"), r.keys, r.change, r.heldBack);
        person.lookUp(ask, true);
        EXPECT_EQ(person.confirmedChange(), true) << "kept while the look-up runs";
        answerLast();
        awaitUntil([&] { return !person.lookingUp(); });
        EXPECT_EQ(person.confirmedChange(), r.kept) << r.keys.size() << " keys";
        // All four answers describe a list that needs confirming, so needsConfirming() is exactly
        // the opposite of whether the confirmation was kept.
        EXPECT_EQ(person.needsConfirming(), !r.kept);
    }
}

// --- Rows, details and the safety number's grid ---

TEST(SealedSendViewsTest, MarksGridAndHint)
{
    const SealingIdentity one = newIdentity();
    const PublishedSealingKey desk = published(one, QStringLiteral("Desk"));
    using Tint = SealedMark::Tint;
    // The rows follow the same precedence as the status text: sent comes before a replaced list,
    // and a replaced list before the green seal. A person without usable devices, a failed look-up
    // and an unknown account share one mark, as none of them can be sent to.
    const struct {
        std::optional<SealedLookup> lookup;
        bool sent;
        const char *symbol;
        Tint tint;
    } marks[] = {
        {foundLookup(QStringLiteral("b@example.org"), {}, {desk}, SealingDeviceChange::replaced({}, {})), true,
         "paperplane.fill", Tint::accent},
        {std::nullopt, false, "person.crop.circle", Tint::secondary},
        {foundLookup(QStringLiteral("b@example.org"), {}, {desk}, SealingDeviceChange::replaced({}, {})), false,
         "exclamationmark.triangle.fill", Tint::orange},
        {foundLookup(QStringLiteral("b@example.org"), {}, {desk}), false, "checkmark.seal.fill", Tint::green},
        {foundLookup(QStringLiteral("b@example.org"), {}, {}), false, "person.crop.circle.badge.xmark", Tint::secondary},
        {failedLookup(QStringLiteral("x")), false, "person.crop.circle.badge.xmark", Tint::secondary},
        {noAccount(), false, "person.crop.circle.badge.xmark", Tint::secondary},
    };
    for (const auto &m : marks) {
        SealedPerson person(QStringLiteral("b@example.org"), std::nullopt);
        person.setLookup(m.lookup);
        EXPECT_EQ(SealedPersonRow::mark(person, m.sent), (SealedMark{QString::fromLatin1(m.symbol), m.tint})) << m.symbol;
    }
    SealedPerson byMail(QStringLiteral("b@example.org"), std::nullopt);
    byMail.setSendsByMail(true);
    // The suffix tells how the file will go, so it is dropped once the note is sent and only
    // "Sent" remains.
    EXPECT_TRUE(SealedPersonRow::statusLine(byMail, false).endsWith(QStringLiteral(" \u00B7 by Mail")));
    EXPECT_EQ(SealedPersonRow::statusLine(byMail, true), QStringLiteral("Sent"));

    const struct {
        SealingDeviceChange change;
        bool heldBack;
        Tint tint;
    } warnings[] = {
        {SealingDeviceChange::replaced({}, {}), false, Tint::red},
        {SealingDeviceChange::unchanged(), true, Tint::red},
        {SealingDeviceChange::changed({desk}, {}, {}), false, Tint::orange},
    };
    // The mark is red for a replaced list and for one held back, even if the list itself is
    // unchanged. An ordinary change is orange.
    for (const auto &w : warnings) {
        SealedPerson person(QStringLiteral("b@example.org"), std::nullopt);
        person.setLookup(foundLookup(QStringLiteral("b@example.org"), {}, {desk}, w.change, w.heldBack));
        EXPECT_EQ(SealedPersonDetails::warningMark(person).tint, w.tint);
    }

    // cell() turns the index of a group of five digits into a row and a column, four groups to a
    // row. The 60 digits make 12 groups in 3 rows, so index 11 is row 11 / 4 = 2, column 11 % 4 =
    // 3.
    EXPECT_EQ(SafetyNumberSheet::cell(0), std::pair(0, 0));
    EXPECT_EQ(SafetyNumberSheet::cell(4), std::pair(1, 0)) << "digits 21-25 open row 1";
    EXPECT_EQ(SafetyNumberSheet::cell(11), std::pair(2, 3)) << "digits 56-60 end row 2";
    // Counting 0 to 9 over and over makes neighbouring groups differ, 01234 and then 56789, so a
    // group that was skipped or repeated would show at the start of the spoken text.
    QString sixty;
    for (int i = 0; i < 60; ++i)
        sixty += QChar(u'0' + i % 10);
    EXPECT_TRUE(SafetyNumberSheet::accessibleNumber(sixty).startsWith(QStringLiteral("Safety number 01234, 56789, ")));

    SealedSending flow(QStringLiteral("n"), QString());
    // The hint has three states here: an explanation while the list is empty, nothing while a
    // person is simply there, and the warning about changed devices as soon as someone needs
    // confirming.
    EXPECT_TRUE(SendSealedNoteSheet::hint(flow).startsWith(QStringLiteral("People with a TovraNotes account.")));
    SealedPerson *b = flow.add(QStringLiteral("b@example.org"), std::nullopt);
    EXPECT_EQ(SendSealedNoteSheet::hint(flow), QString());
    b->setLookup(foundLookup(QStringLiteral("b@example.org"), {}, {desk}, SealingDeviceChange::replaced({}, {})));
    EXPECT_TRUE(SendSealedNoteSheet::hint(flow).startsWith(QStringLiteral("Someone's devices changed")));
    // The heights fit 40 for each person plus 8: one gives 48, four give 168. From four on the
    // height stays the same, so seven people are also given 168 and the list scrolls.
    const std::pair<std::size_t, int> heights[] = {{1, 48}, {4, 168}, {7, 168}};
    for (const auto &[n, h] : heights)
        EXPECT_EQ(SendSealedNoteSheet::listHeight(n), h);
}

// --- The ways out ---

TEST(SealedSharingTest, ChannelsAndOutcomes)
{
    using Service = SealedDeliveryServices::Service;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("sealed.tovraseal"));
    {
        // The inner block closes the file, which also writes out its buffer, before any case
        // copies it.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("sealed bytes");
    }
    const QString saved = dir.filePath(QStringLiteral("out/copy.tovraseal"));
    // Only "out" is created. The last case saves into "no", which doesn't exist, so the copy fails
    // there and the failure callback has to run.
    QDir().mkpath(dir.filePath(QStringLiteral("out")));
    // By Mail skips the menu only if there is both an address and a mail program; lacking either,
    // the menu comes up without Mail. A saved copy counts as sent, a mailed one as handed over
    // because the mail program may read it later. Closing the menu or cancelling the dialog is no
    // failure, just not sent.
    const struct {
        const char *name;
        bool byMail;
        bool email;
        bool hasMail;
        bool mailWorks;
        std::optional<Service> choice;
        std::optional<QString> target;
        std::vector<Service> menu; // empty: no menu
        Delivery outcome;
        bool failed;
    } cases[] = {
        {"by Mail straight", true, true, true, true, std::nullopt, std::nullopt, {}, Delivery::handedOver, false},
        {"mail program fails", true, true, true, false, std::nullopt, std::nullopt, {}, Delivery::notSent, true},
        {"by Mail without a mail program", true, true, false, true, Service::saveAs, saved, {Service::saveAs},
         Delivery::sent, false},
        {"by Mail without an address", true, false, true, true, Service::saveAs, saved, {Service::saveAs}, Delivery::sent,
         false},
        {"menu: Mail", false, true, true, true, Service::mail, std::nullopt, {Service::mail, Service::saveAs},
         Delivery::handedOver, false},
        {"menu closed", false, true, true, true, std::nullopt, std::nullopt, {Service::mail, Service::saveAs},
         Delivery::notSent, false},
        {"save cancelled", false, true, true, true, Service::saveAs, std::nullopt, {Service::mail, Service::saveAs},
         Delivery::notSent, false},
        {"saved into a missing folder", false, true, true, true, Service::saveAs, dir.filePath(QStringLiteral("no/x")),
         {Service::mail, Service::saveAs}, Delivery::notSent, true},
    };
    for (const auto &c : cases) {
        auto services = std::make_shared<TestServices>();
        services->hasMail = c.hasMail;
        services->mailWorks = c.mailWorks;
        services->choice = c.choice;
        services->target = c.target;
        // A copy left by an earlier case would make a later one look successful, and QFile::copy()
        // doesn't overwrite an existing file.
        QFile::remove(saved);
        SealedSharing sharing(file, c.email ? std::optional(QStringLiteral("bea@example.org")) : std::nullopt, c.byMail,
                              services);
        int failures = 0;
        // Set before start(), because the services answer at once and the failure could be
        // reported before start() returns.
        sharing.failed = [&] { ++failures; };
        std::vector<Delivery> outcomes;
        sharing.start(nullptr, [&](Delivery how) { outcomes.push_back(how); });
        awaitUntil([&] { return !outcomes.empty(); });
        // The outcome is reported once. Without that rule the flow could move on to the next
        // person twice for a single file, so the late call must not add an entry to `outcomes`.
        sharing.finish(Delivery::sent); // a second report changes nothing
        EXPECT_EQ(outcomes, std::vector<Delivery>{c.outcome}) << c.name;
        EXPECT_EQ(failures, c.failed ? 1 : 0) << c.name;
        EXPECT_EQ(services->menus.empty() ? std::vector<Service>{} : services->menus.front(), c.menu) << c.name;
        if (c.outcome == Delivery::sent) {
            QFile copy(saved);
            ASSERT_TRUE(copy.open(QIODevice::ReadOnly)) << c.name;
            EXPECT_EQ(copy.readAll(), QByteArray("sealed bytes"));
        }
        if (c.outcome == Delivery::handedOver) {
            EXPECT_EQ(services->mailedTo, QStringList{QStringLiteral("bea@example.org")}) << c.name;
        }
    }
}

TEST(SealedSharingTest, TheMailProgramGetsTheAddressOnlyAsAnAddress)
{
    // A stand-in xdg-email on the PATH that writes down its arguments and exits as told.
    QTemporaryDir bin;
    const QString record = bin.filePath(QStringLiteral("args"));
    const QString script = bin.filePath(QStringLiteral("xdg-email"));
    {
        // The script has to be closed before it is run, which the inner block sees to; on Linux a
        // program file still open for writing can't be executed.
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Each argument is appended on a line of its own, and the exit status is read from a
        // second file so that it can change between calls. cat is named by its full path because
        // the PATH set below holds nothing but this folder.
        f.write(QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '%1'; done\nexit \"$(/bin/cat '%2')\"\n")
                    .arg(record, bin.filePath(QStringLiteral("code")))
                    .toUtf8());
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // Opening for writing alone empties the file first, so the new code replaces the old one.
    const auto exitWith = [&](const char *code) {
        QFile f(bin.filePath(QStringLiteral("code")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(code);
    };
    ScopedEnv path("PATH", bin.path().toUtf8());
    const auto services = SealedDeliveryServices::desktop();
    ASSERT_TRUE(services->mailAvailable());

    // An address that would read as a mailto: URI of its own (naming another attachment) or as
    // an option goes after --to, where it is only ever an address.
    const QString sly = QStringLiteral("mailto:x@example.org?attach=/home/u/.ssh/id_ed25519");
    exitWith("0");
    auto mailed = services->mail(sly, SealedSharing::subject, SealedSharing::messageText, QStringLiteral("/tmp/s.tovraseal"));
    awaitUntil([&] { return mailed.isFinished(); });
    EXPECT_TRUE(resultOf(mailed));
    // The record is read before the second call to mail(). The script appends, so afterwards it
    // would hold the arguments of both calls.
    QFile args(record);
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    // The comparison covers the whole argument list in its order. The address must come out as one
    // argument, unchanged, directly after --to and at the very end.
    EXPECT_EQ(QString::fromUtf8(args.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
              (QStringList{QStringLiteral("--utf8"), QStringLiteral("--subject"), SealedSharing::subject,
                           QStringLiteral("--body"), SealedSharing::messageText, QStringLiteral("--attach"),
                           QStringLiteral("/tmp/s.tovraseal"), QStringLiteral("--to"), sly}));

    exitWith("4"); // the mail program couldn't be started
    auto refused = services->mail(QStringLiteral("bea@example.org"), SealedSharing::subject, SealedSharing::messageText,
                                  QStringLiteral("/tmp/s.tovraseal"));
    awaitUntil([&] { return refused.isFinished(); });
    EXPECT_FALSE(resultOf(refused));

    // The same services object now answers differently, so the PATH is looked at on each question
    // and not remembered from the first.
    ScopedEnv nowhere("PATH", bin.filePath(QStringLiteral("none")).toUtf8());
    EXPECT_FALSE(services->mailAvailable());
}

// --- Sealing and delivering, over real files ---

// This computer's preferences in a folder of the test's, before any library loads.
struct SettingsFolder {
    // setPath() applies to the whole process but only to QSettings objects made after it, so this
    // has to be constructed before anything that opens the preferences.
    SettingsFolder() { QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path()); }
    QTemporaryDir dir;
};

class SealedSendFlow : public ::testing::Test {
protected:
    // Sealing is refused for a computer that isn't on its account's device list, so Ana's has to
    // be listed before any test of this fixture sends.
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ana.startListed());
    }

    // A flow for the note with people found over real keys, in the test's outbox; `reads` counts
    // the outbox clock's reads.
    std::unique_ptr<SealedSending> flow(int people, double *clock = nullptr, int *reads = nullptr)
    {
        auto sending = std::make_unique<SealedSending>(library.noteID, QStringLiteral("Trip"));
        // The pointers are copied into the lambda, but what they point to belongs to the test. The
        // outbox may go on reading the clock after the flow is destroyed, so both variables must
        // outlive the removal and not just the flow.
        const auto read = [clock, reads] {
            if (reads)
                ++*reads;
            return clock ? *clock : 0.0;
        };
        // A test that drives the clock gets 5 in place of 5000, so that it soon sees the clock
        // read again. Without a clock the time stands at 0.0, so no file ever grows old enough to
        // be removed under a test that still looks at it.
        SealedSending::Outbox box{outbox, read, clock ? 5 : 5000};
        sending->setOutbox(box);
        sending->setPIN(pin);
        // The look-ups are set directly, so no request is made. The names P0, P1 and P2 turn up
        // again in the delivery lines. There are three identities, and a fourth person would be
        // given the first one's key again.
        for (int i = 0; i < people; ++i) {
            const QString email = QStringLiteral("p%1@example.org").arg(i);
            sending->add(email, std::nullopt)
                ->setLookup(foundLookup(email, QStringLiteral("P%1").arg(i), {published(devices[i % 3], QStringLiteral("Desk"))}));
        }
        return sending;
    }

    // The order of these members matters. The settings path comes first, ahead of any library;
    // outboxDir comes before the path built from it, and the directory before Ana's computer,
    // which registers with it while being constructed.
    SettingsFolder settings;
    QTemporaryDir outboxDir;
    const QString outbox = outboxDir.filePath(QStringLiteral("TovraNotes Sealed"));
    std::shared_ptr<FakeSealingDirectory> directory = std::make_shared<FakeSealingDirectory>();
    Computer ana{directory, QStringLiteral("ana@example.org"), QStringLiteral("Ana Souza"), QStringLiteral("Ana's Desk")};
    SendLibrary library;
    const SealingIdentity devices[3] = {newIdentity(), newIdentity(), newIdentity()};
};

TEST_F(SealedSendFlow, SealingStopsAtTheFailingPersonAndLeavesNothing)
{
    // The broken key belongs to the second of three people so that one file has already been
    // sealed when the failure comes. That makes the empty outbox at the end a proof of cleaning up
    // and not just of nothing having been written.
    auto sending = flow(3);
    // The second person's key can't be sealed to.
    SealedLookup broken = *sending->people()[1]->lookup();
    broken.recipient->keys.front().agreement = QByteArray(65, '\x04');
    sending->people()[1]->setLookup(broken);
    int delivered = 0;
    // Files are handed over only after all of them are sealed. A failure for P1 therefore means
    // that even P0, whose own file was fine, is never asked for a delivery.
    await(sending->send(*library.model, ana.account(), [&](SealedPerson &, const QString &) {
        ++delivered;
        return QtFuture::makeReadyFuture(Delivery::sent);
    }));
    EXPECT_EQ(sending->stage().kind, Kind::composing);
    EXPECT_EQ(sending->failure(), QStringLiteral("The note couldn't be sealed. Nothing was sent."));
    EXPECT_EQ(delivered, 0);
    EXPECT_TRUE(filesIn(outbox).isEmpty()) << "the first person's file went too";

    // Signed out, or not on the own list: refused before anything is read.
    Computer stranger{directory, QStringLiteral("zed@example.org"), QStringLiteral("Zed"), QStringLiteral("Zed's")};
    await(stranger.account().signOut());
    // The recipient list is empty, yet the error must be signedOut: the account is checked before
    // the recipients are looked at.
    auto refused = SealedSending::seal(library.noteID, {}, pin, *library.model, stranger.account(), outbox);
    try {
        await(refused);
        // waitForFinished() rethrows the exception stored in the future. If it returns normally,
        // sealing went through when it shouldn't have, and the next line records that.
        refused.waitForFinished();
        ADD_FAILURE() << "signed out must fail";
    } catch (const SealedSendFailure &failure) {
        EXPECT_EQ(failure.kind(), SealedSendError::signedOut);
    }
}

// A keyring that notes whether it was asked from a job of the shared pool.
class PoolProbeSecretStore final : public SecretStore {
public:
    // All three operations note the calling thread first and then pass the request on, so the
    // keyring behaves like a plain in-memory one.
    std::optional<QByteArray> read(const QString &account) override
    {
        note();
        return m_items.read(account);
    }
    void write(const QByteArray &data, const QString &account) override
    {
        note();
        m_items.write(data, account);
    }
    void remove(const QString &account) override
    {
        note();
        m_items.remove(account);
    }
    // Atomic because the keyring is asked on other threads than the one the test reads this from.
    // Once set it is never cleared, so a single request from the pool is enough to fail the test.
    std::atomic<bool> askedFromThePool{false};

private:
    void note()
    {
        if (SharedPool::inJob())
            askedFromThePool = true;
    }
    MemorySecretStore m_items;
};

// The keyring (or the TPM behind it) answers in its own time: sealing asks it on a thread of its
// own, so the shared pool's only thread on one core stays free.
TEST_F(SealedSendFlow, SealingNeverAsksTheKeyringFromTheSharedPool)
{
    // The probing keyring is in place from the start, so the final check covers publishing the key
    // in startListed() as well as the sealing.
    auto keyring = std::make_shared<PoolProbeSecretStore>();
    Computer desk{directory, QStringLiteral("dan@example.org"), QStringLiteral("Dan"), QStringLiteral("Dan's"), keyring};
    ASSERT_NO_FATAL_FAILURE(desk.startListed());
    const SealedLookup bea = foundLookup(QStringLiteral("bea@example.org"), QStringLiteral("Bea"),
                                         {published(devices[0], QStringLiteral("Desk"))});
    auto made = SealedSending::seal(library.noteID, {*bea.recipient}, pin, *library.model, desk.account(), outbox);
    await(made);
    EXPECT_EQ(resultOf(made).size(), 1);
    EXPECT_FALSE(keyring->askedFromThePool);
}

TEST_F(SealedSendFlow, DeliveriesOneAtATimeRetriesAndDiscard)
{
    auto sending = flow(3);
    std::vector<QString> lines;
    std::vector<QString> files;
    // The file is added to the list before the answer is picked, so files.size() - 1 is the index
    // of the current delivery: P0 is sent, P1 isn't, P2 is.
    const Delivery answers[] = {Delivery::sent, Delivery::notSent, Delivery::sent};
    await(sending->send(*library.model, ana.account(), [&](SealedPerson &, const QString &file) {
        // The line is recorded inside the callback because it exists only while a delivery is
        // under way.
        lines.push_back(sending->deliveryLine().value_or(QString()));
        files.push_back(file);
        EXPECT_TRUE(QFileInfo::exists(file));
        return QtFuture::makeReadyFuture(answers[files.size() - 1]);
    }));
    EXPECT_EQ(lines, (std::vector<QString>{QStringLiteral("Sending to P0 (1 of 3)"), QStringLiteral("Sending to P1 (2 of 3)"),
                                           QStringLiteral("Sending to P2 (3 of 3)")}));
    EXPECT_EQ(sending->sentTo(), (QSet<QUuid>{sending->people()[0]->id(), sending->people()[2]->id()}));
    EXPECT_FALSE(QFileInfo::exists(files[1])) << "an undelivered file goes at once";
    EXPECT_TRUE(QFileInfo::exists(files[0]) && QFileInfo::exists(files[2])) << "delivered files stay a while";
    // One person is still left, so the flow goes back to composing and keeps P1 as the only one
    // going. The two already reached aren't sent to again.
    EXPECT_EQ(sending->stage().kind, Kind::composing);
    ASSERT_EQ(sending->going().size(), 1u);
    EXPECT_EQ(sending->going().front(), sending->people()[1]);
    EXPECT_EQ(sending->sendTitle(), QStringLiteral("Send"));

    // Send again reaches only the one left, with a new file; a batch of one has no position.
    await(sending->send(*library.model, ana.account(), [&](SealedPerson &person, const QString &file) {
        EXPECT_EQ(&person, sending->people()[1]);
        EXPECT_NE(file, files[1]);
        EXPECT_EQ(sending->deliveryLine(), QStringLiteral("Sending to P1"));
        return QtFuture::makeReadyFuture(Delivery::sent);
    }));
    // Only when nobody is left does the stage become sent, and from then on no one can be added.
    EXPECT_EQ(sending->stage().kind, Kind::sent);
    EXPECT_FALSE(sending->canAdd());

    // Discarded during the first of two deliveries.
    auto second = flow(2);
    // This promise stays open until discard() is called, which keeps the first delivery in
    // progress. The variables captured by reference must live until `sent` has finished.
    QPromise<Delivery> pending;
    int asked = 0;
    QString first;
    const QFuture<void> sent = second->send(*library.model, ana.account(), [&](SealedPerson &, const QString &file) {
        ++asked;
        first = file;
        pending.start();
        // setSharing() registers what discard() calls to end the delivery on screen. Here it
        // reports notSent; without it the open promise would never finish, and waiting for `sent`
        // would hang.
        second->setSharing([&] {
            pending.addResult(Delivery::notSent);
            pending.finish();
        });
        return pending.future();
    });
    awaitUntil([&] { return asked == 1; });
    // waiting() still includes the file being delivered, so entry 1 is the second person's. Its
    // path is noted before discard(), which removes the file.
    ASSERT_EQ(second->waiting().size(), 2);
    const QString other = second->waiting()[1];
    second->discard();
    await(sent);
    EXPECT_EQ(asked, 1) << "the second person is never handed a file";
    EXPECT_FALSE(QFileInfo::exists(first));
    EXPECT_FALSE(QFileInfo::exists(other));
    EXPECT_EQ(second->stage().kind, Kind::composing);
    EXPECT_TRUE(second->sentTo().isEmpty());
}

TEST_F(SealedSendFlow, DeliveredFilesLeaveTheOutboxOnTime)
{
    double clock = 1000;
    int reads = 0;
    auto sending = flow(2, &clock, &reads);
    QStringList files;
    // The outcome decides how long a file stays: one that was sent is removed after a fixed time,
    // one handed to a mail program is not.
    const Delivery answers[] = {Delivery::sent, Delivery::handedOver};
    await(sending->send(*library.model, ana.account(), [&](SealedPerson &, const QString &file) {
        files << file;
        return QtFuture::makeReadyFuture(answers[files.size() - 1]);
    }));
    ASSERT_EQ(files.size(), 2);
    sending.reset(); // the removal outlives the flow
    // Delivery happened at 1000, so 1119 is one second short of the limit of 120.
    clock = 1119;
    // Waiting for one more read makes sure the outbox has looked at the new time. Without it the
    // file might still be there only because no check had run yet.
    const int before = reads;
    awaitUntil([&] { return reads > before; });
    EXPECT_TRUE(QFileInfo::exists(files[0])) << "119 s";
    // Exactly 120 seconds is already enough for the removal: 1120 - 1000.
    clock = 1120;
    awaitUntil([&] { return !QFileInfo::exists(files[0]); });
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(files[0]).absolutePath())) << "with its own folder";
    EXPECT_TRUE(QFileInfo::exists(files[1])) << "the mail program reads it later: it stays until the outbox is emptied";
    // The handed-over file is still in the outbox, since time alone doesn't remove it, so it is
    // cleared here.
    SealedOutbox::removeAll(outbox);
}

// --- One note, from Ana's computer to Bea's two ---

class SealedNotesEndToEnd : public SealedSendFlow {};

TEST_F(SealedNotesEndToEnd, ANoteReachesEachOfBeasComputersOnly)
{
    const QString beaEmail = QStringLiteral("bea@example.org");
    Computer desk{directory, beaEmail, QStringLiteral("Bea Lima"), QStringLiteral("Bea's Desk")};
    Computer laptop{directory, beaEmail, QStringLiteral("Bea Lima"), QStringLiteral("Bea's Laptop")};
    // Not startListed(), because the two computers share an address and take different paths: the
    // first is listed by itself, the second needs approval.
    desk.world.account->start();
    desk.check();
    laptop.world.account->start();
    laptop.check();
    ASSERT_EQ(laptop.account().sealingCheck()->membership.kind, SealingKeyPublisher::Membership::Kind::awaitingApproval);
    // The desk has to look again before it can approve, as its pending list comes from its last
    // look and the laptop published after that. The laptop in turn learns that it is listed only
    // from its own next look.
    desk.check();
    await(desk.account().approveSealingKey(desk.account().pendingSealingKeys().at(0)));
    laptop.check();
    ASSERT_EQ(laptop.account().sealingCheck()->membership.kind, SealingKeyPublisher::Membership::Kind::listed);
    // Both joined long enough ago that notes go to them.
    for (Computer *computer : {&desk, &laptop})
        directory->setJoined(beaEmail, computer->keyID(), std::int64_t(AccountWorld::start * 1000) - 3 * 86400 * 1000LL);

    // Ana sends the note to Bea with a PIN, saving the file into a folder.
    auto services = std::make_shared<TestServices>();
    QTemporaryDir delivered;
    services->target = delivered.filePath(QStringLiteral("for Bea.tovraseal"));
    auto sending = std::make_shared<SealedSending>(library.noteID, QStringLiteral("Trip"));
    // This flow runs on the real clock, unlike the ones made by flow(), because nothing in the
    // test depends on how long a delivered file stays.
    sending->setOutbox({outbox, &SealedOutbox::bootSeconds, 5000});
    RootView root(*library.model);
    root.setAccount(&ana.account());
    root.show();
    root.setDeliveryServices(services);
    // Handing the flow to the presentation is what opens the sheet in the root view. The account
    // and the delivery services are set before that so that the sheet starts with them.
    library.model->presentation().setSealedSending(sending);
    auto *sheet = qobject_cast<SendSealedNoteSheet *>(root.sealedSendSheet());
    ASSERT_TRUE(sheet);
    auto *typed = sheet->findChild<QLineEdit *>(QStringLiteral("typed"));
    typed->setFocus();
    QTest::keyClicks(typed, beaEmail);
    QTest::keyClick(typed, Qt::Key_Return);
    ASSERT_EQ(sending->people().size(), 1u);
    SealedPerson *bea = sending->people().front();
    // Return adds the person at once, but the look-up runs on against the directory. The status is
    // fit to be compared only after the answer is in.
    awaitUntil([&] { return bea->lookup().has_value() && !bea->lookingUp(); });
    EXPECT_EQ(bea->status(false), QStringLiteral("Can open it (2 devices) \u00B7 first note: compare safety numbers"))
        << bea->deviceLines().join(QStringLiteral(" | ")).toStdString();
    QTest::keyClicks(sheet->findChild<QLineEdit *>(QStringLiteral("pin")), pin);
    auto *send = sheet->findChild<QPushButton *>(QStringLiteral("send"));
    ASSERT_TRUE(send->isEnabled());
    std::optional<QPixmap> sentScreen;
    // The sent stage is visible only briefly, so the picture is taken from within the change
    // signal, and only the first time. With the sheet as context, the connection ends together
    // with the sheet.
    QObject::connect(sending.get(), &SealedSending::changed, sheet, [&] {
        if (sending->stage().kind == Kind::sent && !sentScreen) {
            sentScreen = sheet->grab();
            // Checked while shown: the sheet closes itself once sent.
            expectTextsWhole({sheet}, QStringLiteral("sealed-send-sent.png"));
        }
    });
    // Turns null when the sheet is destroyed, which is how the test sees that it closed itself.
    // The raw `sheet` and the child widgets found through it must not be used after that.
    QPointer<SendSealedNoteSheet> open(sheet);
    send->click();
    awaitUntil([&] { return !open; });
    ASSERT_TRUE(sentScreen);
    EXPECT_TRUE(saveScreen(*sentScreen, QStringLiteral("sealed-send-sent.png"), {}));
    EXPECT_EQ(library.model->presentation().sealedSending(), nullptr) << "the sheet closed itself and let go";
    ASSERT_TRUE(QFileInfo::exists(*services->target));
    EXPECT_TRUE(services->menus.size() == 1 && services->menus[0].back() == SealedDeliveryServices::Service::saveAs);

    // Each of Bea's computers opens the file and gets the note.
    for (Computer *computer : {&desk, &laptop}) {
        // Each computer opens the same saved file into a library of its own, so opening doesn't
        // use the file up and one computer's result can't be mistaken for the other's.
        SendLibrary beas;
        SealedNotes notes(*beas.model);
        SealedReceipt receipt(*services->target);
        // start() finds out whether this computer's key is among those the note was sealed to.
        // Only then is the PIN asked for; another computer would end in notForThisMac, as the
        // tablet does below.
        await(receipt.start(computer->world.sealing));
        ASSERT_EQ(receipt.stage().kind, SealedReceipt::StageKind::pin);
        receipt.typeDigits(pin);
        // open() checks the sender through the receiving computer's own account, which looks Ana's
        // address and key up in the directory.
        AccountService *account = &computer->account();
        await(receipt.open(computer->world.sealing,
                           [account](const QString &e, const QString &k) { return account->sealedSender(e, k); }));
        ASSERT_EQ(receipt.stage().kind, SealedReceipt::StageKind::opened);
        EXPECT_EQ(receipt.arrival()->senderEmail, QStringLiteral("ana@example.org"));
        // The handler stores the note and its result becomes the stage's value, the id used below
        // to read the note back.
        await(receipt.add([&](const SealedArrival &a) { return notes.addSealedNote(a, std::nullopt); }));
        ASSERT_EQ(receipt.stage().kind, SealedReceipt::StageKind::added);
        auto read = beas.model->store().notes().note(receipt.stage().value);
        await(read);
        EXPECT_EQ(resultOf(read).first.title, QStringLiteral("Trip"));
        EXPECT_TRUE(resultOf(read).second.json().encoded().contains("Gate code 4471"));
    }

    // Both sides see the same safety number.
    SafetyNumberSheet anas(ana.account(), beaEmail, QStringLiteral("Bea"), {});
    awaitUntil([&] { return anas.loaded(); });
    ASSERT_TRUE(anas.number());
    EXPECT_EQ(anas.number()->size(), 60);
    // The number comes out the same whichever side asks: Ana's sheet is given Bea's address, and
    // Bea's desk is given Ana's. That is what lets the two people compare it.
    auto beas = desk.account().safetyNumber(QStringLiteral("ana@example.org"));
    await(beas);
    EXPECT_EQ(resultOf(beas), anas.number());
    anas.show();
    EXPECT_TRUE(saveScreen(anas, QStringLiteral("safety-number.png")));

    // Bea adds a third computer: the next send waits for Ana to confirm, and it can't open the first note.
    Computer tablet{directory, beaEmail, QStringLiteral("Bea Lima"), QStringLiteral("Bea's Tablet")};
    tablet.world.account->start();
    tablet.check();
    // The desk looks again to see the tablet's request. Its approval alters the list Ana last sent
    // to, and that difference is what makes the next look-up ask for confirmation.
    desk.check();
    await(desk.account().approveSealingKey(desk.account().pendingSealingKeys().at(0)));
    SealedSending again(library.noteID, QStringLiteral("Trip"));
    again.setPIN(pin);
    SealedPerson *bea2 = again.add(beaEmail, std::nullopt);
    await(bea2->lookUp(ana.account(), true));
    EXPECT_TRUE(bea2->needsConfirming()) << bea2->status(false).toStdString();
    EXPECT_FALSE(again.canSend());
    bea2->setConfirmedChange(true);
    EXPECT_TRUE(again.canSend());
    // This is the file from the first send. It was sealed to the desk's and the laptop's keys, and
    // a device approved later isn't added to a file that already exists.
    SealedReceipt late(*services->target);
    await(late.start(tablet.world.sealing));
    EXPECT_EQ(late.stage().kind, SealedReceipt::StageKind::notForThisMac);
    SealedOutbox::removeAll(outbox);
}

// Bea's key is in a TPM that goes away while her account looks Ana up: the PIN opened the note,
// but the sender check can't be made, so the sheet says the note may be forged and can be closed.
TEST_F(SealedNotesEndToEnd, ASenderCheckTheTpmCantMakeReadsForgedAndFreesTheSheet)
{
    QString why;
    const auto swtpm = swtpm::SoftwareTpm::start(&why);
    ASSERT_TRUE(swtpm) << why.toStdString();
    const std::shared_ptr<Tpm> tpm = Tpm::connect(swtpm->tcti());
    const QString beaEmail = QStringLiteral("bea@example.org");
    Computer bea{directory, beaEmail, QStringLiteral("Bea Lima"), QStringLiteral("Bea's Desk")};
    // Copies the device and replaces only where the identity is kept, so the name and the key
    // derivation stay the same. The lambda holds shared pointers by value, keeping the secrets and
    // the TPM connection alive as long as the device.
    auto inTpm = std::make_shared<SealingDevice>(*bea.world.sealing);
    inTpm->store = [secrets = bea.secrets, tpm] { return SealingIdentityStore::platformDefault(secrets, tpm); };
    bea.world.sealing = inTpm;
    // Sets the account up again over the TPM-backed device. This comes before start(), so the key
    // that gets published is the one in the TPM.
    bea.world.make();
    bea.world.account->start();
    bea.check();
    const SealingIdentity beasKey = *SealingIdentity::load(inTpm->store());
    // If the key were kept in software, stopping the TPM would change nothing and the test would
    // say nothing about it.
    ASSERT_TRUE(beasKey.isHardwareBacked());

    const SealingIdentity anasKey = *SealingIdentity::load(ana.world.sealing->store());
    const SealedNote::Note note{QStringLiteral("Trip"), SealedNote::Kind::text,
                                QByteArray(R"({"type":"doc","content":[{"type":"paragraph"}]})"), Instant(1.7e9),
                                Instant(1.7e9)};
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("from Ana.tovraseal"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Sealed directly and not through the send flow, with Ana's identity as sender and Bea's
        // TPM key as the only recipient. It uses Bea's key derivation, so that her computer gets
        // the same key from the PIN.
        file.write(SealedNote::seal(note, {}, {QStringLiteral("ana@example.org"), QStringLiteral("Ana Souza"), anasKey},
                                    {beasKey.publicKey()}, pin, *bea.kdf));
    }

    SendLibrary beas;
    SealedNotes notes(*beas.model);
    auto receipt = std::make_shared<SealedReceipt>(path);
    ReceiveSealedNoteSheet sheet(receipt, inTpm, &bea.account(), notes);
    sheet.show();
    awaitUntil([&] { return receipt->stage().kind == SealedReceipt::StageKind::pin; });
    QTest::keyClicks(&sheet, pin);
    auto *close = sheet.findChild<QToolButton *>(QStringLiteral("close"));
    ASSERT_TRUE(close);

    // Holding the sealing requests opens a gap between two steps. Unlocking uses the key first and
    // then asks the directory about the sender, so a waiting request means the PIN part is over.
    // The TPM is stopped in that gap and the request released afterwards; stopping it earlier
    // would make the unlocking itself fail.
    bea.world.sealingHeld = true;
    sheet.findChild<QPushButton *>(QStringLiteral("unlock"))->click();
    awaitUntil([&] { return bea.world.sealingRequestsHeld > 0; });
    // While the check is running the sheet can't be closed. Both this and the release at the end
    // matter: a failed check must give the close button back.
    EXPECT_TRUE(sheet.busy());
    EXPECT_FALSE(close->isEnabled());
    swtpm->stop();
    bea.world.sealingHeld = false;
    awaitUntil([&] { return !sheet.busy(); });
    // Lets the widgets catch up with the receipt's new stage before they are inspected.
    QCoreApplication::processEvents();
    EXPECT_EQ(receipt->stage().kind, SealedReceipt::StageKind::refused);
    EXPECT_EQ(receipt->stage().value, SealedReceipt::forgedText);
    EXPECT_TRUE(close->isEnabled());
    bool saysForged = false;
    // The receipt's text alone doesn't show what the user sees, so the sentence has to be in a
    // label that is visible within the sheet.
    for (QLabel *label : sheet.findChildren<QLabel *>())
        saysForged = saysForged || (label->isVisibleTo(&sheet) && label->text() == SealedReceipt::forgedText);
    EXPECT_TRUE(saysForged);
    close->click();
    EXPECT_FALSE(sheet.isVisible());
}

// --- The sheets ---

TEST_F(SealedSendFlow, TheSendSheetsScreens)
{
    const SealingIdentity one = newIdentity();
    const SealingIdentity two = newIdentity();
    PublishedSealingKey desk = published(one, QStringLiteral("Desk"));
    desk.created = Instant(1.76e9);
    PublishedSealingKey tablet = published(two, QStringLiteral("Tablet"));
    tablet.created = Instant(1.765e9);

    // Signed out: the panel, no Send button, and Cancel still closes.
    {
        Computer nobody{directory, QStringLiteral("n@example.org"), QStringLiteral("N"), QStringLiteral("N's")};
        await(nobody.account().signOut());
        auto sending = std::make_shared<SealedSending>(library.noteID, QStringLiteral("Trip"));
        SendSealedNoteSheet sheet(sending, *library.model, &nobody.account(), std::make_shared<TestServices>());
        sheet.show();
        EXPECT_TRUE(sheet.findChild<QWidget *>(QStringLiteral("signedOut")));
        EXPECT_FALSE(sheet.findChild<QPushButton *>(QStringLiteral("send"))->isVisible());
        EXPECT_TRUE(saveScreen(sheet, QStringLiteral("sealed-send-signed-out.png")));
        sheet.findChild<QPushButton *>(QStringLiteral("cancel"))->click();
        EXPECT_FALSE(sheet.isVisible());
    }

    auto sending = std::make_shared<SealedSending>(library.noteID, QStringLiteral("Trip"));
    SendSealedNoteSheet sheet(sending, *library.model, &ana.account(), std::make_shared<TestServices>());
    sheet.show();
    auto *typed = sheet.findChild<QLineEdit *>(QStringLiteral("typed"));
    auto *send = sheet.findChild<QPushButton *>(QStringLiteral("send"));
    EXPECT_FALSE(sheet.findChild<QListWidget *>(QStringLiteral("people"))->isVisible()) << "no people, no list";
    EXPECT_FALSE(send->isEnabled());

    QTest::keyClicks(typed, QStringLiteral("bea@example"));
    EXPECT_FALSE(sheet.findChild<QToolButton *>(QStringLiteral("add"))->isEnabled());
    QTest::keyClick(typed, Qt::Key_Return);
    EXPECT_TRUE(sending->people().empty()) << "no address, nobody added; the text stays";
    EXPECT_EQ(typed->text(), QStringLiteral("bea@example"));
    // Return should add the typed person while there is text. Were Send the default button then,
    // the same key press could send the note instead.
    EXPECT_FALSE(send->isDefault()) << "while the field holds text";
    // The field and the flow each hold the text, and both are emptied so that Send can become the
    // default button again.
    typed->clear();
    sending->setTyped(QString());
    SealedPerson *bea = sending->add(QStringLiteral("bea@example.org"), std::nullopt);
    SealedPerson *cal = sending->add(QStringLiteral("cal@example.org"), std::nullopt);
    bea->setLookup(foundLookup(QStringLiteral("bea@example.org"), QStringLiteral("Bea Lima"), {desk, tablet},
                               SealingDeviceChange::firstUse()));
    cal->setLookup(foundLookup(QStringLiteral("cal@example.org"), QStringLiteral("Cal Reyes"), {desk, tablet},
                               SealingDeviceChange::changed({tablet}, {}, {QStringLiteral("Desk")})));
    // Adding through the sheet selects Cal and starts a real look-up, whose answer replaces the
    // one set above. The test waits for it to end and then sets the changed list again; doing so
    // earlier would let the late answer overwrite it.
    sheet.add(cal);
    awaitUntil([&] { return !cal->lookingUp(); });
    cal->setLookup(foundLookup(QStringLiteral("cal@example.org"), QStringLiteral("Cal Reyes"), {desk, tablet},
                               SealingDeviceChange::changed({tablet}, {}, {QStringLiteral("Desk")})));
    sending->setPIN(pin);
    EXPECT_EQ(sheet.selectedPerson(), cal) << "adding selects";
    EXPECT_FALSE(send->isEnabled()) << "Cal's list waits for confirming";
    EXPECT_TRUE(send->isDefault());
    EXPECT_TRUE(sheet.findChild<QLabel *>(QStringLiteral("hint"))->text().startsWith(QStringLiteral("Someone's devices")));
    EXPECT_TRUE(saveScreen(sheet, QStringLiteral("sealed-send-composing.png")));
    auto *details = sheet.findChild<SealedPersonDetails *>();
    ASSERT_TRUE(details);
    EXPECT_TRUE(saveScreen(*details, QStringLiteral("sealed-person-details.png")));
    details->findChild<QPushButton *>(QStringLiteral("confirm"))->click();
    EXPECT_TRUE(cal->confirmedChange());
    EXPECT_TRUE(send->isEnabled());
    EXPECT_EQ(send->text(), QStringLiteral("Send to 2"));
    // The details are looked up anew instead of through `details`, since confirming may have
    // rebuilt them.
    EXPECT_TRUE(sheet.findChild<SealedPersonDetails *>()->findChild<QWidget *>(QStringLiteral("confirmed")));

    // Delete removes the selected person and closes the details; the PIN can be shown.
    auto *list = sheet.findChild<QListWidget *>(QStringLiteral("people"));
    list->setFocus();
    // Removing the selected person also clears the selection. The second press therefore finds
    // nothing selected and must leave Bea in the list.
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(sending->people().size(), 1u);
    EXPECT_EQ(sheet.selected(), std::nullopt);
    EXPECT_FALSE(sheet.findChild<SealedPersonDetails *>());
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(sending->people().size(), 1u) << "nothing selected: nothing removed";
    auto *pinField = sheet.findChild<QLineEdit *>(QStringLiteral("pin"));
    EXPECT_EQ(pinField->echoMode(), QLineEdit::Password);
    sheet.findChild<QToolButton *>(QStringLiteral("showPIN"))->click();
    EXPECT_EQ(pinField->echoMode(), QLineEdit::Normal);
}

// Signed out, the panel's Sign In… reaches the account service and the form follows; in a build
// without an account service the panel says accounts aren't available and offers no sign-in.
TEST_F(SealedSendFlow, TheSignedOutPanelSignsInOrSaysAccountsArentAvailable)
{
    QTemporaryDir folder;
    AccountWorld world(folder.path());
    auto sending = std::make_shared<SealedSending>(library.noteID, QStringLiteral("Trip"));
    {
        // The sheet lives in a block of its own so that it is gone before the second one is opened
        // on the same flow.
        SendSealedNoteSheet sheet(sending, *library.model, world.account.get(), std::make_shared<TestServices>());
        sheet.show();
        auto *signIn = sheet.findChild<QPushButton *>(QStringLiteral("signIn"));
        ASSERT_TRUE(signIn);
        EXPECT_FALSE(sheet.findChild<QLabel *>(QStringLiteral("accountUnavailable")));
        QTest::mouseClick(signIn, Qt::LeftButton);
        // Signing in finishes later than the click. The form takes the panel's place only after
        // that, which is why the next line keeps trying.
        awaitUntil([&] { return world.account->profile().has_value(); });
        QTRY_VERIFY(sheet.findChild<QLineEdit *>(QStringLiteral("typed")));
        EXPECT_EQ(world.browser->runs, 1);
    }

    QTemporaryDir otherFolder;
    AccountWorld none(otherFolder.path());
    // An empty address is how a build without an account service is expressed here. make() has to
    // run again, because the service was already set up with the usual one.
    none.base = QUrl();
    none.make();
    SendSealedNoteSheet sheet(sending, *library.model, none.account.get(), std::make_shared<TestServices>());
    sheet.show();
    auto *unavailable = sheet.findChild<QLabel *>(QStringLiteral("accountUnavailable"));
    ASSERT_TRUE(unavailable);
    EXPECT_TRUE(unavailable->isVisible());
    EXPECT_EQ(unavailable->text(), AccountService::unavailableText);
    for (const char *name : {"signIn", "createAccount", "cancelSignIn"})
        EXPECT_FALSE(sheet.findChild<QPushButton *>(QLatin1String(name))) << name;
    EXPECT_FALSE(sheet.findChild<QPushButton *>(QStringLiteral("send"))->isVisible());
    // Asking the service directly has to be refused too, with 0 for no attempt, no signing-in
    // state and no browser opened, and not just the buttons hidden.
    EXPECT_EQ(none.account->signIn(false), 0) << "nowhere to sign in";
    EXPECT_FALSE(none.account->signingIn());
    EXPECT_EQ(none.browser->runs, 0);
    EXPECT_TRUE(saveScreen(sheet, QStringLiteral("sealed-send-no-accounts.png")));
    sheet.findChild<QPushButton *>(QStringLiteral("cancel"))->click();
    EXPECT_FALSE(sheet.isVisible());
}

// The PIN field shows the PIN the flow keeps, as it is typed: a letter, a numeral of another
// script or a ninth digit leaves the field as it leaves the PIN, with the cursor after the digits
// typed before it.
TEST_F(SealedSendFlow, ThePINFieldShowsOnlyWhatThePINKeeps)
{
    struct Case {
        const char *name;
        QString typed;
        int left = 0; // Left presses before the last key
        QString last;
        QString field;
        int cursor;
    };
    // In the last row the cursor stands after 1234 when 0 is typed. That makes 123405678, nine
    // digits, and the first eight are kept: 12340567. So the new digit stays, the 8 falls off the
    // end, and the cursor ends up at 5.
    const Case cases[] = {
        {"a letter after digits", QStringLiteral("1234"), 0, QStringLiteral("a"), QStringLiteral("1234"), 4},
        {"another script's numeral", QStringLiteral("12"), 0, QStringLiteral("\u0663"), QStringLiteral("12"), 2},
        {"a ninth digit", QStringLiteral("12345678"), 0, QStringLiteral("9"), QStringLiteral("12345678"), 8},
        {"a letter inside", QStringLiteral("1234"), 2, QStringLiteral("x"), QStringLiteral("1234"), 2},
        {"a ninth digit inside", QStringLiteral("12345678"), 4, QStringLiteral("0"), QStringLiteral("12340567"), 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto sending = std::make_shared<SealedSending>(library.noteID, QStringLiteral("Trip"));
        SendSealedNoteSheet sheet(sending, *library.model, &ana.account(), std::make_shared<TestServices>());
        sheet.show();
        auto *field = sheet.findChild<QLineEdit *>(QStringLiteral("pin"));
        ASSERT_TRUE(field);
        field->setFocus();
        QTest::keyClicks(field, c.typed);
        for (int i = 0; i < c.left; ++i)
            QTest::keyClick(field, Qt::Key_Left);
        // A key that gives a character with no key of its own, as an Arabic keyboard's three.
        if (c.last.front().unicode() < 0x80)
            QTest::keyClicks(field, c.last);
        else
            QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, c.last, Qt::NoModifier);
        // The flow's PIN, the field's text and the cursor are checked separately: the PIN could be
        // right while the field still shows a refused character, or the text right with the cursor
        // thrown to the end.
        EXPECT_EQ(sending->pin(), c.field);
        EXPECT_EQ(field->text(), c.field);
        EXPECT_EQ(field->cursorPosition(), c.cursor);
    }
}

// Send pressed while this computer's keyring takes its time: the sheet shows it is sealing, with
// its progress indicator, and nothing closes it until the sealing is over.
TEST_F(SealedSendFlow, WhileSealingTheSheetShowsItsProgressAndStays)
{
    // This keyring answers normally until `held` is set, so the computer can be listed and the
    // form filled in without delay.
    auto keyring = std::make_shared<HeldSecretStore>();
    Computer dan{directory, QStringLiteral("dan@example.org"), QStringLiteral("Dan"), QStringLiteral("Dan's"), keyring};
    ASSERT_NO_FATAL_FAILURE(dan.startListed());
    auto sending = std::make_shared<SealedSending>(library.noteID, QStringLiteral("Trip"));
    sending->setOutbox({outbox, [] { return 0.0; }, 5000});
    SendSealedNoteSheet sheet(sending, *library.model, &dan.account(), std::make_shared<TestServices>());
    sheet.show();
    sending->add(QStringLiteral("bea@example.org"), std::nullopt)
        ->setLookup(foundLookup(QStringLiteral("bea@example.org"), QStringLiteral("Bea"),
                                {published(devices[0], QStringLiteral("Desk"))}));
    sending->setPIN(pin);
    auto *send = sheet.findChild<QPushButton *>(QStringLiteral("send"));
    auto *cancel = sheet.findChild<QPushButton *>(QStringLiteral("cancel"));
    auto *progress = sheet.findChild<QProgressBar *>(QStringLiteral("sealingProgress"));
    auto *stageLine = sheet.findChild<QLabel *>(QStringLiteral("stageLine"));
    ASSERT_TRUE(send && cancel && progress && stageLine);
    ASSERT_TRUE(send->isEnabled());
    EXPECT_FALSE(progress->isVisibleTo(&sheet)) << "composing";
    EXPECT_EQ(sheet.findChild<QLabel *>(QStringLiteral("senderExplanation"))->text(),
              QStringLiteral("They'll see it's from you, checked by their device. It can't be shown to others as proof "
                             "you wrote it: their device could have made the same check."));

    // Set only now, so that the request that gets stuck is the one made for sealing.
    keyring->held = true;
    send->click();
    // A waiting request shows that sealing is really under way. The test thread still runs its
    // event loop meanwhile, because the keyring is asked on another thread.
    awaitUntil([&] { return keyring->waiting > 0; });
    QCoreApplication::processEvents();
    ASSERT_EQ(sending->stage().kind, Kind::sealing);
    EXPECT_TRUE(progress->isVisibleTo(&sheet));
    EXPECT_TRUE(stageLine->isVisibleTo(&sheet));
    EXPECT_EQ(stageLine->text(), QStringLiteral("Sealing the note\u2026"));
    EXPECT_FALSE(cancel->isEnabled());
    // Escape is tried as well as the disabled Cancel button, since a dialog would normally close
    // on that key even with the button off.
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_TRUE(sheet.isVisible()) << "Escape while sealing";
    EXPECT_TRUE(saveScreen(sheet, QStringLiteral("sealed-send-sealing.png")));

    // Once the keyring answers, sealing ends and the flow moves on to delivery, where the empty
    // save location counts as a cancelled dialog. Only leaving the sealing stage matters here, so
    // the test doesn't wait for a particular stage.
    keyring->held = false;
    awaitUntil([&] { return sending->stage().kind != Kind::sealing; });
    QCoreApplication::processEvents();
    EXPECT_FALSE(progress->isVisibleTo(&sheet));
}

} // namespace tovra::test
