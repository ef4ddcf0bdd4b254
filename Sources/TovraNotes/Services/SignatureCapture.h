// Capturing a signature from a photo or scan of it on paper: the capture window's model, from
// the source through loading, placing the corners and extracting the ink to the preview and
// saving; and the pure steps it runs off the main thread (decoding outside pictures within the
// attachment limits, finding the paper). The model lives on the main thread; decoding, paper
// detection, cropping and extraction run on the shared pool, and a result lands only while
// nothing it depends on changed meanwhile.
#pragma once

#include "TovraCore/Signatures.h"
#include "TovraInk/InkExtractor.h"
#include "TovraInk/PaperDetector.h"
#include "TovraInk/PerspectiveCrop.h"
#include "TovraInk/RGBAImage.h"

#include <QtCore/QByteArray>
#include <QtCore/QFuture>
#include <QtCore/QObject>
#include <QtCore/QPointF>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QImage>
#include <QtGui/QUndoStack>

#include <functional>
#include <memory>
#include <optional>

class QMimeData;

namespace tovra {

class SignatureService;

class SignatureCaptureModel : public QObject {
    Q_OBJECT
public:
    using Point = PerspectiveCrop::Point;
    using Quad = PerspectiveCrop::Quad;

    struct Purpose {
        enum class Kind { replace, add, use };
        Kind kind = Kind::add;
        std::optional<Signature> replaced; // only for replace
        static Purpose add() { return {Kind::add, std::nullopt}; }
        static Purpose use() { return {Kind::use, std::nullopt}; }
        static Purpose replace(const Signature &old) { return {Kind::replace, old}; }
        friend bool operator==(const Purpose &, const Purpose &) = default;
    };

    struct Stage {
        enum class Kind { failed, source, loading, crop, extracting, preview, saving };
        Kind kind = Kind::source;
        InkError::Failure failure = InkError::Failure::noInk; // only for failed
        static Stage of(Kind kind) { return {kind, InkError::Failure::noInk}; }
        static Stage failedWith(InkError::Failure failure) { return {Kind::failed, failure}; }
        friend bool operator==(const Stage &a, const Stage &b)
        {
            return a.kind == b.kind && (a.kind != Kind::failed || a.failure == b.failure);
        }
    };

    enum class Corner { topLeft, topRight, bottomRight, bottomLeft };
    static constexpr Corner corners[4] = {Corner::topLeft, Corner::topRight, Corner::bottomRight, Corner::bottomLeft};

    struct Photo {
        RGBAImage pixels;
        QImage image;
        bool isScan = false;
        quint64 serial = 0; // tells one decoded photo from the next
    };

    struct Grab {
        Corner corner;
        Point start;
    };

    static inline const QString unreadableMessage = QStringLiteral(
        "TovraNotes can't read this as a picture. Choose a photo (PNG, JPEG or HEIC) or a scan.");
    static inline const QString cornersMessage =
        QStringLiteral("The corners cross. Drag them so they go around the signature in order.");
    static inline const QString saveFailedMessage = QStringLiteral("The signature couldn't be saved.");

    static constexpr qint64 maxFileBytes = 200000000;
    static constexpr int maxPictureSide = 4000;
    static constexpr double detectedInset = 0.02;
    // Clipboard types, in the order they are taken.
    static const QStringList pasteboardTypes;

    // `service` must outlive the model's work.
    SignatureCaptureModel(SignatureService &service, Purpose purpose, QObject *parent = nullptr);
    ~SignatureCaptureModel() override;

    const Purpose &purpose() const { return m_purpose; }
    SignatureService &service() const { return m_service; }
    const Stage &stage() const { return m_stage; }
    const std::optional<Photo> &photo() const { return m_photo; }
    const Quad &quad() const { return m_quad; }
    const std::optional<Quad> &initialQuad() const { return m_initialQuad; }
    bool detected() const { return m_detected; }
    const std::optional<InkExtractor::ExtractedInk> &ink() const { return m_ink; }
    const QImage &inkImage() const { return m_inkImage; }
    const QImage &inkDarkImage() const { return m_inkDarkImage; }
    const QString &name() const { return m_name; }
    void setName(const QString &name);
    const std::optional<QString> &message() const { return m_message; }
    void setMessage(std::optional<QString> message);
    const std::optional<Grab> &grabbed() const { return m_grabbed; }
    void setGrabbed(std::optional<Grab> grab) { m_grabbed = grab; }

    // Called with the saved signature, or none when the user cancels; set by the window.
    std::function<void(std::optional<Signature>)> onFinish;
    // The parent window's stack, for a replacement's undo step.
    QPointer<QUndoStack> undoStack;
    // Finds the paper; PaperDetector::detect unless a test stands in.
    std::function<std::optional<Quad>(const RGBAImage &)> detector;

    // Picture or PDF bytes with their MIME type (may be absent). Ends in crop, or in source with
    // the unreadable message.
    QFuture<void> load(const QByteArray &data, const std::optional<QString> &mimeType);
    // A file, never read past maxFileBytes.
    QFuture<void> loadFile(const QString &path);
    // A clipboard: the first local file, else the first of pasteboardTypes. False, with nothing
    // changed, when it holds none of them.
    bool loadClipboard(const QMimeData *data);
    // A drop: its first local file, else its first usable type, PDF first. False with the
    // unreadable message when it holds nothing usable.
    bool loadDrop(const QMimeData *data);
    static bool canRead(const QMimeData *data);

    void move(Corner corner, Point to);
    // `translation` in view points since the drag began; `scale` view points per photo pixel.
    void drag(Corner corner, QPointF translation, double scale);
    // Fractions of the photo's longer side.
    void nudge(Corner corner, double dx, double dy);
    void resetCorners();
    // Finishes once the paper search of the photo shown last has landed or been dropped; at
    // once for a scan and before any photo.
    QFuture<void> detection() const { return m_detection; }
    QFuture<void> extract();
    void retake();
    void adjustCrop();
    // "dark blue", "blue", "red", "green", "black" or "gray"; empty without ink.
    QString inkColorDescription() const;
    static QString colorWord(const InkExtractor::InkColor &color);
    // Calls onFinish, once in the model's life: Cancel, Escape and a completed save end here.
    void finish(const std::optional<Signature> &signature);
    bool finished() const { return m_finished; }
    // Only from preview. `undo` is used for a replacement when the model's own stack is gone.
    QFuture<void> save(QUndoStack *undo);

    static Point point(const Quad &quad, Corner corner);
    static void setPoint(Quad &quad, Corner corner, Point point);
    // Corners m of the way in from each edge (none for a scan).
    static Quad startQuad(qint64 width, qint64 height, bool scan);

    // None when the bytes give no picture within the attachment limits.
    static std::optional<Photo> decode(const QByteArray &data, const std::optional<QString> &mimeType);
    static bool isCutOut(const RGBAImage &image);
    static std::optional<RGBAImage> onWhite(const RGBAImage &image);
    static bool isPDF(const QByteArray &data, const std::optional<QString> &mimeType);

signals:
    void stageChanged();
    void photoChanged();
    void quadChanged();
    void detectedChanged();
    void inkChanged();
    void nameChanged();
    void messageChanged();

private:
    void setStage(Stage stage);
    void setQuad(const Quad &quad);
    void setDetected(bool detected);
    void setInk(std::optional<InkExtractor::ExtractedInk> ink);
    void show(Photo photo);
    void unreadable();

    SignatureService &m_service;
    Purpose m_purpose;
    Stage m_stage;
    std::optional<Photo> m_photo;
    Quad m_quad{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    std::optional<Quad> m_initialQuad;
    bool m_detected = false;
    std::optional<InkExtractor::ExtractedInk> m_ink;
    QImage m_inkImage, m_inkDarkImage;
    QString m_name;
    std::optional<QString> m_message;
    std::optional<Grab> m_grabbed;
    quint64 m_work = 0; // bumped by every load, extraction and step back
    bool m_finished = false;
    QFuture<void> m_detection = QtFuture::makeReadyFuture();
};

} // namespace tovra
