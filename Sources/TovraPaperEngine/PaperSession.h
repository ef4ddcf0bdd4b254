// One open paper note: its document controller, autosave, ink cache, tiles and thumbnails.
// Opening loads the stored document and replays the journal rows the last save had not taken
// in; the session then keeps tiles and decoded ink in step with every change, loads the ink
// chunks a page needs, and moves inline points of large pages and pages leaving the working
// set into ink chunks. Main thread only.
#pragma once

#include "TovraPaperEngine/PaperAutosave.h"
#include "TovraPaperEngine/PaperThumbnails.h"
#include "TovraPaperEngine/PaperTiles.h"

#include <QtCore/QObject>

#include <memory>

namespace tovra {

class PaperUndoManager;

class PaperSession : public QObject, public std::enable_shared_from_this<PaperSession> {
    Q_OBJECT
public:
    struct Options {
        std::shared_ptr<InkChunkStore> chunks;
        double screenScale = 2;
        std::optional<QString> thumbnailDirectory;
        PaperRenderer::Images images;
        PaperAutosave::Timing timing;
        qint64 tileBudget = 100663296;
        PaperRenderer::TextDrawer text;
        std::function<double(const PaperTextBox &)> textHeight;
        std::shared_ptr<PaperClock> clock = PaperClock::system();
    };

    static constexpr int chunkLimit = 32;
    // A long note opens with the objects of its first pages, what the canvas shows first; the
    // rest of it is read meanwhile.
    static constexpr int firstPages = 4;
    static constexpr int journalDepth = 192;

    // Fails with the store's error, or PaperDocumentController::LoadError for a note that is
    // not paper. Unreadable journal rows are logged and skipped; a replayed journal is saved
    // before the future finishes.
    static QFuture<std::shared_ptr<PaperSession>> open(const QString &noteID,
                                                       std::shared_ptr<PaperPersistence> persistence,
                                                       Options options, PaperUndoManager *undoManager = nullptr);

    PaperSession(QString noteID, std::unique_ptr<PaperDocumentController> controller,
                 std::unique_ptr<PaperAutosave> autosave, const Options &options, int recovered);
    ~PaperSession() override;

    const QString &noteID() const { return m_noteID; }
    PaperDocumentController &controller() const { return *m_controller; }
    PaperAutosave &autosave() const { return *m_autosave; }
    const std::shared_ptr<PaperInkCache> &ink() const { return m_ink; }
    const std::shared_ptr<PaperTiles> &tiles() const { return m_tiles; }
    // Shared with the thumbnail jobs that draw with it, which never hold the session.
    const std::shared_ptr<PaperThumbnails> &thumbnails() const { return m_thumbnails; }
    const std::shared_ptr<InkChunkStore> &chunks() const { return m_chunks; }
    // Journal operations read back at opening, whether or not they still applied.
    int recovered() const { return m_recovered; }
    const QSet<QString> &workingSet() const { return m_workingSet; }
    std::function<void(const PaperDamage &)> onDamage;

    // Decoded ink and the chunks of these pages stay while they are in the set; pages are
    // sealed in the background as they leave it.
    void setWorkingSet(const QSet<QString> &pages);
    // The page's chunks still unavailable; a chunk that arrives or goes missing damages the page.
    QFuture<QSet<QString>> prepare(const QString &page, bool retry);
    QFuture<void> retryMissingChunks();
    // Objects moved into a chunk; 0 while the page is already being sealed.
    QFuture<int> seal(const QString &page);
    // Every page. A page only looked at reads the same after, and its save keeps the note's
    // modified time (PaperAutosave).
    QFuture<void> sealAll();
    // Seal every page, then flush the autosave.
    QFuture<void> close();
    QFuture<void> enterBackground() { return close(); }

private:
    void changed(const PaperDocumentController::Change &change);
    void sealOversizedPages(const PaperDamage &damage);
    void sealLater(const QString &page);
    void keepWorkingChunks();

    QString m_noteID;
    std::unique_ptr<PaperDocumentController> m_controller;
    std::unique_ptr<PaperAutosave> m_autosave;
    std::shared_ptr<InkChunkStore> m_chunks;
    std::shared_ptr<PaperInkCache> m_ink;
    std::shared_ptr<PaperTiles> m_tiles;
    std::shared_ptr<PaperThumbnails> m_thumbnails;
    int m_recovered = 0;
    QSet<QString> m_workingSet;
    int m_observer = 0;
    QSet<QString> m_sealing;
};

} // namespace tovra
