#include "TovraNotes/Services/SignatureCapture.h"

#include "TovraInk/PNG.h"
#include "TovraNotes/Services/ResourceLibrary.h"
#include "TovraNotes/Services/SignatureService.h"
#include "TovraNotes/Support/TaskFutures.h"
#include "TovraPlatform/Continuation.h"
#include "TovraPlatform/Log.h"
#include "TovraPlatform/SerialQueue.h"
#include "TovraStore/MediaWorkerClient.h"
#include "TovraStore/ResourceMedia.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeData>
#include <QtCore/QMimeDatabase>
#include <QtCore/QPromise>
#include <QtCore/QScopeGuard>
#include <QtCore/QUrl>
#include <QtGui/QColorSpace>

#include <atomic>
#include <cmath>
#include <variant>

namespace tovra {

namespace {

const QString pdfType = QStringLiteral("application/pdf");

std::atomic<quint64> photoSerial{0};

std::optional<QString> mimeTypeOfFile(const QString &path)
{
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault())
        return std::nullopt;
    return type.name();
}

// What a crop and extraction ended in.
struct Extraction {
    std::optional<InkExtractor::ExtractedInk> ink;
    std::optional<InkError::Failure> failure; // else, without ink: the corners were refused
};

} // namespace

const QStringList SignatureCaptureModel::pasteboardTypes{QStringLiteral("image/png"), QStringLiteral("image/jpeg"),
                                                          QStringLiteral("image/heic"), QStringLiteral("image/tiff"),
                                                          QStringLiteral("application/pdf")};

SignatureCaptureModel::SignatureCaptureModel(SignatureService &service, Purpose purpose, QObject *parent)
    : QObject(parent), detector(&PaperDetector::detect), m_service(service), m_purpose(std::move(purpose)),
      m_name(m_purpose.replaced ? m_purpose.replaced->name : Signature::defaultName)
{
}

SignatureCaptureModel::~SignatureCaptureModel() = default;

void SignatureCaptureModel::setStage(Stage stage)
{
    if (stage == m_stage)
        return;
    m_stage = stage;
    emit stageChanged();
}

void SignatureCaptureModel::setMessage(std::optional<QString> message)
{
    if (message == m_message)
        return;
    m_message = std::move(message);
    emit messageChanged();
}

void SignatureCaptureModel::setName(const QString &name)
{
    if (name == m_name)
        return;
    m_name = name;
    emit nameChanged();
}

void SignatureCaptureModel::setQuad(const Quad &quad)
{
    if (quad == m_quad)
        return;
    m_quad = quad;
    emit quadChanged();
}

void SignatureCaptureModel::setDetected(bool detected)
{
    if (detected == m_detected)
        return;
    m_detected = detected;
    emit detectedChanged();
}

void SignatureCaptureModel::setInk(std::optional<InkExtractor::ExtractedInk> ink)
{
    if (ink == m_ink)
        return;
    m_ink = std::move(ink);
    m_inkImage = m_ink ? m_ink->image.toImage() : QImage();
    m_inkDarkImage = m_ink ? InkExtractor::darkAppearanceVariant(m_ink->image).toImage() : QImage();
    emit inkChanged();
}

void SignatureCaptureModel::unreadable()
{
    setStage(Stage::of(Stage::Kind::source));
    setMessage(unreadableMessage);
}

// Decoding

bool SignatureCaptureModel::isPDF(const QByteArray &data, const std::optional<QString> &mimeType)
{
    if (mimeType) {
        const QMimeType type = QMimeDatabase().mimeTypeForName(*mimeType);
        if (type.isValid() && type.inherits(pdfType))
            return true;
    }
    return data.startsWith("%PDF");
}

bool SignatureCaptureModel::isCutOut(const RGBAImage &image)
{
    const unsigned char *pixels = image.pixels();
    const qint64 count = image.width() * image.height();
    qint64 clear = 0;
    for (qint64 i = 0; i < count; ++i)
        clear += pixels[i * 4 + 3] <= 127;
    return clear * 4 >= count;
}

std::optional<RGBAImage> SignatureCaptureModel::onWhite(const RGBAImage &image)
{
    QByteArray data = image.data();
    auto *pixels = reinterpret_cast<unsigned char *>(data.data());
    const qint64 count = image.width() * image.height();
    for (qint64 i = 0; i < count; ++i) {
        unsigned char *p = pixels + i * 4;
        const unsigned a = p[3];
        if (a == 255)
            continue;
        for (int c = 0; c < 3; ++c)
            p[c] = static_cast<unsigned char>((p[c] * a + (255 - a) * 255 + 127) / 255);
        p[3] = 255;
    }
    return RGBAImage::make(image.width(), image.height(), std::move(data));
}

std::optional<SignatureCaptureModel::Photo> SignatureCaptureModel::decode(const QByteArray &data,
                                                                          const std::optional<QString> &mimeType)
{
    // The attachment media limits apply: pixel count, decoded size, the PDF page's weight.
    const bool pdf = isPDF(data, mimeType);
    const std::optional<QImage> decoded =
        pdf ? ResourceMedia::pdfPreview(data, maxPictureSide) : ResourceMedia::thumbnail(data, maxPictureSide);
    if (!decoded || decoded->isNull())
        return std::nullopt;
    std::optional<RGBAImage> pixels = RGBAImage::fromImage(*decoded, maxPictureSide);
    if (!pixels)
        return std::nullopt;
    bool laidOnWhite = false;
    // A picture without an alpha channel is opaque throughout: no pass over its pixels.
    if (!pdf && decoded->hasAlphaChannel() && isCutOut(*pixels)) {
        pixels = onWhite(*pixels);
        if (!pixels)
            return std::nullopt;
        laidOnWhite = true;
    }
    // The shown image reads the pixels in place (48 MB at 4000 x 3000), holding its own
    // reference to them.
    auto *held = new QByteArray(pixels->data());
    QImage image(reinterpret_cast<const uchar *>(held->constData()), int(pixels->width()), int(pixels->height()),
                 qsizetype(pixels->width()) * 4, QImage::Format_RGBA8888,
                 [](void *info) { delete static_cast<QByteArray *>(info); }, held);
    if (image.isNull()) {
        delete held;
        return std::nullopt;
    }
    image.setColorSpace(QColorSpace(QColorSpace::SRgb));
    return Photo{std::move(*pixels), std::move(image), pdf || laidOnWhite, ++photoSerial};
}

// Loading

QFuture<void> SignatureCaptureModel::load(const QByteArray &data, const std::optional<QString> &mimeType)
{
    setMessage(std::nullopt);
    setStage(Stage::of(Stage::Kind::loading));
    const quint64 work = ++m_work;
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    QFuture<void> result = done->future();
    // A PDF's page or a HEIF photo is drawn by the media worker: waited for on its lane, not the pool.
    const auto decoding = [data, mimeType] { return decode(data, mimeType); };
    whenFinished(this,
                 MediaWorkerClient::installed() ? ResourceLibrary::mediaWorkerLane().async(decoding)
                                                : SharedPool::async(decoding),
                 [this, work, done](QFuture<std::optional<Photo>> decoded) {
                     if (work == m_work) {
                         std::optional<Photo> photo = decoded.isCanceled() ? std::nullopt : resultOf(decoded);
                         if (photo)
                             show(std::move(*photo));
                         else
                             unreadable();
                     }
                     done->finish();
                 });
    return result;
}

QFuture<void> SignatureCaptureModel::loadFile(const QString &path)
{
    const quint64 work = ++m_work;
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    QFuture<void> result = done->future();
    auto read = SharedPool::async([path]() -> std::optional<QByteArray> {
        const QFileInfo info(path);
        // Never read a file past the limit, nor one whose size the system doesn't give.
        if (!info.isFile() || info.size() > maxFileBytes)
            return std::nullopt;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        QByteArray bytes = file.read(maxFileBytes + 1);
        if (file.error() != QFileDevice::NoError || bytes.size() > maxFileBytes)
            return std::nullopt;
        return bytes;
    });
    whenFinished(this, read, [this, work, path, done](QFuture<std::optional<QByteArray>> finished) {
        std::optional<QByteArray> bytes = finished.isCanceled() ? std::nullopt : resultOf(finished);
        if (work != m_work) {
            done->finish();
        } else if (!bytes) {
            unreadable();
            done->finish();
        } else {
            whenFinished(this, load(*bytes, mimeTypeOfFile(path)), [done](QFuture<void>) { done->finish(); });
        }
    });
    return result;
}

bool SignatureCaptureModel::canRead(const QMimeData *data)
{
    if (!data)
        return false;
    for (const QUrl &url : data->urls())
        if (url.isLocalFile())
            return true;
    for (const QString &type : pasteboardTypes)
        if (data->hasFormat(type))
            return true;
    return false;
}

bool SignatureCaptureModel::loadClipboard(const QMimeData *data)
{
    if (!data)
        return false;
    for (const QUrl &url : data->urls()) {
        if (url.isLocalFile()) {
            loadFile(url.toLocalFile());
            return true;
        }
    }
    for (const QString &type : pasteboardTypes) {
        if (data->hasFormat(type)) {
            load(data->data(type), type);
            return true;
        }
    }
    return false;
}

bool SignatureCaptureModel::loadDrop(const QMimeData *data)
{
    if (!data)
        return false;
    // Only the first item counts. A web address is no file: a picture dragged from a web page
    // carries its data beside it.
    const QList<QUrl> urls = data->urls();
    if (!urls.isEmpty() && urls.front().isLocalFile()) {
        loadFile(urls.front().toLocalFile());
        return true;
    }
    QStringList order{pdfType, QStringLiteral("image/png"), QStringLiteral("image/jpeg"), QStringLiteral("image/heic"),
                      QStringLiteral("image/tiff")};
    for (const QString &format : data->formats())
        if (format.startsWith(QLatin1String("image/")) && !order.contains(format))
            order << format;
    for (const QString &type : order) {
        if (data->hasFormat(type)) {
            load(data->data(type), type);
            return true;
        }
    }
    unreadable();
    return false;
}

// Corners

SignatureCaptureModel::Point SignatureCaptureModel::point(const Quad &quad, Corner corner)
{
    switch (corner) {
    case Corner::topLeft: return quad.topLeft;
    case Corner::topRight: return quad.topRight;
    case Corner::bottomRight: return quad.bottomRight;
    case Corner::bottomLeft: return quad.bottomLeft;
    }
    return quad.topLeft;
}

void SignatureCaptureModel::setPoint(Quad &quad, Corner corner, Point point)
{
    switch (corner) {
    case Corner::topLeft: quad.topLeft = point; break;
    case Corner::topRight: quad.topRight = point; break;
    case Corner::bottomRight: quad.bottomRight = point; break;
    case Corner::bottomLeft: quad.bottomLeft = point; break;
    }
}

SignatureCaptureModel::Quad SignatureCaptureModel::startQuad(qint64 width, qint64 height, bool scan)
{
    const double m = scan ? 0 : 0.08, W = double(width), H = double(height);
    return {{m * W, m * H}, {W - m * W, m * H}, {W - m * W, H - m * H}, {m * W, H - m * H}};
}

void SignatureCaptureModel::show(Photo photo)
{
    const Quad start = startQuad(photo.pixels.width(), photo.pixels.height(), photo.isScan);
    const bool scan = photo.isScan;
    m_photo = std::move(photo);
    setInk(std::nullopt);
    emit photoChanged();
    setQuad(start);
    m_initialQuad = start;
    setDetected(false);
    setStage(Stage::of(Stage::Kind::crop));
    if (scan) {
        m_detection = QtFuture::makeReadyFuture();
        return;
    }
    const quint64 serial = m_photo->serial;
    auto find = detector;
    auto searched = std::make_shared<QPromise<void>>();
    searched->start();
    m_detection = searched->future();
    whenFinished(this, SharedPool::async([find, pixels = m_photo->pixels] { return find(pixels); }),
                 [this, serial, start, searched](QFuture<std::optional<Quad>> found) {
                     const auto landed = qScopeGuard([searched] { searched->finish(); });
                     if (found.isCanceled() || !resultOf(found))
                         return;
                     // Dropped when another photo, another step or a moved corner came first.
                     if (!m_photo || m_photo->serial != serial || m_stage.kind != Stage::Kind::crop || !(m_quad == start))
                         return;
                     const Quad q = PaperDetector::shrunk(*resultOf(found), detectedInset);
                     setQuad(q);
                     m_initialQuad = q;
                     setDetected(true);
                 });
}

void SignatureCaptureModel::move(Corner corner, Point to)
{
    if (!m_photo)
        return;
    const double W = double(m_photo->pixels.width()), H = double(m_photo->pixels.height());
    const double x = std::isnan(to.x) ? 0 : std::clamp(to.x, 0.0, W);
    const double y = std::isnan(to.y) ? 0 : std::clamp(to.y, 0.0, H);
    Quad quad = m_quad;
    setPoint(quad, corner, {x, y});
    setQuad(quad);
    setMessage(std::nullopt);
}

void SignatureCaptureModel::drag(Corner corner, QPointF translation, double scale)
{
    if (!m_grabbed || m_grabbed->corner != corner)
        m_grabbed = Grab{corner, point(m_quad, corner)};
    if (!(scale > 0))
        return;
    move(corner, {m_grabbed->start.x + translation.x() / scale, m_grabbed->start.y + translation.y() / scale});
}

void SignatureCaptureModel::nudge(Corner corner, double dx, double dy)
{
    if (!m_photo)
        return;
    const double s = double(std::max(m_photo->pixels.width(), m_photo->pixels.height()));
    const Point at = point(m_quad, corner);
    move(corner, {at.x + dx * s, at.y + dy * s});
}

void SignatureCaptureModel::resetCorners()
{
    if (m_initialQuad)
        setQuad(*m_initialQuad);
    setMessage(std::nullopt);
}

// Extraction and the steps back

QFuture<void> SignatureCaptureModel::extract()
{
    if (!m_photo)
        return tasks_internal::readyFuture();
    if (!PaperDetector::isConvex(m_quad)) {
        setMessage(cornersMessage);
        return tasks_internal::readyFuture();
    }
    setMessage(std::nullopt);
    setStage(Stage::of(Stage::Kind::extracting));
    const quint64 work = ++m_work;
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    QFuture<void> result = done->future();
    auto job = SharedPool::async([pixels = m_photo->pixels, quad = m_quad]() -> Extraction {
        std::optional<RGBAImage> cropped;
        try {
            cropped = PerspectiveCrop::crop(pixels, quad);
        } catch (const CropError &) {
            return {};
        }
        try {
            return {InkExtractor::extract(*cropped), std::nullopt};
        } catch (const InkError &error) {
            return {std::nullopt, error.failure()};
        }
    });
    whenFinished(this, job, [this, work, done](QFuture<Extraction> finished) {
        if (work == m_work) {
            const Extraction extraction = finished.isCanceled() ? Extraction{} : resultOf(finished);
            if (extraction.ink) {
                setInk(extraction.ink);
                setStage(Stage::of(Stage::Kind::preview));
            } else if (extraction.failure) {
                setStage(Stage::failedWith(*extraction.failure));
            } else {
                setStage(Stage::of(Stage::Kind::crop));
                setMessage(cornersMessage);
            }
        }
        done->finish();
    });
    return result;
}

void SignatureCaptureModel::retake()
{
    ++m_work;
    m_photo.reset();
    emit photoChanged();
    setInk(std::nullopt);
    setMessage(std::nullopt);
    setStage(Stage::of(Stage::Kind::source));
}

void SignatureCaptureModel::adjustCrop()
{
    if (!m_photo) {
        retake();
        return;
    }
    ++m_work;
    setMessage(std::nullopt);
    setStage(Stage::of(Stage::Kind::crop));
}

void SignatureCaptureModel::finish(const std::optional<Signature> &signature)
{
    if (m_finished || !onFinish)
        return;
    m_finished = true;
    onFinish(signature);
}

QString SignatureCaptureModel::colorWord(const InkExtractor::InkColor &color)
{
    const int r = color.r, g = color.g, b = color.b;
    const int L = 54 * r + 183 * g + 19 * b;
    if (b > r + 30 && b > g + 10)
        return L < 20480 ? QStringLiteral("dark blue") : QStringLiteral("blue");
    if (r > g + 40 && r > b + 40)
        return QStringLiteral("red");
    if (g > r + 30 && g > b + 30)
        return QStringLiteral("green");
    return L < 23040 ? QStringLiteral("black") : QStringLiteral("gray");
}

QString SignatureCaptureModel::inkColorDescription() const
{
    return m_ink ? colorWord(m_ink->inkColor) : QString();
}

// Saving

QFuture<void> SignatureCaptureModel::save(QUndoStack *undo)
{
    if (!m_ink || m_stage.kind != Stage::Kind::preview)
        return tasks_internal::readyFuture();
    setStage(Stage::of(Stage::Kind::saving));
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    QFuture<void> result = done->future();
    QPointer<QUndoStack> stack(undoStack ? undoStack.data() : undo);
    const std::optional<Signature> replaced = m_purpose.replaced;
    // The service outlives the window: a save under way still completes when the window went.
    QPointer<SignatureCaptureModel> self(this);
    SignatureService *service = &m_service;
    whenFinished(service, m_service.add(PNG::encode(m_ink->image), m_name),
                 [self, service, stack, replaced, done](QFuture<Signature> added) {
                     if (added.isCanceled()) {
                         qCCritical(logApp, "Saving a signature failed");
                         if (self) {
                             self->setStage(Stage::of(Stage::Kind::preview));
                             self->setMessage(saveFailedMessage);
                         }
                         done->finish();
                         return;
                     }
                     const Signature signature = resultOf(added);
                     auto finish = [self, signature, done] {
                         if (self)
                             self->finish(signature);
                         done->finish();
                     };
                     if (replaced) {
                         whenFinished(service, service->replace(replaced->id, signature, stack.data()),
                                      [finish](QFuture<void>) { finish(); });
                     } else {
                         finish();
                     }
                 });
    return result;
}

} // namespace tovra
