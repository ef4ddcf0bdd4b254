/*
 * Runs the sending of one note: collects people, seals the note to each, then delivers the files
 * one person at a time. send takes the batch from going(), seal writes one outbox file per
 * recipient, the directory is told to trust the lists used, and deliverFrom steps through the
 * batch until finishRound closes it. m_stage decides what is allowed meanwhile, m_waiting lists
 * the files not yet delivered, and m_sentTo keeps people already served out of the next round. The
 * steps are joined by continuations that can outlive the flow, so they check a guarded pointer and
 * clean up through copies of what they need.
 */
#include "TovraNotes/Library/SealedSending.h"

#include "TovraAuth/Account/AccountTypes.h"
#include "TovraAuth/Sealing/SealingDirectory.h"
#include "TovraCore/PlainEmail.h"
#include "TovraNotes/Library/AccountService.h"
#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Library/SealedNotes.h"
#include "TovraNotes/Library/SealedPerson.h"
#include "TovraNotes/Services/SealedLookups.h"
#include "TovraNotes/Services/SealedOutbox.h"
#include "TovraNotes/Services/SealingDevice.h"
#include "TovraPlatform/Continuation.h"
#include "TovraPlatform/Log.h"
#include "TovraPlatform/SerialQueue.h"
#include "TovraSeal/SealedNote.h"
#include "TovraSeal/SealedNoteError.h"
#include "TovraSeal/SealingIdentity.h"
#include "TovraSecurityMode/SecurityModeError.h"

#include <QtCore/QPointer>
#include <QtCore/QPromise>

#include <algorithm>

namespace tovra {

// One send under way: who is in the batch, in order, with their files.
struct SealedRun {
    // files[i] is sealed to people[i]: both follow the order of one pass over going(). The
    // pointers are guarded because the flow owns the people and may go first.
    std::vector<QPointer<SealedPerson>> people;
    QStringList files;
    QPointer<AccountService> account;
    SealedSending::Deliver deliver;
    // Backs the future send returned. Whichever path ends the run finishes it, also when the flow
    // is gone, so a caller waiting on it isn't left hanging.
    QPromise<void> promise;
};

namespace {

template <typename T>
QFuture<T> failed(std::exception_ptr error)
{
    return QtFuture::makeExceptionalFuture<T>(std::move(error));
}

// Four ASCII characters only. A pasted no-break space is therefore not trimmed, and looksLikeEmail
// then refuses the address through isSpace.
bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

// Runs `next` on the main thread once `future` is done, even when the flow has gone (the
// application outlives every flow).
template <typename T, typename F>
void onMain(QFuture<T> future, F next)
{
    whenFinished(QCoreApplication::instance(), std::move(future), std::move(next));
}

void removeAll(const QStringList &files, const QString &outbox)
{
    for (const QString &file : files)
        SealedOutbox::remove(file, outbox);
}

} // namespace

SealedSending::SealedSending(QString noteID, QString title, QObject *parent)
    : QObject(parent), m_noteID(std::move(noteID)), m_title(std::move(title)),
      m_outbox{SealedOutbox::folder(), &SealedOutbox::bootSeconds, 5000}
{
}

// m_waiting is filled only after sealing and trusting. Files made before that are removed by the
// continuations in send, which find the flow gone.
SealedSending::~SealedSending()
{
    removeAll(m_waiting, m_outbox.folder);
}

void SealedSending::setTyped(const QString &typed)
{
    if (m_typed == typed)
        return;
    m_typed = typed;
    tell();
}

// Keeps ASCII digits and stops at eight: "12a3 4" becomes "1234" and "1234567890" becomes
// "12345678". Input that adds no digit leaves the PIN equal and tells nobody.
void SealedSending::setPIN(const QString &pin)
{
    QString digits;
    for (const QChar c : pin) {
        if (digits.size() == 8)
            break;
        if (c >= u'0' && c <= u'9')
            digits += c;
    }
    if (m_pin == digits)
        return;
    m_pin = digits;
    tell();
}

void SealedSending::setShowsPIN(bool shows)
{
    if (m_showsPIN == shows)
        return;
    m_showsPIN = shows;
    tell();
}

void SealedSending::setFailure(std::optional<QString> failure)
{
    if (m_failure == failure)
        return;
    m_failure = std::move(failure);
    tell();
}

void SealedSending::setStage(Stage stage)
{
    if (m_stage == stage)
        return;
    m_stage = stage;
    tell();
}

// For text that is blank throughout, from runs up to to, and the result is empty.
QString SealedSending::trimmed(const QString &address)
{
    qsizetype from = 0;
    qsizetype to = address.size();
    while (from < to && isBlank(address[from]))
        ++from;
    while (to > from && isBlank(address[to - 1]))
        --to;
    return address.mid(from, to - from);
}

bool SealedSending::looksLikeEmail(const QString &text)
{
    const QString address = trimmed(text);
    const QStringList parts = address.split(QLatin1Char('@'));
    if (parts.size() != 2 || parts[0].isEmpty() || !parts[1].contains(QLatin1Char('.'))
        || parts[1].startsWith(QLatin1Char('.')))
        return false;
    return std::none_of(address.begin(), address.end(), [](QChar c) { return c.isSpace(); });
}

// What two addresses are compared by to find duplicates. An address that can't be normalized is
// compared by its trimmed text.
QString SealedSending::addressKey(const QString &address)
{
    return PlainEmail::normalized(address).value_or(trimmed(address));
}

// The batch in the order people were added: found, with at least one key, not yet sent to. It
// still includes people who need confirming, and canSend holds the whole batch back for them.
// After a partly delivered round it gives just those left.
std::vector<SealedPerson *> SealedSending::going() const
{
    std::vector<SealedPerson *> out;
    for (SealedPerson *person : m_people) {
        const SealedRecipient *found = person->recipient();
        if (found && !found->keys.empty() && !m_sentTo.contains(person->id()))
            out.push_back(person);
    }
    return out;
}

bool SealedSending::canAdd() const
{
    return m_stage.kind == Stage::Kind::composing && m_people.size() < std::size_t(maxPeople);
}

bool SealedSending::canSend() const
{
    if (m_stage.kind != Stage::Kind::composing)
        return false;
    const std::vector<SealedPerson *> batch = going();
    if (batch.empty())
        return false;
    // Checks everyone, not only the batch: a person whose first look-up is still running isn't in
    // going() yet and would be left behind without notice.
    if (std::any_of(m_people.begin(), m_people.end(), [](const SealedPerson *p) { return p->lookingUp(); }))
        return false;
    // A list that changed, was replaced, is older or holds devices back goes nowhere until the
    // user has looked at it: the directory seals to such lists on purpose, so the check is here.
    if (std::any_of(batch.begin(), batch.end(), [](const SealedPerson *p) { return p->needsConfirming(); }))
        return false;
    return !SealedNote::pinProblem(m_pin);
}

// With one person or none the title is plain "Send"; three give "Send to 3".
QString SealedSending::sendTitle() const
{
    const std::size_t count = going().size();
    return count < 2 ? QStringLiteral("Send") : QStringLiteral("Send to ") + QString::number(count);
}

QString SealedSending::pinFooter() const
{
    // An empty field isn't scolded: it gets the advice below, and problems are worded once
    // something is typed.
    if (!m_pin.isEmpty()) {
        if (const auto problem = SealedNote::pinProblem(m_pin)) {
            switch (*problem) {
            case SealedNote::PINProblem::notDigits:
                return QStringLiteral("Use digits only.");
            case SealedNote::PINProblem::tooShort:
                return QStringLiteral("At least 4 digits.");
            case SealedNote::PINProblem::tooLong:
                return QStringLiteral("At most 8 digits.");
            case SealedNote::PINProblem::common:
                return QStringLiteral("That PIN is among the first anyone would try. Choose another.");
            }
        }
    }
    QString name = QStringLiteral("them");
    const std::vector<SealedPerson *> batch = going();
    // One person is named, unless firstName gives an address; several people, or none, stay
    // "them".
    if (batch.size() == 1 && !batch.front()->firstName().contains(QLatin1Char('@')))
        name = batch.front()->firstName();
    return QStringLiteral("Tell ") + name
        + QStringLiteral(" the PIN some other way, a call or in person, not in the same message. Don't reuse a PIN you "
                         "use elsewhere.");
}

std::optional<QString> SealedSending::deliveryLine() const
{
    if (m_stage.kind != Stage::Kind::delivering)
        return std::nullopt;
    const auto person = std::find_if(m_people.begin(), m_people.end(),
                                     [&](const SealedPerson *p) { return p->id() == m_stage.person; });
    if (person == m_people.end())
        return std::nullopt;
    QString line = QStringLiteral("Sending to ") + (*person)->title();
    if (m_round.size() >= 2) {
        // The position counts within this round, not among everyone listed: the second of a batch
        // of three reads "(2 of 3)". An id not in the round falls back to 1.
        const auto at = std::find(m_round.begin(), m_round.end(), m_stage.person);
        const qsizetype position = at == m_round.end() ? 1 : qsizetype(at - m_round.begin()) + 1;
        line += QStringLiteral(" (") + QString::number(position) + QStringLiteral(" of ")
            + QString::number(m_round.size()) + QStringLiteral(")");
    }
    return line;
}

// Returns null, changing nothing, when the flow isn't composing, the list is full, the address is
// blank or its key is already listed. Otherwise the flow owns the new person as its QObject
// parent.
SealedPerson *SealedSending::add(const QString &address, const std::optional<PickedContact> &contact)
{
    const QString email = trimmed(address);
    if (!canAdd() || email.isEmpty())
        return nullptr;
    const QString key = addressKey(email);
    if (std::any_of(m_people.begin(), m_people.end(), [&](const SealedPerson *p) { return addressKey(p->email()) == key; }))
        return nullptr;
    auto *person = new SealedPerson(email, contact, this);
    // Passes each person's changes on as the flow's own, so a view of canSend or the titles needs
    // to follow only the flow.
    connect(person, &SealedPerson::changed, this, &SealedSending::changed);
    m_people.push_back(person);
    tell();
    return person;
}

SealedPerson *SealedSending::addTyped()
{
    if (!looksLikeEmail(m_typed))
        return nullptr;
    SealedPerson *person = add(m_typed, std::nullopt);
    // Cleared only on success, so a refused address, such as a duplicate, stays in the field.
    if (person)
        setTyped(QString());
    return person;
}

// Only while composing: a round under way holds these people by position, and losing one would end
// it early.
void SealedSending::remove(SealedPerson *person)
{
    if (m_stage.kind != Stage::Kind::composing)
        return;
    const auto found = std::find(m_people.begin(), m_people.end(), person);
    if (found == m_people.end())
        return;
    m_people.erase(found);
    // A look-up may still be under way for it; it ends without anyone to tell.
    person->disconnect(this);
    // Deleted once control is back in the event loop, so code further up the call that still holds
    // the person can finish with it.
    person->deleteLater();
    tell();
}

void SealedSending::removeNow(const QString &file) const
{
    SealedOutbox::remove(file, m_outbox.folder);
}

// The future finishes normally whether or not the note went out; a sealing failure is told through
// m_failure instead. When canSend refuses, it's finished at once.
QFuture<void> SealedSending::send(AppModel &model, AccountService &account, Deliver deliver)
{
    if (!canSend())
        return QtFuture::makeReadyFuture();
    auto run = std::make_shared<SealedRun>();
    run->promise.start();
    QFuture<void> done = run->promise.future();
    run->account = &account;
    run->deliver = std::move(deliver);
    // Copies of what is sealed to. A look-up may replace a person's recipient meanwhile, and the
    // lists trusted later must be the ones these files were made for.
    std::vector<SealedRecipient> recipients;
    for (SealedPerson *person : going()) {
        run->people.emplace_back(person);
        recipients.push_back(*person->recipient());
    }
    // Checked and moved on in one step: a second send finds the flow sealing.
    m_stopped = false;
    // Set directly rather than through the setters, so listeners are told once and don't see a
    // half-made state.
    m_failure.reset();
    m_stage = {Stage::Kind::sealing, {}};
    tell();

    // Copied out because the continuations still need the folder to remove files after the flow
    // has gone.
    const QString outbox = m_outbox.folder;
    QPointer<SealedSending> self(this);
    onMain(seal(m_noteID, recipients, m_pin, model, account, outbox),
           [self, run, recipients, outbox](QFuture<QStringList> sealed) {
               QStringList files;
               try {
                   files = resultOf(sealed);
               } catch (...) {
                   const std::exception_ptr error = std::current_exception();
                   qCCritical(logSealed, "SEALED_NOTE_SEAL_FAILED %s", qPrintable(errorTypeName(error)));
                   if (self) {
                       self->setStage({});
                       self->setFailure(message(error));
                   }
                   run->promise.finish();
                   return;
               }
               if (!self) {
                   // The flow went while sealing: nothing it made may stay.
                   removeAll(files, outbox);
                   run->promise.finish();
                   return;
               }
               qCInfo(logSealed, "SEALED_NOTE_SEALED %lld files", static_cast<long long>(files.size()));
               run->files = files;
               // Pins what each person was sealed to, before any delivery and whatever it brings.
               QFuture<void> trusted = QtFuture::makeReadyFuture();
               if (run->account && run->account->sealingDirectory()) {
                   SealingDirectory *directory = run->account->sealingDirectory();
                   std::vector<QFuture<void>> each;
                   for (const SealedRecipient &r : recipients)
                       if (r.found)
                           each.push_back(directory->trust(*r.found));
                   // The directory runs its jobs in order: the last one done means all are.
                   if (!each.empty())
                       trusted = each.back();
               }
               onMain(trusted, [self, run, outbox](QFuture<void>) {
                   // Checked again, since the flow may have gone while the directory worked. The
                   // files aren't in m_waiting yet, so its destructor couldn't have removed them.
                   if (!self) {
                       removeAll(run->files, outbox);
                       run->promise.finish();
                       return;
                   }
                   // From here on the flow answers for the files: its destructor, discard and
                   // finishRound remove whatever is still listed.
                   self->m_waiting = run->files;
                   self->m_round.clear();
                   // A person who is gone keeps a place with a null id, so the positions in
                   // deliveryLine still match the batch.
                   for (const auto &person : run->people)
                       self->m_round.push_back(person ? person->id() : QUuid());
                   self->tell();
                   self->deliverFrom(0, run);
               });
           });
    return done;
}

// Delivers one file and calls itself with the next index from the continuation, so deliveries
// don't overlap. The round ends when the batch is used up, discard has set m_stopped, or the
// person at this index is gone.
void SealedSending::deliverFrom(std::size_t index, std::shared_ptr<SealedRun> run)
{
    if (index >= run->people.size() || m_stopped || !run->people[index]) {
        finishRound(run);
        return;
    }
    SealedPerson *person = run->people[index];
    const QString file = run->files[qsizetype(index)];
    setStage(Stage::delivering(person->id()));
    QFuture<Delivery> delivery = run->deliver ? run->deliver(*person, file) : QtFuture::makeReadyFuture(Delivery::notSent);
    QPointer<SealedSending> self(this);
    const QUuid id = person->id();
    const QString outbox = m_outbox.folder;
    onMain(delivery, [self, run, index, file, id, outbox](QFuture<Delivery> finished) {
        // Starts as not sent, so a delivery that was cancelled or failed leaves the person in
        // going() for another try.
        Delivery how = Delivery::notSent;
        if (!finished.isCanceled() && finished.resultCount() > 0)
            how = resultOf(finished);
        if (!self) {
            if (how != Delivery::handedOver)
                SealedOutbox::remove(file, outbox);
            run->promise.finish();
            return;
        }
        // The stop function belonged to the delivery that just ended; kept, it would let discard
        // stop something already over.
        self->m_stopSharing = {};
        // Taken off the list before the outcome is handled, because finishRound deletes what is
        // still listed and a delivered file must outlast the round.
        self->m_waiting.removeAll(file);
        switch (how) {
        case Delivery::sent:
            self->m_sentTo.insert(id);
            // The file stays for keepDelivered after delivery, then the outbox removes it by its
            // own clock, without needing the flow.
            SealedOutbox::removeAfter(file, keepDelivered, self->m_outbox.clock, self->m_outbox.pollMs, outbox);
            break;
        case Delivery::handedOver:
            // The mail program reads the file when the mail goes, which may be later: it stays
            // until the outbox is emptied at quit or lock.
            self->m_sentTo.insert(id);
            break;
        case Delivery::notSent:
            self->removeNow(file);
            break;
        }
        self->tell();
        self->deliverFrom(index + 1, run);
    });
}

// Files still listed here belong to people the round didn't reach, as after discard, and are
// removed undelivered.
void SealedSending::finishRound(std::shared_ptr<SealedRun> run)
{
    removeAll(m_waiting, m_outbox.folder);
    m_waiting.clear();
    m_round.clear();
    // With two of three sent, all is false: the flow goes back to its default stage and going()
    // gives only the third person. A person who is gone counts as not sent.
    const bool all = std::all_of(run->people.begin(), run->people.end(),
                                 [&](const QPointer<SealedPerson> &p) { return p && m_sentTo.contains(p->id()); });
    m_stage = all ? Stage{Stage::Kind::sent, {}} : Stage{};
    tell();
    run->promise.finish();
}

// Ends the round without waiting for it. During sealing m_waiting is still empty; the files that
// come later are removed when deliverFrom meets m_stopped at its first index and finishes the
// round.
void SealedSending::discard()
{
    m_stopped = true;
    if (m_stopSharing) {
        // Moved out before the call: stopping may end the delivery, whose continuation assigns
        // m_stopSharing, and a function mustn't be replaced while it runs. The member is then
        // emptied explicitly, because a moved-from std::function has no specified content.
        const std::function<void()> stop = std::move(m_stopSharing);
        m_stopSharing = {};
        stop();
    }
    removeAll(m_waiting, m_outbox.folder);
    if (!m_waiting.isEmpty()) {
        m_waiting.clear();
        tell();
    }
}

// Chains four steps: check the sign-in, check that this computer is listed, read the note, then
// seal and write on another thread. The first to fail puts its error into the returned future. The
// lambdas capture by copy because the reference parameters belong to a caller that may have
// returned by then.
QFuture<QStringList> SealedSending::seal(const QString &noteID, const std::vector<SealedRecipient> &recipients,
                                         const QString &pin, AppModel &model, AccountService &account,
                                         const QString &outbox)
{
    const std::optional<AccountProfile> profile = account.profile();
    std::shared_ptr<const SealingDevice> device = account.sealing();
    SealingKeyPublisher *publisher = account.sealingPublisher();
    if (!profile || profile->email.isEmpty() || !device || !publisher)
        return failed<QStringList>(std::make_exception_ptr(SealedSendFailure(SealedSendError::signedOut)));

    auto promise = std::make_shared<QPromise<QStringList>>();
    promise->start();
    QFuture<QStringList> result = promise->future();
    const auto fail = [promise](std::exception_ptr error) {
        promise->setException(std::move(error));
        promise->finish();
    };
    QPointer<AppModel> guardModel(&model);
    // Comes before the note is read, so a computer that isn't on the device list stops here,
    // before any file is loaded.
    onMain(publisher->ensurePublishedAndChecked(), [=](QFuture<SealingKeyPublisher::Check> checked) {
        try {
            if (resultOf(checked).membership.kind != SealingKeyPublisher::Membership::Kind::listed)
                throw SealedSendFailure(SealedSendError::notApproved);
        } catch (...) {
            fail(std::current_exception());
            return;
        }
        if (!guardModel) {
            fail(std::make_exception_ptr(SealedSendFailure(SealedSendError::filesMissing)));
            return;
        }
        onMain(SealedNotes(*guardModel).sealedContent(noteID), [=](QFuture<SealedContent> read) {
            // Shared and const: the lambdas below copy only the pointer, not the note's files, and
            // the sealing thread can read it while nobody changes it.
            std::shared_ptr<const SealedContent> content;
            try {
                content = std::make_shared<const SealedContent>(resultOf(read));
            } catch (...) {
                fail(std::current_exception());
                return;
            }
            // This computer's key comes from the keyring (or the TPM): on a thread of its own.
            QFuture<QStringList> made = SharedPool::asyncBy(SharedPool::postAlone, [=] {
                const SealedNote::Sender sender{profile->email, profile->displayName,
                                                SealingIdentity::loadOrCreate(device->store())};
                // Declared outside the try so the handler can see what was written. If the third
                // of three people fails, the first two files are removed and the error goes on:
                // the result holds one file per recipient or there is none.
                QStringList files;
                try {
                    // One person at a time, in order; a failure stops at that person.
                    for (const SealedRecipient &recipient : recipients) {
                        const QByteArray bytes = SealedNote::seal(content->note, content->resources, sender,
                                                                  recipient.keys, pin, *device->kdf);
                        files << SealedOutbox::write(bytes, QString::fromLatin1(SealedNote::fileName), outbox);
                    }
                } catch (...) {
                    removeAll(files, outbox);
                    throw;
                }
                return files;
            });
            // Back on the main thread, which moves the worker's list or its error into the promise
            // send is waiting on.
            onMain(made, [promise, fail](QFuture<QStringList> finished) {
                try {
                    promise->addResult(resultOf(finished));
                    promise->finish();
                } catch (...) {
                    fail(std::current_exception());
                }
            });
        });
    });
    return result;
}

// Words an error by rethrowing it and catching by type. A kind that no branch handles leaves its
// catch and reaches the general text at the end. send uses this before any delivery has begun,
// which that text's second sentence counts on.
QString SealedSending::message(const std::exception_ptr &error)
{
    const QString tooLarge =
        QStringLiteral("This note is too large to send sealed: 50 MB at most, with its pictures and files.");
    const QString signIn = QStringLiteral("Sign in to TovraNotes to send sealed notes.");
    const QString offline =
        QStringLiteral("TovraNotes can't reach your account right now. Check your internet connection and try again.");
    try {
        std::rethrow_exception(error);
    } catch (const SealedSendFailure &e) {
        switch (e.kind()) {
        case SealedSendError::tooLarge:
            return tooLarge;
        case SealedSendError::filesMissing:
            return QStringLiteral("Some of this note's pictures or files haven't arrived on this computer yet. Try "
                                  "again once they have.");
        case SealedSendError::signedOut:
            return signIn;
        case SealedSendError::notApproved:
            return QStringLiteral("This computer isn't on your account's device list for sealed notes yet. Approve it "
                                  "on another of your devices (Settings › Account › Sealed Notes), or start a new list "
                                  "if you no longer have them.");
        }
    } catch (const SealedNoteError &e) {
        if (e.kind() == SealedNoteError::Kind::tooLarge)
            return tooLarge;
        if (e.kind() == SealedNoteError::Kind::secureEnclaveUnavailable
            || e.kind() == SealedNoteError::Kind::identityUnreadable)
            return keyUnavailableText;
    } catch (const AccountError &e) {
        // A refusal is put down to the sign-in only when its text is exactly "unauthorized"; other
        // refusals get the general text.
        if (e.kind() == AccountError::Kind::signedOut
            || (e.kind() == AccountError::Kind::refused && e.text() == u"unauthorized"))
            return signIn;
        if (e.kind() == AccountError::Kind::unreachable)
            return offline;
    } catch (const SecurityModeError &) {
        return keyUnavailableText;
    } catch (...) {
    }
    return QStringLiteral("The note couldn't be sealed. Nothing was sent.");
}

} // namespace tovra
