#include "TovraNotes/Services/SealedInbox.h"

#include "TovraAuth/Sealing/SealingNoticeText.h"
#include "TovraCore/InkCodec.h"
#include "TovraCore/PlainText.h"
#include "TovraNotes/Services/SealingDevice.h"
#include "TovraPlatform/Continuation.h"
#include "TovraPlatform/Log.h"
#include "TovraPlatform/SerialQueue.h"
#include "TovraPlatform/Tpm.h"
#include "TovraSeal/SealedNoteDocument.h"
#include "TovraSeal/SealedNoteError.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPromise>
#include <QtCore/QRegularExpression>

#include <climits>
#include <cmath>

namespace tovra {

namespace {

using Verification = SealedFile::Opened::Verification;

QFuture<void> sealedReceiptDone()
{
    QPromise<void> promise;
    promise.start();
    promise.finish();
    return promise.future();
}

// A promise finished when its last holder lets go: every path of a step ends it.
std::shared_ptr<QPromise<void>> sealedReceiptStep()
{
    auto *promise = new QPromise<void>();
    promise->start();
    return std::shared_ptr<QPromise<void>>(promise, [](QPromise<void> *p) {
        p->finish();
        delete p;
    });
}

std::shared_ptr<const SealedFile> readSealedFile(const QString &path)
{
    const QFileInfo info(path);
    if (info.exists() && info.size() > SealedNote::maxFileSize)
        throw SealedNoteError(SealedNoteError::Kind::tooLarge);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw SealedNoteError(SealedNoteError::Kind::malformed);
    // Read at most one byte past the limit: a file that grew since is refused too.
    const QByteArray bytes = file.read(SealedNote::maxFileSize + 1);
    if (bytes.size() > SealedNote::maxFileSize)
        throw SealedNoteError(SealedNoteError::Kind::tooLarge);
    return std::make_shared<const SealedFile>(bytes);
}

struct SealedIdentityFound {
    bool failed = false;
    bool outOfReach = false; // the TPM couldn't be used just now
    std::optional<SealingIdentity> identity;
    std::optional<double> wait;
};


SealedIdentityFound findSealedIdentity(const SealingDevice &device, const SealedFile &file)
{
    try {
        device.limiter->removeStale();
    } catch (const AppError &) {
        // Old records stay until the next time; opening doesn't depend on them.
    }
    SealedIdentityFound found;
    try {
        found.identity = SealingIdentity::load(device.store());
    } catch (const AppError &) {
        found.failed = true;
        return found;
    }
    try {
        if (found.identity && !file.isSealed(*found.identity)) {
            found.identity.reset();
            return found;
        }
    } catch (const std::exception &error) {
        // The key agreement of the slot search: a TPM locked out, busy or gone just now.
        const auto *tpm = dynamic_cast<const TpmError *>(&error);
        found.identity.reset();
        found.failed = true;
        found.outOfReach = tpm && tpm->isTemporary();
        return found;
    }
    if (found.identity) {
        try {
            found.wait = device.limiter->retryAfter(file);
        } catch (const AppError &) {
            found.wait.reset();
        }
    }
    return found;
}

} // namespace

std::vector<SealingPublicKey> SealedSenderLookup::keys() const
{
    std::vector<SealingPublicKey> out;
    if (kind != Kind::found)
        return out;
    for (const PublishedSealingKey &key : published)
        out.push_back({key.id, key.agreement, key.signing});
    return out;
}

QString SealedArrival::preview() const
{
    static const QRegularExpression breaks(QStringLiteral("\r\n|[\n\v\f\r\u0085\u2028\u2029]"));
    QStringList lines = plainText(document).split(breaks);
    lines.removeAll(QString());
    const QString joined = lines.join(QLatin1Char(' '));
    const QString shown = SealedNote::displayText(joined, 280);
    // The ellipsis marks a cut, not the cleaning of white space.
    if (shown.size() < SealedNote::displayText(joined, INT_MAX).size())
        return shown + QStringLiteral("…");
    return shown;
}

int SealedArrival::attachments() const
{
    const QSet<QString> referred = SealedNoteDocument::resourceIDs(document);
    int count = 0;
    for (const SealedNote::Resource &resource : opened.resources)
        if (referred.contains(resource.id) && resource.mime != QLatin1String(InkCodec::chunkMIMEType))
            ++count;
    return count;
}

QString SealedArrival::senderTitle() const
{
    if (verification != Verification::checked)
        return QStringLiteral("Sender not checked");
    QStringList parts;
    for (const QString &part : {senderName, senderEmail})
        if (!part.isEmpty())
            parts.append(part);
    return QStringLiteral("From ") + parts.join(QStringLiteral(", "));
}

QString SealedArrival::senderDetail() const
{
    if (verification != Verification::checked) {
        return QStringLiteral("It says it's from ") + senderEmail + QStringLiteral(", but ")
               + (senderFound ? QStringLiteral("no TovraNotes account there can be checked against now")
                              : QStringLiteral("TovraNotes couldn't reach your account (offline, or signed out)"))
               + QStringLiteral(". Treat it as you would a message from a stranger.");
    }
    QString text = QStringLiteral("Checked by your device: it came from one of their devices. It isn't proof you "
                                  "can show anyone else: your own device could have made the same check.");
    if (senderListReplaced)
        text += QStringLiteral(" Their device list changed since you last heard from them, without the approval of "
                               "their earlier devices: compare safety numbers with them.");
    const SealingNoticeText::Show show = [](const QString &name) { return SealedNote::displayText(name, 64); };
    for (const SealingDirectory::SenderNotice &notice : senderNotices)
        text += QLatin1Char(' ') + SealingNoticeText::senderNotice(notice, show);
    return text;
}

SealedReceipt::SealedReceipt(QString path, QObject *parent) : QObject(parent), m_path(std::move(path)) {}

SealedReceipt::~SealedReceipt() = default;

QString SealedReceipt::fileName() const
{
    return QFileInfo(m_path).fileName();
}

void SealedReceipt::setStage(Stage stage)
{
    if (m_stage == stage)
        return;
    m_stage = std::move(stage);
    emit stageChanged();
}

QString SealedReceipt::filtered(const QString &pin)
{
    QString digits;
    for (const QChar c : pin)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9') && digits.size() < SealedNote::maxPINLength)
            digits.append(c);
    return digits;
}

void SealedReceipt::setPin(const QString &pin)
{
    const QString kept = filtered(pin);
    if (m_pin == kept)
        return;
    m_pin = kept;
    emit pinChanged();
}

void SealedReceipt::setPinMessage(std::optional<QString> message)
{
    if (m_pinMessage == message)
        return;
    m_pinMessage = std::move(message);
    emit pinMessageChanged();
}

void SealedReceipt::setFailure(std::optional<QString> failure)
{
    if (m_failure == failure)
        return;
    m_failure = std::move(failure);
    emit failureChanged();
}

void SealedReceipt::typeDigits(const QString &text)
{
    if (m_stage.kind == StageKind::pin)
        setPin(m_pin + text);
}

void SealedReceipt::deleteBackward()
{
    if (m_stage.kind == StageKind::pin && !m_pin.isEmpty())
        setPin(m_pin.chopped(1));
}

QString SealedReceipt::waitMessage(double seconds)
{
    const double minutes = std::ceil(seconds / 60.0);
    const QString wait = minutes <= 1 ? QStringLiteral("a minute")
                                      : QString::number(static_cast<long long>(minutes)) + QStringLiteral(" minutes");
    return QStringLiteral("Too many incorrect PINs. Try again in ") + wait + QLatin1Char('.');
}

QFuture<void> SealedReceipt::start(std::shared_ptr<const SealingDevice> device)
{
    if (m_stage.kind != StageKind::reading || m_started)
        return sealedReceiptDone();
    m_started = true;
    auto step = sealedReceiptStep();
    const QString path = m_path;
    whenFinished(this, SharedPool::async([path] { return readSealedFile(path); }),
                 [this, step, device](QFuture<std::shared_ptr<const SealedFile>> read) {
                     try {
                         m_file = resultOf(read);
                     } catch (const SealedNoteError &error) {
                         setStage({StageKind::unreadable, error.kind() == SealedNoteError::Kind::unsupported
                                                              ? newerFormatText
                                                              : unreadableText});
                         return;
                     } catch (const std::exception &) {
                         setStage({StageKind::unreadable, unreadableText});
                         return;
                     }
                     if (!device) {
                         setStage({StageKind::notForThisMac, {}});
                         return;
                     }
                     const std::shared_ptr<const SealedFile> file = m_file;
                     // The keyring and the TPM answer in their own time: on a thread of its own.
                     whenFinished(this,
                                  SharedPool::asyncBy(SharedPool::postAlone,
                                                      [device, file] { return findSealedIdentity(*device, *file); }),
                                  [this, step](QFuture<SealedIdentityFound> done) {
                                      SealedIdentityFound found;
                                      try {
                                          found = resultOf(done);
                                      } catch (const std::exception &) {
                                          found.failed = true;
                                      }
                                      if (found.failed) {
                                          setStage({StageKind::unavailable,
                                                    found.outOfReach ? tpmOutOfReachText : QString()});
                                      } else if (!found.identity) {
                                          setStage({StageKind::notForThisMac, {}});
                                      } else {
                                          m_identity = found.identity;
                                          setStage({StageKind::pin, {}});
                                          if (found.wait)
                                              setPinMessage(waitMessage(*found.wait));
                                      }
                                  });
                 });
    return step->future();
}

QFuture<void> SealedReceipt::open(std::shared_ptr<const SealingDevice> device, SenderLookup sender)
{
    if (m_stage.kind != StageKind::pin || !SealedNote::isWellFormedPIN(m_pin) || !m_file || !m_identity || !device)
        return sealedReceiptDone();
    QString pin = m_pin;
    setPin(QString());
    setStage({StageKind::opening, {}});
    setPinMessage(std::nullopt);
    auto step = sealedReceiptStep();
    const std::shared_ptr<const SealedFile> file = m_file;
    const SealingIdentity identity = *m_identity;
    // The attempt records are the keyring's and the key may be the TPM's: on a thread of its own.
    auto opening = SharedPool::asyncBy(SharedPool::postAlone, [file, identity, pin, device] {
        return std::make_shared<SealedFile::Opened>(file->open(identity, pin, *device->limiter, *device->kdf));
    });
    whenFinished(this, opening, [this, step, sender](QFuture<std::shared_ptr<SealedFile::Opened>> done) {
        std::shared_ptr<SealedFile::Opened> opened;
        try {
            opened = resultOf(done);
        } catch (const SealedNoteError &error) {
            switch (error.kind()) {
            case SealedNoteError::Kind::wait:
                setStage({StageKind::pin, {}});
                setPinMessage(waitMessage(error.retryAfter()));
                return;
            case SealedNoteError::Kind::incorrectPIN:
                setStage({StageKind::pin, {}});
                setPinMessage(incorrectPINText);
                return;
            case SealedNoteError::Kind::secureEnclaveUnavailable:
                // The TPM couldn't be used for the try, which was given back.
                setStage({StageKind::pin, {}});
                setPinMessage(keyOutOfReachText);
                return;
            case SealedNoteError::Kind::malformed:
            case SealedNoteError::Kind::damaged:
                setStage({StageKind::refused, damagedText});
                return;
            case SealedNoteError::Kind::unsupported:
                setStage({StageKind::refused, newerFormatText});
                return;
            case SealedNoteError::Kind::notForThisDevice:
                setStage({StageKind::notForThisMac, {}});
                return;
            default:
                setStage({StageKind::unavailable, {}});
                return;
            }
        } catch (const AppError &) {
            // The keyring or the key itself failed.
            setStage({StageKind::unavailable, {}});
            return;
        } catch (const std::exception &) {
            openingFailed();
            return;
        }
        whenFinished(this, sender(opened->sender.email, opened->sender.keyID),
                     [this, step, opened](QFuture<SealedSenderLookup> looked) {
                         try {
                             SealedSenderLookup lookup;
                             try {
                                 lookup = resultOf(looked);
                             } catch (const AppError &) {
                                 lookup.kind = SealedSenderLookup::Kind::unavailable;
                             }
                             this->opened(std::move(*opened), lookup);
                         } catch (const std::exception &) {
                             openingFailed();
                         }
                     });
    });
    return step->future();
}

void SealedReceipt::openingFailed()
{
    // Reported here, at the flow's edge: the log names the error's type, and the sheet isn't left opening.
    qCCritical(logSealed, "SEALED_NOTE_OPEN_FAILED %s", qUtf8Printable(errorTypeName(std::current_exception())));
    setStage({StageKind::unavailable, {}});
}

void SealedReceipt::opened(SealedFile::Opened opened, const SealedSenderLookup &sender)
{
    if (sender.kind == SealedSenderLookup::Kind::refused) {
        qCCritical(logSealed, "SEALED_NOTE_SENDER_REFUSED");
        setStage({StageKind::refused, senderRefusedText});
        return;
    }
    const Verification verification = opened.verify(sender.keys());
    if (verification == Verification::forged) {
        qCCritical(logSealed, "SEALED_NOTE_FORGED");
        setStage({StageKind::refused, forgedText});
        return;
    }
    std::optional<DocNode> document = SealedNoteDocument::arriving(opened.note);
    if (!document) {
        setStage({StageKind::refused, unusableDocumentText});
        return;
    }
    const QString sentName = SealedNote::displayText(opened.sender.name, 200);
    const QString sentEmail = SealedNote::displayText(opened.sender.email, 200);
    SealedArrival arrival{std::move(opened), verification, std::move(*document), sentName, sentEmail,
                          sender.kind != SealedSenderLookup::Kind::unavailable, false, {}};
    if (verification == Verification::checked && sender.kind == SealedSenderLookup::Kind::found) {
        arrival.senderEmail = sender.email;
        if (const QString name = SealedNote::displayText(sender.name, 200); !name.isEmpty())
            arrival.senderName = name;
        arrival.senderListReplaced = sender.replaced;
        arrival.senderNotices = sender.notices;
    }
    m_arrival = std::move(arrival);
    emit arrivalChanged();
    setStage({StageKind::opened, {}});
}

QFuture<void> SealedReceipt::add(Adder adder)
{
    if (m_stage.kind != StageKind::opened || !m_arrival)
        return sealedReceiptDone();
    setStage({StageKind::adding, {}});
    setFailure(std::nullopt);
    auto step = sealedReceiptStep();
    whenFinished(this, adder(*m_arrival), [this, step](QFuture<QString> added) {
        try {
            setStage({StageKind::added, resultOf(added)});
        } catch (const std::exception &) {
            // Reported here, at the flow's edge: the log names the error's type, the sheet says it failed.
            qCCritical(logSealed, "SEALED_NOTE_ADD_FAILED %s", qUtf8Printable(errorTypeName(std::current_exception())));
            setStage({StageKind::opened, {}});
            setFailure(addFailedText);
        }
    });
    return step->future();
}

} // namespace tovra
