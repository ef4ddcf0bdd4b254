// One open paper note in memory: its paper node (what is saved and journaled) and the typed
// paper decoded from it, kept in step. Every edit is a list of paper operations applied in one
// go, registered for undo as one named step and announced to the observers, in token order,
// as a Change; replacing the document (from elsewhere, merged, or by the journal at opening)
// and moving ink points between inline text and chunks are announced the same way.
// A long note may come with its first pages' objects only and the whole document after: every
// step, undo, replacement and read of the document first waits for the whole to be in.
// Main thread only.
#pragma once

#include "TovraPaperEngine/PaperDamage.h"
#include "TovraPlatform/AppError.h"

#include <QtCore/QFuture>
#include <QtCore/QObject>

#include <functional>
#include <map>
#include <optional>
#include <set>

namespace tovra {

class PaperUndoManager;

class PaperDocumentController : public QObject {
    Q_OBJECT
public:
    // completed: the objects of the pages that came without them are in.
    enum class ChangeKind { local, remote, merged, representation, completed };
    using BelowMap = std::map<QString, std::optional<QString>>;

    struct Change {
        ChangeKind kind = ChangeKind::local;
        std::vector<PaperOp> operations;
        // For each inserted object, the object directly beneath it when it was inserted.
        BelowMap below;
        PaperDamage damage;
    };

    // Not a paper note, an unreadable paper, or a paper without pages.
    class LoadError : public AppError {
    public:
        LoadError() : AppError("not a paper note") {}
    };

    // Throws LoadError. Without an undo manager the controller makes its own (500 levels).
    explicit PaperDocumentController(DocNode document, PaperUndoManager *undoManager = nullptr,
                                     QObject *parent = nullptr);
    ~PaperDocumentController() override;

    DocNode document() const;
    const DocNode &node() const;
    const Paper &paper() const { return m_paper; }
    const std::vector<PaperPage> &pages() const { return m_paper.pages; }
    PaperUndoManager &undoManager() const { return *m_undo; }
    int revision() const { return m_revision; }

    const PaperPage *page(const QString &id) const;
    std::optional<PaperObject> object(const QString &id) const;
    std::optional<QString> pageID(const QString &objectID) const;
    const DocNode *pageNode(const QString &id) const;

    using Observer = std::function<void(const Change &)>;
    int addObserver(Observer observer);
    void removeObserver(int token);

    // Throws PaperOps::OpError, or PaperRulesError for a step past the paper's limits.
    void commit(const PaperStep &step);
    bool canUndo() const;
    bool canRedo() const;
    void undo();
    void redo();

    // Throw LoadError and leave everything as it was.
    void adoptRemote(const DocNode &document);
    void adoptMerge(const DocNode &document, const std::vector<PaperOp> &replaying, const BelowMap &below);
    // Operations that no longer fit are dropped; returns the damage of those applied.
    PaperDamage replayJournal(const std::vector<PaperOp> &operations);
    // How many operations the last journal replay or merge dropped.
    int lastDropped() const { return m_lastDropped; }

    // --- Editing steps: each builds its operations from the present content and commits them
    // under its name; a guard that fails does nothing. ---
    void add(const std::vector<PaperObject> &objects, const QString &page, const QString &name);
    void addStroke(const InkStroke &stroke, const QString &page);
    // Several strokes in one "Draw" step.
    void addStrokes(const std::vector<InkStroke> &strokes, const QString &page);
    void deleteObjects(const std::vector<QString> &ids, const QString &name);
    void transform(const std::vector<QString> &ids, const QTransform &transform, const QString &name);
    void restyle(const std::vector<QString> &ids, const std::optional<QString> &color,
                 std::optional<double> width, std::optional<double> opacity);
    void arrange(const std::vector<QString> &ids, PaperOps::ZOrderChange change);
    void group(const std::vector<QString> &ids, const std::optional<QString> &groupID);
    void erase(const QString &page, const PaperOps::Erased &erased);
    void revertToInk(const QString &shapeID, const QString &newID);
    std::optional<PaperPage> addPage(const std::optional<QString> &after, const PaperNote::MakeID &makeID);
    void deletePage(const QString &id);
    void movePage(const QString &id, std::int64_t to);
    void updatePage(const QString &id, const QString &name, const std::function<void(PaperPage &)> &edit);

    // Object id to (expected, now) points: swaps the storage form of points still equal to
    // `expected`. Not undoable; one representation change when anything was replaced.
    using PointsReplacement = std::map<QString, std::pair<InkStroke::Points, InkStroke::Points>>;
    int replacePoints(const PointsReplacement &replacements);

    // --- A document read in two parts ---
    // The whole document typed for taking in; any thread.
    struct Whole {
        DocNode document;
        std::optional<Paper> paper;
    };
    static Whole whole(DocNode document);
    // The document given at construction holds the objects of its first `shown` pages only;
    // `whole` brings all of it, taken in as it arrives (announced as completed) or by complete(),
    // which calls `hurry` first when it has to wait.
    void completeLater(QFuture<Whole> whole, std::size_t shown, std::function<void()> hurry = {});
    bool isComplete() const { return !m_whole && !m_broken; }
    // Whether the page is one whose objects are still to come.
    bool isPending(const QString &page) const;
    // Waits for the whole document and takes it in. Throws PaperOps::OpError when it could not
    // be read: the editing that needs it is refused, and nothing partial is ever saved.
    void complete();

    // Pure helpers, public for tests.
    static PaperOp placed(const PaperOp &op, const DocNode &paper, const BelowMap &below);
    static Paper typed(const DocNode &node, const Paper &previous, const std::set<QString> &touched);

private:
    struct Applied {
        std::vector<PaperOp> inverse;
        PaperDamage damage;
    };
    Applied apply(const std::vector<PaperOp> &ops, bool lenient);
    void registerStep(const PaperStep &inverse);
    void publish(const Change &change);
    BelowMap belowMap(const std::vector<PaperOp> &ops) const;
    void replace(const DocNode &document, ChangeKind kind, const std::vector<PaperOp> &replaying,
                 const BelowMap &below);
    void commitOperations(const QString &name, std::vector<PaperOp> ops);

    DocNode m_node;
    Paper m_paper;
    PaperUndoManager *m_undo = nullptr;
    int m_revision = 0;
    std::map<int, Observer> m_observers;
    int m_nextObserver = 0;
    int m_lastDropped = 0;
    std::optional<QFuture<Whole>> m_whole;
    std::set<QString> m_pending;
    std::function<void()> m_hurry;
    bool m_broken = false;
};

} // namespace tovra
