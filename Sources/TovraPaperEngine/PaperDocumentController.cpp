/*
 * Keeps a paper in two forms that must stay in step, the document node and the typed pages read
 * from it, and changes them together. A step runs on the node first, is checked, is turned into
 * typed pages with untouched ones reused, and only then replaces both forms; its inverse goes to
 * the undo manager and observers are told last. The document may start with its later pages
 * unread, so each path that edits or hands out the whole calls complete() first. Adopting another
 * version replays operations on that version and clears the undo history.
 */
#include "TovraPaperEngine/PaperDocumentController.h"

#include "TovraCore/DocumentSchema.h"
#include "TovraCore/PaperRules.h"
#include "TovraPaperEngine/PaperUndoManager.h"
#include "TovraPlatform/Continuation.h"
#include "TovraPlatform/Log.h"
#include "TovraPlatform/SharedWork.h"

#include <QtCore/QPointer>

#include <algorithm>
#include <exception>
#include <functional>

namespace tovra {

namespace {

std::optional<QString> stringID(const DocNode &node) { return PaperOps::paperID(node); }

const std::vector<DocNode> &childrenOf(const DocNode &node)
{
    // A shared empty list lets this return a reference for a node without content.
    static const std::vector<DocNode> none;
    return node.content ? *node.content : none;
}

// The nodes the operations brought in or changed, read by the store's own schema: PaperOps
// takes attributes and text-box content as given. They are checked under the paper's attributes
// and their pages', the pages holding only what changed, so the cost follows the change.
void checkChangedNodes(const DocNode &paper, const std::vector<PaperOp> &ops, const std::set<QString> &touchedPages)
{
    // Updated objects are found by id across all pages, so an update needs no page name here. An
    // inserted page is taken with all its objects.
    std::set<QString> changed, wholePages;
    for (const PaperOp &op : ops) {
        switch (op.kind) {
        case PaperOp::Kind::insert:
            for (const PaperOp::Item &item : op.items)
                changed.insert(stringID(item.object).value_or(QString()));
            break;
        case PaperOp::Kind::update:
            changed.insert(op.id);
            break;
        case PaperOp::Kind::insertPage:
            wholePages.insert(stringID(op.pageNode).value_or(QString()));
            break;
        // The other kinds bring in no object content; new attributes on a page are covered by
        // touchedPages below.
        default:
            break;
        }
    }
    std::vector<DocNode> pages;
    for (const DocNode &page : childrenOf(paper)) {
        const QString id = stringID(page).value_or(QString());
        const bool whole = wholePages.count(id) > 0;
        std::vector<DocNode> objects;
        for (const DocNode &object : childrenOf(page)) {
            // An object without an id can only be one an operation brought.
            const auto objectID = stringID(object);
            if (whole || !objectID || changed.count(*objectID))
                objects.push_back(object);
        }
        // A touched page is kept even with no objects to check, so that its own attributes are
        // validated. With one object changed among 5000, the page goes to the schema holding just
        // that one.
        if (whole || !objects.empty() || touchedPages.count(id) || !stringID(page))
            pages.emplace_back(page.type, page.attrs, std::move(objects));
    }
    if (pages.empty() && !childrenOf(paper).empty()) // the schema wants a page under the paper
        pages.emplace_back(childrenOf(paper).front().type, childrenOf(paper).front().attrs, std::vector<DocNode>());
    const DocNode part(QStringLiteral("doc"), std::nullopt,
                       std::vector<DocNode>{DocNode(paper.type, paper.attrs, std::move(pages))});
    DocumentValidationResult result = DocumentSchema::validate(part.json());
    if (!result.isValid())
        throw result.error();
}

// The rules a stored paper keeps, checked for what the operations touched: a step past them
// would commit and then make every later save fail.
void checkRules(const DocNode &paper, const std::vector<PaperOp> &ops, const std::set<QString> &touchedPages)
{
    // Callers see one kind of refusal: a broken document rule leaves here as PaperOps::OpError
    // with its message kept.
    try {
        const auto &pages = childrenOf(paper);
        if (pages.size() > std::size_t(PaperRules::maxPages))
            throw DocumentValidationError(QStringLiteral("A paper has at most 1000 pages"));
        std::size_t total = 0;
        for (const DocNode &page : pages) {
            const std::size_t count = childrenOf(page).size();
            total += count;
            const auto id = stringID(page);
            // Only touched pages are held to the page limit, while the total below counts all of
            // them.
            if (id && touchedPages.count(*id) && count > std::size_t(PaperRules::maxPageObjects))
                throw DocumentValidationError(QStringLiteral("A page has at most 5000 objects"));
        }
        if (total > std::size_t(PaperRules::maxObjects))
            throw DocumentValidationError(QStringLiteral("A paper has at most 100000 objects"));
        // PaperOps refuses an inserted object or page whose id the paper has; the objects an
        // inserted page brings, and the source an erased fragment names, are checked here.
        std::set<QString> pageObjects, sources;
        for (const PaperOp &op : ops) {
            // Remembers the first entry of an object's src list, the name that must not belong to
            // a node still in the paper.
            const auto source = [&sources](const DocNode &object) {
                if (const JSONValue *src = object.attr(QStringLiteral("src")))
                    if (const auto *list = src->arrayValue(); list && !list->empty())
                        if (const auto name = list->front().stringValue())
                            sources.insert(*name);
            };
            if (op.kind == PaperOp::Kind::insert)
                for (const PaperOp::Item &item : op.items)
                    source(item.object);
            if (op.kind == PaperOp::Kind::insertPage)
                for (const DocNode &object : childrenOf(op.pageNode)) {
                    source(object);
                    if (const auto id = stringID(object))
                        pageObjects.insert(*id);
                }
        }
        // Walking the whole paper is the costly part, so it is skipped when the step brought in
        // neither a page with objects that have ids nor a source name.
        if (!pageObjects.empty() || !sources.empty()) {
            std::map<QString, int> seen;
            const auto visit = [&](const DocNode &node) {
                const auto id = stringID(node);
                if (!id)
                    return;
                // The walk runs over the paper after the step, so the inserted object itself
                // accounts for the first sighting; a second one is a clash, with another object, a
                // page or the paper.
                if (pageObjects.count(*id) && ++seen[*id] > 1)
                    throw DocumentValidationError(QStringLiteral("Paper id %1 is not unique in its note").arg(*id));
                if (sources.count(*id))
                    throw DocumentValidationError(
                        QStringLiteral("An erased stroke's fragment can't name a stroke in its note"));
            };
            // The paper and its pages share one id space with the objects, so they are visited
            // too.
            visit(paper);
            for (const DocNode &page : pages) {
                visit(page);
                for (const DocNode &object : childrenOf(page))
                    visit(object);
            }
        }
        checkChangedNodes(paper, ops, touchedPages);
    } catch (const DocumentValidationError &e) {
        throw PaperOps::OpError(e.message());
    }
}

// The typed paper after operations that only inserted objects into one page: the page's other
// objects are reused in their order and only the new ones decoded. None when that doesn't hold.
std::optional<Paper> typedAfterInserts(const DocNode &node, const Paper &previous, const std::vector<PaperOp> &ops)
{
    if (ops.empty())
        return std::nullopt;
    std::set<QString> inserted;
    const QString pageID = ops.front().page;
    for (const PaperOp &op : ops) {
        // One operation of another kind, or on a second page, sends the whole step to the slower
        // typed().
        if (op.kind != PaperOp::Kind::insert || op.page != pageID)
            return std::nullopt;
        for (const PaperOp::Item &item : op.items)
            if (const auto id = stringID(item.object))
                inserted.insert(*id);
    }
    Paper result = previous;
    const auto page = std::find_if(result.pages.begin(), result.pages.end(),
                                   [&](const PaperPage &p) { return p.id == pageID; });
    const DocNode *pageNode = nullptr;
    for (const DocNode &child : childrenOf(node))
        if (stringID(child) == pageID)
            pageNode = &child;
    if (page == result.pages.end() || !pageNode)
        return std::nullopt;
    const auto &children = childrenOf(*pageNode);
    std::vector<PaperObject> objects;
    objects.reserve(children.size());
    // Counts the previous objects used up. With A, B before and X inserted at 1, the children A,
    // X, B take A from the old list, decode X, then take B, and next ends at 2.
    std::size_t next = 0;
    for (const DocNode &child : children) {
        const auto id = stringID(child);
        if (id && inserted.count(*id)) {
            auto object = PaperObject::fromNode(child);
            if (!object)
                return std::nullopt;
            objects.push_back(std::move(*object));
        } else {
            // More kept children than typed objects means the two can't be paired by position.
            if (next >= page->objects.size())
                return std::nullopt;
            objects.push_back(page->objects[next++]);
        }
    }
    // Old objects left over mean the same mismatch, so the result is given up here as well.
    if (next != page->objects.size())
        return std::nullopt;
    page->objects = std::move(objects);
    return result;
}

// PaperDamage::between for a change that touched only the named pages: every other page was
// reused as it was, so comparing it would find nothing.
PaperDamage damageOfTouched(const Paper &before, const Paper &after, const std::set<QString> &touched)
{
    Paper oldPart, newPart;
    for (const PaperPage &p : before.pages)
        if (touched.count(p.id))
            oldPart.pages.push_back(p);
    for (const PaperPage &p : after.pages)
        if (touched.count(p.id))
            newPart.pages.push_back(p);
    PaperDamage damage = PaperDamage::between(oldPart, newPart);
    // Worked out over the full page lists, because the parts hold only touched pages: a page that
    // was removed or reordered without being touched is missing from them.
    bool layout = before.pages.size() != after.pages.size();
    for (std::size_t i = 0; !layout && i < before.pages.size(); ++i) {
        const PaperPage &a = before.pages[i], &b = after.pages[i];
        layout = a.id != b.id || a.width != b.width || a.height != b.height;
    }
    // Overrides the flag from the partial comparison, which saw only some of the pages.
    damage.layout = layout;
    return damage;
}

// The typed pages of a paper node, in order, pages that don't read left out as Paper::fromNode
// leaves them. A large paper's pages are read on the shared pool as well as here.
std::optional<Paper> typedPaper(const DocNode &node)
{
    // Built without content, so only the paper's own fields are read here; the pages follow below.
    auto paper = Paper::fromNode(DocNode(node.type, node.attrs));
    const std::vector<DocNode> &children = childrenOf(node);
    if (!paper)
        return paper;
    std::size_t objects = 0;
    for (const DocNode &child : children)
        objects += childrenOf(child).size();
    // One slot per page: each index writes only its own element, so the work needs no lock and the
    // page order survives whichever finishes first.
    std::vector<std::optional<PaperPage>> pages(children.size());
    // Below this a paper reads faster than helpers start.
    constexpr std::size_t helpedFrom = 1000;
    // Three helpers from 1000 objects on, none at 999. The count is of objects, not pages, since a
    // few full pages can outweigh many empty ones.
    shareWork(children.size(), objects >= helpedFrom ? 3 : 0, [&] {
        return [&](std::size_t i) { pages[i] = PaperPage::fromNode(children[i]); };
    });
    paper->pages.reserve(pages.size());
    for (std::optional<PaperPage> &page : pages)
        if (page)
            paper->pages.push_back(std::move(*page));
    return paper;
}

} // namespace

PaperDocumentController::PaperDocumentController(DocNode document, PaperUndoManager *undoManager, QObject *parent)
    : QObject(parent)
{
    // Both refusals come before a member is set: a document without a paper, and a paper with no
    // readable page.
    if (!PaperNote::paper(document))
        throw LoadError();
    // The paper is the document's only block: taken, not copied.
    DocNode &paperNode = document.content->front();
    auto typed = typedPaper(paperNode);
    if (!typed || typed->pages.empty())
        throw LoadError();
    // Moved only after typedPaper has read it; the other order would read an emptied node.
    m_node = std::move(paperNode);
    m_paper = std::move(*typed);
    // A manager passed in is used as it is, with its own limit on levels; only one made here is
    // set to 500.
    if (undoManager) {
        m_undo = undoManager;
    } else {
        m_undo = new PaperUndoManager(this);
        m_undo->setLevelsOfUndo(500);
    }
}

PaperDocumentController::~PaperDocumentController() = default;

DocNode PaperDocumentController::document() const
{
    // Whoever writes the document out waits for its whole: a part is never saved.
    const_cast<PaperDocumentController *>(this)->complete();
    return DocNode(QStringLiteral("doc"), std::nullopt, std::vector<DocNode>{m_node});
}

const DocNode &PaperDocumentController::node() const
{
    const_cast<PaperDocumentController *>(this)->complete();
    return m_node;
}

PaperDocumentController::Whole PaperDocumentController::whole(DocNode document)
{
    // Builds the typed form along with the document, so that complete() has only to compare and
    // move. With no paper in the document, result.paper stays empty and complete() refuses it.
    Whole result;
    if (const DocNode *paper = PaperNote::paper(document))
        result.paper = typedPaper(*paper);
    // Moved last, because paper points into document until here.
    result.document = std::move(document);
    return result;
}

// The first shown pages already have their objects; those from that index on are pending until the
// whole arrives. With shown = 2 and 5 pages, the pages at 2, 3 and 4 are pending.
void PaperDocumentController::completeLater(QFuture<Whole> whole, std::size_t shown, std::function<void()> hurry)
{
    m_whole = whole;
    m_hurry = std::move(hurry);
    const std::vector<DocNode> &pages = childrenOf(m_node);
    for (std::size_t i = shown; i < pages.size(); ++i)
        m_pending.insert(stringID(pages[i]).value_or(QString()));
    // If an edit or a save has already forced completion, m_whole is empty by now and this call
    // returns at once.
    whenFinished(this, whole, [this](QFuture<Whole>) {
        try {
            complete();
        } catch (const PaperOps::OpError &) {
            // Logged; the editing that needs the whole is refused.
        }
    });
}

bool PaperDocumentController::isPending(const QString &page) const
{
    return !isComplete() && m_pending.count(page) > 0;
}

// Swaps in the full document once. Until then no editing path has changed m_node, since each one
// calls this first, so replacing it loses no edit. A failure is remembered and thrown again on
// later calls.
void PaperDocumentController::complete()
{
    const auto refuse = [] { return PaperOps::OpError(QStringLiteral("The note's later pages could not be read")); };
    if (m_broken)
        throw refuse();
    if (!m_whole)
        return;
    // Emptied before the rest runs, so an observer that asks for document() during the publish
    // below finds nothing left to wait for.
    QFuture<Whole> arriving = *std::exchange(m_whole, std::nullopt);
    // Someone needs the whole before it is ready, so the work is told to speed up.
    if (!arriving.isFinished() && m_hurry)
        m_hurry();
    m_hurry = nullptr;
    std::optional<Whole> whole;
    try {
        whole = takeFinished(arriving);
    } catch (const std::exception &) {
        // A failed read is treated like a document that doesn't match: both end in the refusal
        // below.
        whole.reset();
    }
    // The whole holds the same pages, now with their objects.
    bool same = whole && whole->paper && PaperNote::paper(whole->document)
        && whole->paper->pages.size() == m_paper.pages.size();
    // Ids must agree in order, because pages already shown and the pending set are known by them.
    for (std::size_t i = 0; same && i < m_paper.pages.size(); ++i)
        same = whole->paper->pages[i].id == m_paper.pages[i].id;
    if (!same) {
        m_broken = true;
        qCCritical(logPaperEngine, "the rest of a paper note could not be read");
        throw refuse();
    }
    PaperDamage damage;
    // Pages shown before had their objects all along, so only the pending ones are redrawn.
    for (const QString &page : std::exchange(m_pending, {}))
        damage.addWhole(page);
    m_node = std::move(whole->document.content->front());
    m_paper = std::move(*whole->paper);
    publish(Change{ChangeKind::completed, {}, {}, std::move(damage)});
}

// Points into m_paper, so it holds only until the next change to the paper; null for an unknown
// id.
const PaperPage *PaperDocumentController::page(const QString &id) const
{
    for (const PaperPage &p : m_paper.pages)
        if (p.id == id)
            return &p;
    return nullptr;
}

// Returns a copy, which stays valid across later changes. The search runs through all objects.
std::optional<PaperObject> PaperDocumentController::object(const QString &id) const
{
    for (const PaperPage &p : m_paper.pages)
        for (const PaperObject &o : p.objects)
            if (o.id() == id)
                return o;
    return std::nullopt;
}

std::optional<QString> PaperDocumentController::pageID(const QString &objectID) const
{
    for (const PaperPage &p : m_paper.pages)
        for (const PaperObject &o : p.objects)
            if (o.id() == objectID)
                return p.id;
    return std::nullopt;
}

// Points into m_node and doesn't complete the document, so a pending page comes back as it was
// first loaded.
const DocNode *PaperDocumentController::pageNode(const QString &id) const
{
    for (const DocNode &child : childrenOf(m_node))
        if (stringID(child) == id)
            return &child;
    return nullptr;
}

int PaperDocumentController::addObserver(Observer observer)
{
    // Tokens start at 1 and are not reused, so a stale token can't remove a later observer.
    m_observers.emplace(++m_nextObserver, std::move(observer));
    return m_nextObserver;
}

void PaperDocumentController::removeObserver(int token) { m_observers.erase(token); }

void PaperDocumentController::publish(const Change &change)
{
    // Raised before the first handler runs, so handlers already see the new revision.
    ++m_revision;
    // A handler may remove itself or another: walk by token, not by iterator.
    for (int token = 1; token <= m_nextObserver; ++token) {
        // The loop bound is read anew each round, so an observer added by a handler also gets this
        // change.
        const auto it = m_observers.find(token);
        if (it == m_observers.end())
            continue;
        // Called through a copy: a handler that removes itself would otherwise destroy the
        // function it is running in.
        Observer observer = it->second;
        observer(change);
    }
}

// Changes the node and the typed paper together and returns the inverse with the damage.
// Registering the undo and publishing are left to the caller, since commit, undo and journal
// replay differ there.
PaperDocumentController::Applied PaperDocumentController::apply(const std::vector<PaperOp> &ops, bool lenient)
{
    PaperOps::Applied applied = PaperOps::apply(ops, m_node, lenient);
    std::set<QString> touched;
    for (const PaperOp &op : ops) {
        switch (op.kind) {
        case PaperOp::Kind::insert:
        case PaperOp::Kind::delete_:
        case PaperOp::Kind::move:
            touched.insert(op.page);
            break;
        case PaperOp::Kind::update:
            // An update names only the object, so its page is looked up in the paper as it was
            // before the step.
            if (const auto p = pageID(op.id))
                touched.insert(*p);
            break;
        case PaperOp::Kind::insertPage:
            if (const auto id = stringID(op.pageNode))
                touched.insert(*id);
            break;
        case PaperOp::Kind::updatePage:
            touched.insert(op.id);
            break;
        // Other kinds touch no page; what they do to the page list is picked up from the node's
        // order and by damageOfTouched.
        default:
            break;
        }
    }
    // Checked on the result while m_node is still the old one, so a refused step leaves no trace.
    checkRules(applied.paper, ops, touched);
    std::optional<Paper> fast = typedAfterInserts(applied.paper, m_paper, ops);
    // Both ways need the previous m_paper, so it is replaced only after the damage has been worked
    // out.
    Paper next = fast ? std::move(*fast) : typed(applied.paper, m_paper, touched);
    PaperDamage damage = damageOfTouched(m_paper, next, touched);
    // From here on nothing is checked or refused; the two forms change as a pair.
    m_node = std::move(applied.paper);
    m_paper = std::move(next);
    return {std::move(applied.inverse), std::move(damage)};
}

Paper PaperDocumentController::typed(const DocNode &node, const Paper &previous, const std::set<QString> &touched)
{
    DocNode bare = node;
    // Without content, Paper::fromNode reads just the paper's own fields. If even that fails, the
    // previous ones stay.
    bare.content = std::nullopt;
    Paper result = previous;
    if (const auto fields = Paper::fromNode(bare)) {
        result.id = fields->id;
        result.size = fields->size;
        result.templateName = fields->templateName;
        result.spacing = fields->spacing;
        result.tint = fields->tint;
    }
    std::map<QString, const PaperPage *> old;
    for (const PaperPage &p : previous.pages)
        old.emplace(p.id, &p);
    std::vector<PaperPage> pages;
    // Order and presence follow the node: a reordered page is copied into its new place, and a
    // removed one is simply not visited.
    for (const DocNode &child : childrenOf(node)) {
        const QString id = stringID(child).value_or(QString());
        const auto it = old.find(id);
        if (!touched.count(id) && it != old.end()) {
            pages.push_back(*it->second);
            continue;
        }
        // Touched and new pages are decoded again; one that doesn't read is left out.
        if (auto page = PaperPage::fromNode(child))
            pages.push_back(std::move(*page));
    }
    result.pages = std::move(pages);
    return result;
}

void PaperDocumentController::registerStep(const PaperStep &inverse)
{
    // A group is opened only when nobody else does it: not when the manager groups by event, and
    // not while it is undoing or redoing.
    const bool ownGroup = !m_undo->groupsByEvent() && !m_undo->isUndoing() && !m_undo->isRedoing();
    if (ownGroup)
        m_undo->beginUndoGrouping();
    // The manager can belong to someone else and outlive this controller; the registered closure
    // then does nothing.
    QPointer<PaperDocumentController> self(this);
    m_undo->registerUndo([self, inverse] {
        if (!self)
            return;
        // Taken before apply, since it needs the page as it is without the objects about to
        // return.
        const BelowMap below = self->belowMap(inverse.operations);
        Applied applied;
        try {
            // Lenient, so operations that no longer fit are passed over instead of failing the
            // whole undo.
            applied = self->apply(inverse.operations, true);
        } catch (const std::exception &) {
            return;
        }
        // Running the inverse yields its own inverse. Registered while the manager is undoing,
        // that becomes the redo step, and the reverse on redo.
        self->registerStep(PaperStep(inverse.name, std::move(applied.inverse)));
        self->publish(Change{ChangeKind::local, inverse.operations, below, std::move(applied.damage)});
    });
    m_undo->setActionName(inverse.name);
    if (ownGroup)
        m_undo->endUndoGrouping();
}

void PaperDocumentController::commit(const PaperStep &step)
{
    // An empty step returns before complete(), so it neither waits for later pages nor leaves an
    // undo entry.
    if (step.operations.empty())
        return;
    complete();
    const BelowMap below = belowMap(step.operations);
    // Strict, unlike undo: an operation that doesn't fit throws, and nothing is registered or
    // published.
    Applied applied = apply(step.operations, false);
    // Registered before publishing, so an observer that asks canUndo() already gets the new
    // answer.
    registerStep(PaperStep(step.name, std::move(applied.inverse)));
    publish(Change{ChangeKind::local, step.operations, below, std::move(applied.damage)});
}

bool PaperDocumentController::canUndo() const { return m_undo->canUndo(); }
bool PaperDocumentController::canRedo() const { return m_undo->canRedo(); }

// Every step completes the document first, so a history exists only for a whole one: asking
// for an undo of nothing never waits for, or fails on, the later pages.
void PaperDocumentController::undo()
{
    if (!m_undo->canUndo())
        return;
    complete();
    m_undo->undo();
}

void PaperDocumentController::redo()
{
    if (!m_undo->canRedo())
        return;
    complete();
    m_undo->redo();
}

// Maps each inserted object to the id of the one directly beneath it, or to nothing when it lies
// at the bottom. Indexes shift between versions while neighbours mostly don't, and placed() uses
// this to find the spot again. It reads m_paper, so it has to be called before the operations are
// applied.
PaperDocumentController::BelowMap PaperDocumentController::belowMap(const std::vector<PaperOp> &ops) const
{
    BelowMap map;
    for (const PaperOp &op : ops) {
        if (op.kind != PaperOp::Kind::insert)
            continue;
        const PaperPage *p = page(op.page);
        if (!p)
            continue;
        std::vector<QString> ids;
        for (const PaperObject &o : p->objects)
            ids.push_back(o.id());
        std::vector<PaperOp::Item> items = op.items;
        // Ascending order lets each index count the lower items already put in. With A, B and
        // inserts X at 1 and Y at 2, X lies on A, the list becomes A, X, B, and Y then lies on X.
        std::stable_sort(items.begin(), items.end(),
                         [](const PaperOp::Item &a, const PaperOp::Item &b) { return a.index < b.index; });
        for (const PaperOp::Item &item : items) {
            const auto id = stringID(item.object);
            if (!id)
                continue;
            // An index past either end is pulled in: 99 on a page of two objects becomes 2, the
            // top.
            const auto h = std::clamp<std::int64_t>(item.index, 0, std::int64_t(ids.size()));
            map[*id] = h == 0 ? std::nullopt : std::optional<QString>(ids[std::size_t(h - 1)]);
            ids.insert(ids.begin() + h, *id);
        }
    }
    return map;
}

// Finds new indexes for an insert on a version whose page may have changed. Other kinds, and
// inserts into a page this version lacks, come back as they are.
PaperOp PaperDocumentController::placed(const PaperOp &op, const DocNode &paper, const BelowMap &below)
{
    if (op.kind != PaperOp::Kind::insert)
        return op;
    const DocNode *pageNode = nullptr;
    for (const DocNode &child : childrenOf(paper))
        if (stringID(child) == op.page) {
            pageNode = &child;
            break;
        }
    if (!pageNode)
        return op;
    std::vector<QString> ids;
    for (const DocNode &child : childrenOf(*pageNode))
        if (const auto id = stringID(child))
            ids.push_back(*id);
    std::vector<PaperOp::Item> items = op.items;
    std::stable_sort(items.begin(), items.end(),
                     [](const PaperOp::Item &a, const PaperOp::Item &b) { return a.index < b.index; });
    for (PaperOp::Item &item : items) {
        const QString id = stringID(item.object).value_or(QString());
        // The original index, clamped, is the fallback when the neighbour is unknown or gone.
        std::int64_t position = std::clamp<std::int64_t>(item.index, 0, std::int64_t(ids.size()));
        if (const auto it = below.find(id); it != below.end()) {
            if (!it->second) {
                position = 0;
            } else if (const auto at = std::find(ids.begin(), ids.end(), *it->second); at != ids.end()) {
                // Just above the old neighbour. X lay on B at index 2 of A, B; in C, A, B it goes
                // to 3. Had B been deleted, leaving C, A, it would keep index 2.
                position = (at - ids.begin()) + 1;
            }
        }
        // Added to the list so that a later item whose neighbour is this one can find it.
        ids.insert(ids.begin() + position, id);
        item.index = position;
    }
    return PaperOp::insert(op.page, std::move(items));
}

void PaperDocumentController::replace(const DocNode &document, ChangeKind kind, const std::vector<PaperOp> &replaying,
                                      const BelowMap &below)
{
    // A whole still on its way has to land now; arriving later, it would meet the adopted version
    // instead of the one it belongs to.
    complete();
    const DocNode *paperNode = PaperNote::paper(document);
    if (!paperNode || !Paper::fromNode(*paperNode))
        throw LoadError();
    // Replays build up on a copy, so a LoadError at the end leaves the current paper as it was.
    DocNode current = *paperNode;
    int dropped = 0;
    for (const PaperOp &op : replaying) {
        // Placed against the copy as it stands, including what earlier operations in the list put
        // there.
        const PaperOp place = placed(op, current, below);
        try {
            PaperOps::Applied applied = PaperOps::apply({place}, current, true);
            if (applied.inverse.empty()) {
                // Lenient application passes over what no longer fits.
                ++dropped;
                continue;
            }
            // An update needs no entry: checkChangedNodes finds its object by id.
            std::set<QString> touched;
            if (place.kind == PaperOp::Kind::insert)
                touched.insert(place.page);
            else if (place.kind == PaperOp::Kind::updatePage)
                touched.insert(place.id);
            else if (place.kind == PaperOp::Kind::insertPage)
                if (const auto id = stringID(place.pageNode))
                    touched.insert(*id);
            checkRules(applied.paper, {place}, touched);
            // Reached only when the rules hold, so a dropped operation leaves the copy at its last
            // good state.
            current = std::move(applied.paper);
        } catch (const std::exception &) {
            // An operation that no longer fits this version is dropped.
            ++dropped;
        }
    }
    auto result = Paper::fromNode(current);
    if (!result || result->pages.empty())
        throw LoadError();
    // The new version may differ anywhere, so all pages are compared, not just touched ones.
    PaperDamage damage = PaperDamage::between(m_paper, *result);
    m_node = std::move(current);
    m_paper = std::move(*result);
    // The recorded inverses were made for the replaced version, so they can't be kept.
    m_undo->removeAllActions();
    // Set before publishing, so an observer can read how many were dropped. The change below
    // carries the full list, dropped ones included.
    m_lastDropped = dropped;
    publish(Change{kind, replaying, below, std::move(damage)});
}

void PaperDocumentController::adoptRemote(const DocNode &document) { replace(document, ChangeKind::remote, {}, {}); }

void PaperDocumentController::adoptMerge(const DocNode &document, const std::vector<PaperOp> &replaying,
                                         const BelowMap &below)
{
    replace(document, ChangeKind::merged, replaying, below);
}

// Applies journalled operations to the current paper without registering undo steps. They run one
// at a time, so one that no longer fits doesn't stop those after it.
PaperDamage PaperDocumentController::replayJournal(const std::vector<PaperOp> &operations)
{
    complete();
    PaperDamage total;
    m_lastDropped = 0;
    for (const PaperOp &op : operations) {
        try {
            Applied applied = apply({op}, true);
            // An empty inverse means lenient application did nothing, which counts as dropped just
            // like an exception.
            if (applied.inverse.empty())
                ++m_lastDropped;
            total.formUnion(applied.damage);
        } catch (const std::exception &) {
            // apply throws before it replaces either form, so the paper stands as the previous
            // operation left it.
            ++m_lastDropped;
        }
    }
    // One change for the whole journal, so observers redraw once with the joined damage. It is
    // sent even when every operation was dropped.
    if (!operations.empty())
        publish(Change{ChangeKind::merged, {}, {}, total});
    return total;
}

} // namespace tovra
