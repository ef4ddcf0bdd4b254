/*
 * Answers a browser extension's native-messaging requests one at a time. serve() reads a frame,
 * handle() decodes it and picks the answer by its "type", and encodedReply() makes the bytes that
 * go back. A clip is checked and then left as a file in the inbox folder; the application is only
 * woken with a URL and does the rest itself. Faults inside a message become error replies, whereas
 * a fault in the framing ends the loop.
 */
#include "TovraNotes/Services/ClipHost.h"

#include "TovraClipper/NativeMessaging.h"
#include "TovraClipper/WebClip.h"
#include "TovraFoundation/ID.h"
#include "TovraNotes/Services/ClipInbox.h"
#include "TovraPlatform/Log.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <cerrno>
#include <unistd.h>

namespace tovra {

namespace {

JSONValue error(const char *message)
{
    return JSONValue::Object{{QStringLiteral("type"), JSONValue("error")},
                             {QStringLiteral("message"), JSONValue(message)}};
}

JSONValue errorFor(WebClip::Problem::Kind problem)
{
    using Kind = WebClip::Problem::Kind;
    // Names every kind and has no default, so the compiler can warn when one is added. The last
    // three share the general message after the switch.
    switch (problem) {
    case Kind::unsupportedVersion:
        return error("Update TovraNotes or the extension so they match.");
    case Kind::tooLarge:
    case Kind::htmlTooLarge:
    case Kind::tooManyImages:
        return error("This page is too large to clip whole. Try Article or Selection.");
    case Kind::invalidURL:
        return error("Only web pages (http and https) can be clipped.");
    case Kind::unreadable:
    case Kind::invalidNoteID:
    case Kind::invalidImage:
        break;
    }
    return error("The clip couldn't be read.");
}

// Turns both decoding failures into none, so callers handle bad JSON as a plain missing value.
std::optional<JSONValue> decoded(const QByteArray &bytes)
{
    try {
        return JSONValue::decode(bytes, 192);
    } catch (const JSONError &) {
    } catch (const TooDeeplyNested &) {
    }
    return std::nullopt;
}

JSONValue hello(const QString &directory)
{
    // A notebook list that is missing or doesn't decode leaves this empty array, so the extension
    // still gets its hello.
    JSONValue notebooks = JSONValue::Array{};
    QFile file(ClipInbox::notebooksPath(directory));
    if (file.open(QIODevice::ReadOnly))
        if (std::optional<JSONValue> list = decoded(file.readAll()))
            notebooks = *list;
    return JSONValue::Object{{QStringLiteral("type"), JSONValue("hello")},
                             {QStringLiteral("version"), JSONValue(1)},
                             {QStringLiteral("notebooks"), notebooks}};
}

JSONValue clip(const JSONValue &request, const QString &directory, const ClipHost::Wake &wake)
{
    const JSONValue *member = request.find(QStringLiteral("clip"));
    if (!member)
        return error("No clip.");
    QByteArray raw;
    try {
        // The clip is encoded again on its own, because WebClip::read() takes bytes. The same
        // bytes are what the inbox keeps, so the application later reads exactly what was checked
        // here.
        raw = member->encoded(false);
    } catch (const JSONError &) {
        return error("No clip.");
    }
    auto read = WebClip::read(raw);
    if (const auto *problem = std::get_if<WebClip::Problem>(&read))
        return errorFor(problem->kind);
    const WebClip &checked = std::get<WebClip>(read);
    if (!ClipInbox::deposit(checked, raw, directory))
        return error("TovraNotes couldn't keep the clip. Check that it can write its data folder.");
    // Woken only after the deposit succeeded, so the file is already in place when the application
    // looks for it.
    if (wake)
        wake(QStringLiteral("tovranotes://clip"));
    qCInfo(logClipper, "CLIP_RECEIVED %s", qPrintable(WebClip::modeName(checked.mode)));
    return JSONValue::Object{{QStringLiteral("type"), JSONValue("saved")},
                             {QStringLiteral("noteID"), JSONValue(checked.noteID)}};
}

// Up to n bytes from the descriptor; none at the end of input; throws on a read error.
QByteArray readUpTo(int fd, qsizetype n)
{
    // Capped at 1 MiB a call, so a large announced length doesn't reserve its whole size up front.
    // A call can therefore give fewer than n bytes.
    QByteArray bytes(std::min<qsizetype>(n, 1 << 20), Qt::Uninitialized);
    for (;;) {
        const ssize_t got = ::read(fd, bytes.data(), std::size_t(bytes.size()));
        if (got >= 0) {
            bytes.truncate(got);
            return bytes;
        }
        // EINTR means a signal came before any data, so the read is tried again. Other errors are
        // reported as a truncated message, which serve() turns into status 1.
        if (errno != EINTR)
            throw NativeMessaging::Problem{NativeMessaging::Problem::Kind::truncated, 0};
    }
}

void writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::write(fd, bytes.constData() + done, std::size_t(bytes.size() - done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return; // the browser went away; the next read ends the loop
        // A pipe may take part of the bytes: if 4 of 10 went out, the next write starts at offset
        // 4 with 6 left.
        done += put;
    }
}

} // namespace

JSONValue ClipHost::handle(const QByteArray &request, const QString &directory, const Wake &wake)
{
    const std::optional<JSONValue> value = decoded(request);
    const JSONValue *type = value ? value->find(QStringLiteral("type")) : nullptr;
    // Covers bytes that aren't JSON, a missing type and a type that isn't a string, so the type's
    // text can be used below without a further check.
    if (!type || !type->isString())
        return error("The message couldn't be read.");
    // Asked before the type is acted on, so an encrypted library refuses hello and open as well as
    // clip.
    if (QFileInfo::exists(QDir(directory).filePath(QStringLiteral("vault/vault.json"))))
        return error("Your TovraNotes library is encrypted: web clipping is off.");
    const QString kind = *type->stringValue();
    if (kind == QLatin1String("hello"))
        return hello(directory);
    if (kind == QLatin1String("clip"))
        return clip(*value, directory, wake);
    if (kind == QLatin1String("open")) {
        const JSONValue *id = value->find(QStringLiteral("noteID"));
        const std::optional<QString> noteID = id ? id->stringValue() : std::nullopt;
        // Only the id's form is checked, before it becomes part of a URL. Whether the note exists
        // isn't known here.
        if (!noteID || !ID::isCanonical(*noteID))
            return error("No such note.");
        if (wake)
            wake(QStringLiteral("tovranotes://note/") + *noteID);
        return JSONValue::Object{{QStringLiteral("type"), JSONValue("opened")}};
    }
    return error("Unknown request.");
}

QByteArray ClipHost::encodedReply(const JSONValue &reply)
{
    static const QByteArray fallback = QByteArrayLiteral("{\"type\":\"error\"}");
    try {
        QByteArray bytes = reply.encoded(false);
        // A reply of exactly maxReply bytes still goes out; one byte more is replaced by the short
        // error.
        return bytes.size() > NativeMessaging::maxReply ? fallback : bytes;
    } catch (const JSONError &) {
        return fallback;
    }
}

int ClipHost::refuse()
{
    qCCritical(logClipper, "CLIP_HOST_REFUSED");
    return 1;
}

int ClipHost::serve(int input, int output, const std::function<QString()> &directory, const Wake &wake)
{
    for (;;) {
        std::optional<QByteArray> request;
        try {
            request = NativeMessaging::next(NativeMessaging::maxRequest,
                                            [input](qsizetype n) { return readUpTo(input, n); });
        } catch (const NativeMessaging::Problem &) {
            // After a framing fault there is no telling where the next message starts, so the loop
            // can't carry on.
            qCCritical(logClipper, "CLIP_HOST_BAD_MESSAGE");
            return 1;
        }
        if (!request)
            return 0;
        // The folder is asked for after the request has arrived, so a change made while the loop
        // was waiting counts for this request.
        writeAll(output, NativeMessaging::frame(encodedReply(handle(*request, directory(), wake))));
    }
}

} // namespace tovra
