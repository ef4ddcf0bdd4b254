// The editing model of one open paper note, without a window: the current page, the page
// list filter and zoom, the selection, the text box being edited, the pointer gesture and the
// recognised-shape preview. It turns commands into named undoable steps on the session's
// document controller, repairs its state after every document change and tells its canvas
// what to redraw through callbacks. Every command that changes the document refuses, with the
// beep, in an editor opened read-only. Main thread only.
#pragma once

#include "TovraPaperEditor/PaperEditorGestures.h"
#include "TovraPaperEditor/PaperEditorHandle.h"
#include "TovraPaperEngine/PaperSession.h"

#include <QtCore/QFuture>

#include <functional>
#include <memory>

class QMimeData;

namespace tovra {

class NoteStore;
class PaperImageCache;
class PaperToolState;
class ResourceProvider;
struct IncomingResource;

// How the editor drives its canvas.
class PaperViewport {
public:
    virtual ~PaperViewport() = default;
    virtual void applyZoom(double zoom) = 0;
    virtual void fitWidth() = 0;
    virtual void reveal(const QString &page) = 0;
};

class PaperEditor : public PaperEditorHandle {
    Q_OBJECT
public:
    struct EditingText {
        QString pageID;
        PaperTextBox box;
        bool isNew = false;
        friend bool operator==(const EditingText &, const EditingText &) = default;
    };
    using Gesture = PaperGesture;
    using TransformKind = PaperTransformKind;

    struct OpenOptions {
        QString noteID;
        NoteStore *store = nullptr;           // not owned; outlives the editor
        ResourceProvider *resources = nullptr; // not owned; see setResources
        bool isEditable = false;
        PaperToolState *tools = nullptr; // not owned; outlives the editor
        std::optional<QString> thumbnailDirectory;
        double screenScale = 2;
        PaperAutosave::Timing timing;
    };

    static constexpr double zoomMin = 0.25;
    static constexpr double zoomMax = 4.0;
    static const std::vector<double> &zoomSteps();
    static constexpr qint64 tileBudget = 100663296;

    // Fails as the paper session's opening fails (the note is missing, not paper, or the store
    // fails); nothing stays open then and the resources are not asked anything.
    static QFuture<std::shared_ptr<PaperEditor>> open(const OpenOptions &options);

    PaperEditor(std::shared_ptr<PaperSession> session, PaperToolState &tools, bool isEditable,
                ResourceProvider *resources, std::shared_ptr<PaperImageCache> images, QObject *parent = nullptr);
    ~PaperEditor() override;

    // PaperEditorHandle
    int revision() const override { return m_revision; }
    bool isEditable() const override { return m_isEditable; }
    std::optional<QString> autosaveError() const override;

    PaperSession &session() const { return *m_session; }
    PaperDocumentController &controller() const { return m_session->controller(); }
    PaperToolState &tools() const { return m_tools; }
    const std::shared_ptr<PaperImageCache> &images() const { return m_images; }
    PaperGeometryContext geometry() const;
    const QString &noteID() const { return m_session->noteID(); }
    int recoveredOperations() const override { return m_session->recovered(); }
    // The attachment service; its owner clears it before it goes.
    ResourceProvider *resources() const { return m_resources; }
    void setResources(ResourceProvider *resources) { m_resources = resources; }
    // The canvas; it clears itself before it goes.
    void setViewport(PaperViewport *viewport) { m_viewport = viewport; }

    // --- Callbacks the canvas sets ---
    std::function<void()> onTextEditingChanged;
    std::function<void(const QString &)> announce;
    std::function<void(const PaperDamage &)> onDamage;
    std::function<void()> onGestureChanged;
    // The open text box's paragraphs as they are in its view.
    std::function<std::vector<DocNode>()> textProvider;
    // The alert sound of a refused command; the system beep unless replaced.
    std::function<void()> beep;

    // --- Pages and zoom ---
    const std::vector<PaperPage> &pages() const { return controller().pages(); }
    const PaperPage *page(const QString &id) const { return controller().page(id); }
    const QString &currentPageID() const { return m_currentPageID; }
    void setCurrentPageID(const QString &id);
    const PaperPage *currentPage() const;
    int currentPageIndex() const;
    std::vector<PaperPage> listedPages() const;
    bool bookmarkedOnly() const { return m_bookmarkedOnly; }
    void setBookmarkedOnly(bool on);
    double zoom() const { return m_zoom; }
    // Stores the clamped value; the viewport is not asked (the canvas writes it this way).
    void setZoomValue(double zoom);
    // Stores the clamped value and has the viewport apply it.
    void setZoom(double zoom);
    void zoomIn();
    void zoomOut();
    void actualSize() { setZoom(1); }
    void fitWidth();
    void goToPage(const QString &id);
    void goToPage(int offset);
    void addPage();
    void deletePage(const QString &id);
    void movePage(const QString &id, std::int64_t to);
    void duplicatePage(const QString &id);
    void renamePage(const QString &id, const QString &label);
    void toggleBookmark(const QString &id);
    void setPage(const QString &id, const std::optional<QString> &templateName, const std::optional<QString> &tint,
                 std::optional<double> spacing, std::optional<bool> margin);
    // At most 80 UTF-16 units, controls turned into spaces, trimmed.
    static QString pageLabel(const QString &label);

    // --- Selection ---
    const std::vector<QString> &selection() const { return m_selection; }
    const std::optional<QString> &selectionPage() const { return m_selectionPage; }
    void setSelection(const std::vector<QString> &ids, const std::optional<QString> &page);
    bool select(QPointF point, const QString &page, bool extending);
    std::vector<PaperObject> selectedObjects() const;
    std::optional<QRectF> selectionBounds() const;
    bool selectionIsGroup() const;
    bool selectionIsRecognisedShape() const;

    // --- Selection commands ---
    void selectAll();
    void clearSelection() { setSelection({}, std::nullopt); }
    void deleteSelection();
    void nudge(double dx, double dy);
    void group();
    void ungroup();
    void arrange(PaperOps::ZOrderChange change);
    void rotateSelection(double degrees);
    void revertToInk();
    bool restyleSelection(const std::optional<QString> &color, std::optional<double> width,
                          std::optional<double> opacity);
    void setSticky(const std::optional<QString> &color);

    // --- Handles and drags ---
    static std::vector<QPointF> handles(const QRectF &rect, double zoom);
    std::optional<TransformKind> transformHandle(QPointF point, const QString &page) const;
    QTransform transform(TransformKind kind, QPointF start, QPointF point, bool shift) const;
    static QPointF constrained(PaperShapeKind kind, QPointF from, QPointF to);

    // --- Gestures ---
    const std::optional<Gesture> &gesture() const { return m_gesture; }
    const std::optional<PaperShape> &preview() const { return m_preview; }
    bool pointerDown(const LiveStroke::Sample &sample, const QString &page, InkChannels channels, bool shift);
    void pointerMoved(const std::vector<LiveStroke::Sample> &samples, bool shift);
    void pointerUp();
    void cancelGesture();
    // `now` on the samples' clock (DwellDetector::uptime). True while a preview shows.
    bool checkDwell(double now);
    PaperShape newShape(PaperShapeKind kind, QPointF from, QPointF to) const;
    void commitInk(const LiveStroke &stroke, const QString &page);
    void erase(const std::vector<QPointF> &path, const QString &page);
    // `extending`: begun with shift, so the lasso adds to the selection.
    void lasso(const std::vector<QPointF> &path, const QString &page, bool extending = false);

    // --- Text boxes ---
    const std::optional<EditingText> &editingText() const { return m_editingText; }
    void beginTextEditing(const PaperTextBox &box, const QString &page);
    void newTextBox(QPointF point, const QString &page, const std::optional<QString> &sticky);
    void endTextEditing();
    void editSelectedText();

    // --- Pictures ---
    std::vector<QString> insertImages(const std::vector<IncomingResource> &items, const std::optional<QString> &page,
                                      const std::optional<QPointF> &point);
    void loadImages();

    // --- Clipboard ---
    // No board: the application's, by its policy.
    void copySelection(QMimeData *board = nullptr);
    void cutSelection(QMimeData *board = nullptr);
    void duplicateSelection();
    bool paste(const QMimeData *board = nullptr, const std::optional<QPointF> &point = std::nullopt,
               const std::optional<QString> &page = std::nullopt);
    bool paste(const std::vector<PaperObject> &objects, const QString &page, const QString &name,
               const std::optional<QPointF> &point);
    bool pasteText(const QString &text, const QString &page, const std::optional<QPointF> &point);

    // --- Undo, life ---
    void undo();
    void redo();
    QFuture<void> flush() override;
    QFuture<void> enterBackground() override;
    QFuture<void> close() override;
    bool flushSynchronously() override;
    bool holdsUnsavedChanges() const override;
    QFuture<void> syncBrought() override;

    static PaperObject renewed(const PaperObject &object, std::map<QString, QString> &groups);
    static std::vector<double> flatten(const std::vector<QPointF> &points);

signals:
    void currentPageIDChanged();
    void selectionChanged();
    void zoomChanged();
    void bookmarkedOnlyChanged();
    void editingTextChanged();
    void previewChanged();
    // On every assignment of the gesture.
    void gestureChanged();
    // Pages whose whole picture is to be drawn again (their ink or pictures arrived, or their style changed).
    void pagesRedrawn(const QStringList &pageIDs);

private:
    void damaged(const PaperDamage &damage);
    void changed(const PaperDocumentController::Change &change);
    void setEditingText(std::optional<EditingText> text);
    void setPreview(std::optional<PaperShape> preview);
    void setGesture(std::optional<Gesture> gesture);
    void dropGesture();
    void gestureRedraw();
    void refuse();
    // Hit tests and selections read a page's objects: a page still being read is waited for.
    void awaitPage(const QString &page);
    // Runs a step; the beep and false when the controller refuses it.
    bool attempt(const std::function<void()> &step);
    double pageLength(double screenPoints) const;
    void finishImage(const QString &id, const std::optional<QImage> &image);

    std::shared_ptr<PaperSession> m_session;
    PaperToolState &m_tools;
    bool m_isEditable;
    ResourceProvider *m_resources;
    std::shared_ptr<PaperImageCache> m_images;
    PaperViewport *m_viewport = nullptr;
    int m_revision = 0;
    QString m_currentPageID;
    std::vector<QString> m_selection;
    std::optional<QString> m_selectionPage;
    double m_zoom = 1;
    bool m_bookmarkedOnly = false;
    std::optional<EditingText> m_editingText;
    std::optional<PaperShape> m_preview;
    std::optional<Gesture> m_gesture;
    std::optional<int> m_observer;
};

} // namespace tovra
