// Helpers for the signature tests: a library whose signature calls can be made to fail and
// counted, and small signature pictures.
#pragma once

#include "TestSupport.h"
#include "TovraFoundation/ID.h"
#include "TovraInk/PNG.h"
#include "TovraNotes/Services/SignatureService.h"
#include "TovraPlatform/Continuation.h"
#include "TovraStore/NoteStore.h"

#include <QtCore/QBuffer>
#include <QtCore/QSet>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <memory>
#include <utility>
#include <vector>

namespace tovra::test {

// A width x height picture of a dark stroke on transparency, as stored.
inline QByteArray signaturePNG(int width, int height, QColor ink = QColor(20, 30, 90))
{
    QImage image(width, height, QImage::Format_RGBA8888);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(ink, std::max(2, height / 12)));
    painter.drawLine(QPointF(width * 0.1, height * 0.7), QPointF(width * 0.5, height * 0.3));
    painter.drawLine(QPointF(width * 0.5, height * 0.3), QPointF(width * 0.9, height * 0.6));
    painter.end();
    return PNG::encode(*RGBAImage::fromImage(image, std::nullopt));
}

template <typename T>
QFuture<T> failing()
{
    QPromise<T> promise;
    promise.start();
    promise.setException(std::make_exception_ptr(SignatureError(SignatureError::Kind::notFound)));
    promise.finish();
    return promise.future();
}

// A library in a temporary folder; the service's calls go through `backend`, which fails the
// operations named in `failing` ("list", "add", "rename", "remove", "restore", "reorder", "png") and
// counts the list reads, PNG reads and signed copies stored.
struct SignatureLibrary {
    QTemporaryDir dir;
    std::unique_ptr<NoteStore> store = tickingStore(dir);
    QSet<QString> failingOps;
    QSet<QString> failingIDs; // "remove" fails only for these when not empty
    int listReads = 0;
    int pngReads = 0;
    int imports = 0; // signed copies stored
    // The operations held ("png", "import"): their answers wait for release().
    QSet<QString> holding;
    std::vector<std::function<void()>> waiting;

    SignatureBackend backend()
    {
        SignatureBackend real = SignatureBackend::of(*store);
        SignatureBackend b = real;
        b.list = [this, real](bool deleted) {
            ++listReads;
            return failingOps.contains("list") ? failing<std::vector<Signature>>() : real.list(deleted);
        };
        b.add = [this, real](const QByteArray &png, const QString &name, const QString &id) {
            return failingOps.contains("add") ? failing<Signature>() : real.add(png, name, id);
        };
        b.rename = [this, real](const QString &id, const QString &name) {
            return failingOps.contains("rename") ? failing<Signature>() : real.rename(id, name);
        };
        b.remove = [this, real](const QString &id) {
            const bool fails = failingOps.contains("remove") && (failingIDs.isEmpty() || failingIDs.contains(id));
            return fails ? failing<Signature>() : real.remove(id);
        };
        b.restore = [this, real](const QString &id) {
            return failingOps.contains("restore") ? failing<Signature>() : real.restore(id);
        };
        b.reorder = [this, real](const std::vector<QString> &ids) {
            return failingOps.contains("reorder") ? failing<std::vector<Signature>>() : real.reorder(ids);
        };
        b.png = [this, real](const QString &id) {
            ++pngReads;
            return failingOps.contains("png") ? failing<QByteArray>() : held(QStringLiteral("png"), real.png(id));
        };
        b.importSignedPDF = [this, real](const QByteArray &pdf, const QString &original) {
            ++imports;
            return held(QStringLiteral("import"), real.importSignedPDF(pdf, original));
        };
        return b;
    }

    // The answer of `op`, at once or, while it is held, once released.
    template <typename T>
    QFuture<T> held(const QString &op, QFuture<T> real)
    {
        if (!holding.contains(op))
            return real;
        auto answer = std::make_shared<QPromise<T>>();
        answer->start();
        waiting.push_back([answer, real] {
            whenFinished(QCoreApplication::instance(), real, [answer](QFuture<T> done) {
                try {
                    answer->addResult(resultOf(done));
                } catch (...) {
                    answer->setException(std::current_exception());
                }
                answer->finish();
            });
        });
        return answer->future();
    }
    void release()
    {
        holding.clear();
        for (const std::function<void()> &answer : std::exchange(waiting, {}))
            answer();
    }

    // Stored directly, bypassing the service.
    Signature stored(const QString &name, int width = 600, int height = 200)
    {
        QFuture<Signature> added = store->signatures().addSignature(signaturePNG(width, height), name, ID::make());
        await(added);
        return resultOf(added);
    }
};

// The picture in a file format Qt writes ("PNG", "JPEG", "TIFF").
inline QByteArray encoded(const QImage &image, const char *format = "PNG")
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

inline QStringList names(const SignatureService &service)
{
    QStringList out;
    for (const Signature &signature : service.signatures())
        out << signature.name;
    return out;
}

} // namespace tovra::test
