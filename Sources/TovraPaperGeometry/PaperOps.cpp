/*
 * Edits a Paper Note's node tree through small operations that can be undone and carried as JSON.
 * PaperOps::apply copies the paper and runs the operations in order through an Applier, which
 * changes the copy in place and hands back an inverse for what it did; the inverses come out in
 * reverse order, ready to be applied as a list of their own. An operation that does not fit the
 * paper throws in strict mode, while lenient mode clamps indexes and skips what it cannot do.
 * Updates leave out attributes equal to their type's default.
 */
#include "TovraPaperGeometry/PaperOps.h"

#include "TovraPaperModel/PaperModel.h"

#include <QtCore/QSet>

#include <array>
#include <ostream>

namespace tovra {

namespace {

using Array = JSONValue::Array;
using Kind = PaperOp::Kind;

// Indexed by the value of PaperOp::Kind, by json() when writing and by fromJSON() when reading, so
// the order must match the enumeration. The strings are part of the written form.
const std::array<const char *, 9> kindNames = {"insert",     "delete",     "update",   "move",       "insertPage",
                                               "deletePage", "movePage",   "updatePage", "updatePaper"};

QString key(const char *k) { return QString::fromLatin1(k); }

// Creates the list when there is none, so a node that may end up without children needs settle()
// afterwards. The const overload leaves the node alone and returns a shared empty list.
std::vector<DocNode> &childrenOf(DocNode &node)
{
    if (!node.content)
        node.content.emplace();
    return *node.content;
}

const std::vector<DocNode> &childrenOf(const DocNode &node)
{
    static const std::vector<DocNode> none;
    return node.content ? *node.content : none;
}

// Stores an emptied child list as no content.
void settle(DocNode &node)
{
    // Undoing the first insert into a page without content would otherwise leave an empty list
    // where there was none.
    if (node.content && node.content->empty())
        node.content.reset();
}

[[noreturn]] void refuse(const QString &message) { throw PaperOps::OpError(message); }

QString noPage(const QString &id) { return QStringLiteral("no page ") + id; }
QString exists(const QString &id) { return id + QStringLiteral(" already exists"); }
QString outOfRange(std::int64_t index) { return QStringLiteral("index %1 out of range").arg(index); }

// The ids of the paper, its pages and all their objects.
QSet<QString> allIDs(const DocNode &paper)
{
    // Paper, pages and objects share one space of ids, which lets update find an object without
    // being told its page. Nodes without a string id add nothing, and the paragraphs inside a text
    // box are not visited.
    QSet<QString> ids;
    if (const auto id = PaperOps::paperID(paper))
        ids.insert(*id);
    for (const DocNode &page : childrenOf(paper)) {
        if (const auto id = PaperOps::paperID(page))
            ids.insert(*id);
        for (const DocNode &object : childrenOf(page))
            if (const auto id = PaperOps::paperID(object))
                ids.insert(*id);
    }
    return ids;
}

std::optional<std::int64_t> whole(const JSONValue *v) { return v ? v->integerValue() : std::nullopt; }

JSONValue nodesJSON(const std::vector<DocNode> &nodes)
{
    Array out;
    for (const DocNode &n : nodes)
        out.push_back(n.json());
    return JSONValue(std::move(out));
}

// One operation on `paper` in place; the inverse goes to `inverse` unless nothing changed.
// A refusal throws in strict mode and returns in lenient mode.
class Applier {
public:
    // Keeps a reference, so the paper has to outlive the applier. A strict refusal can leave that
    // paper half changed, which PaperOps::apply contains by handing in a copy.
    Applier(DocNode &paper, bool lenient) : m_paper(paper), m_lenient(lenient) {}

    std::optional<PaperOp> apply(const PaperOp &op)
    {
        switch (op.kind) {
        case Kind::insert: return insert(op);
        case Kind::delete_: return remove(op);
        case Kind::update: return update(op);
        case Kind::move: return move(op);
        case Kind::insertPage: return insertPage(op);
        case Kind::deletePage: return deletePage(op);
        case Kind::movePage: return movePage(op);
        case Kind::updatePage: return updatePage(op);
        case Kind::updatePaper: return updatePaper(op);
        }
        return std::nullopt;
    }

private:
    // Throws when strict; true when the caller should skip.
    bool refused(const QString &message)
    {
        // Control comes back in lenient mode alone, so the code after a call to this is the
        // lenient path.
        if (!m_lenient)
            refuse(message);
        return true;
    }

    // A position in 0...last, refused or clamped.
    std::optional<std::int64_t> position(std::int64_t index, std::int64_t last)
    {
        // The result holds a value whenever this returns, so callers dereference it directly. With
        // last = 3, index 9 becomes 3 and -2 becomes 0. The inner max keeps the upper bound from
        // dropping below the lower, which std::clamp does not allow.
        if (index >= 0 && index <= last)
            return index;
        refused(outOfRange(index));
        return std::clamp<std::int64_t>(index, 0, std::max<std::int64_t>(last, 0));
    }

    DocNode *page(const QString &id)
    {
        const auto i = PaperOps::pageIndex(m_paper, id);
        return i ? &childrenOf(m_paper)[*i] : nullptr;
    }

    std::optional<PaperOp> insert(const PaperOp &op)
    {
        DocNode *target = page(op.page);
        if (!target) {
            refused(noPage(op.page));
            return std::nullopt;
        }
        std::vector<const PaperOp::Item *> items;
        for (const auto &item : op.items)
            items.push_back(&item);
        // Indexes are positions in the finished list, so items go in from the lowest up. Putting b
        // back at 1 and d at 3 into a, c gives a, b, c and then a, b, c, d; with d first, index 3
        // would be out of range.
        std::stable_sort(items.begin(), items.end(), [](auto *a, auto *b) { return a->index < b->index; });
        // Collected once and extended with each insert, so two items of the same operation cannot
        // bring in the same id either.
        QSet<QString> taken = allIDs(m_paper);
        std::vector<QString> inserted;
        auto &objects = childrenOf(*target);
        for (const PaperOp::Item *item : items) {
            const QString id = PaperOps::paperID(item->object).value_or(QString());
            if (taken.contains(id)) {
                refused(exists(id));
                continue;
            }
            const auto at = position(item->index, std::int64_t(objects.size()));
            objects.insert(objects.begin() + *at, item->object);
            taken.insert(id);
            inserted.push_back(id);
        }
        settle(*target);
        if (inserted.empty())
            return std::nullopt;
        // The inverse names just what went in; a skipped item's id may belong to an object that
        // was there before, and undo must leave that one.
        return PaperOp::delete_(op.page, inserted);
    }

    std::optional<PaperOp> remove(const PaperOp &op)
    {
        DocNode *target = page(op.page);
        if (!target) {
            refused(noPage(op.page));
            return std::nullopt;
        }
        // The set folds repeated ids, so naming an object twice is no mismatch in the count below.
        const QSet<QString> wanted(op.ids.begin(), op.ids.end());
        auto &objects = childrenOf(*target);
        std::vector<PaperOp::Item> removed;
        std::vector<DocNode> kept;
        // Items record the positions from before the removal, in ascending order, which is what
        // insert needs to put them back.
        for (std::size_t i = 0; i < objects.size(); ++i) {
            if (wanted.contains(PaperOps::paperID(objects[i]).value_or(QString())))
                removed.push_back({std::int64_t(i), objects[i]});
            else
                kept.push_back(objects[i]);
        }
        // Comes before the kept list is stored, so a strict refusal leaves the objects in place;
        // lenient mode goes on and removes the ones it found.
        if (removed.size() != std::size_t(wanted.size()))
            refused(QStringLiteral("an object to delete is not on the page"));
        objects = std::move(kept);
        settle(*target);
        if (removed.empty())
            return std::nullopt;
        return PaperOp::insert(op.page, std::move(removed));
    }

    std::optional<PaperOp> update(const PaperOp &op)
    {
        const auto at = PaperOps::locate(m_paper, op.id);
        if (!at) {
            refused(QStringLiteral("no object ") + op.id);
            return std::nullopt;
        }
        DocNode &object = childrenOf(childrenOf(m_paper)[at->first])[at->second];
        // This check and the one on content come before the first write. The inverse finds its
        // object by id, so a changed id would leave undo without a target.
        if (op.after.find(key("id")) != op.after.end()) {
            refused(QStringLiteral("an id never changes"));
            return std::nullopt;
        }
        const auto content = op.after.find(key("content"));
        // Null takes a text box's content away, so undoing typing into an empty box works.
        if (content != op.after.end()
            && !(object.type == u"paperText" && (content->second.isArray() || content->second.isNull()))) {
            refused(QStringLiteral("only a text box has content"));
            return std::nullopt;
        }
        // Has to be read before the attributes change. current() notes null for an attribute that
        // is absent, and applying that null removes it again.
        PaperOp inverse = PaperOp::update(op.id, PaperOps::current(object, op.after));
        object.attrs = PaperOps::changed(object.type, object.attrs, op.after);
        if (content != op.after.end()) {
            // Null leaves this list empty, and settle() turns that into no content. Array items
            // that cannot be read as nodes are skipped.
            std::vector<DocNode> paragraphs;
            if (const Array *items = content->second.arrayValue())
                for (const JSONValue &item : *items)
                    if (auto node = PaperOps::nodeFromJSON(item))
                        paragraphs.push_back(std::move(*node));
            object.content = std::move(paragraphs);
            settle(object);
        }
        return inverse;
    }

    std::optional<PaperOp> move(const PaperOp &op)
    {
        DocNode *target = page(op.page);
        std::optional<std::size_t> from;
        if (target) {
            const auto &objects = childrenOf(*target);
            for (std::size_t i = 0; i < objects.size() && !from; ++i)
                if (PaperOps::paperID(objects[i]) == op.id)
                    from = i;
            settle(*target);
        }
        if (!from) {
            refused(QStringLiteral("no object ") + op.id + QStringLiteral(" on page ") + op.page);
            return std::nullopt;
        }
        auto &objects = childrenOf(*target);
        // The target is the position after the object has been taken out, so the last one is size
        // - 1. Moving a to 2 in a, b, c erases it first, leaving b, c, and then gives b, c, a; the
        // inverse moves it to 0.
        const auto to = position(op.position, std::int64_t(objects.size()) - 1);
        if (std::size_t(*to) == *from)
            return std::nullopt;
        DocNode moving = std::move(objects[*from]);
        objects.erase(objects.begin() + std::ptrdiff_t(*from));
        objects.insert(objects.begin() + *to, std::move(moving));
        return PaperOp::move(op.page, op.id, std::int64_t(*from));
    }

    std::optional<PaperOp> insertPage(const PaperOp &op)
    {
        const QString id = PaperOps::paperID(op.pageNode).value_or(QString());
        // A new page's id must differ from object ids as well, since allIDs holds both.
        if (allIDs(m_paper).contains(id)) {
            refused(exists(id));
            return std::nullopt;
        }
        auto &pages = childrenOf(m_paper);
        const auto at = position(op.position, std::int64_t(pages.size()));
        pages.insert(pages.begin() + *at, op.pageNode);
        return PaperOp::deletePage(id);
    }

    std::optional<PaperOp> deletePage(const PaperOp &op)
    {
        const auto at = PaperOps::pageIndex(m_paper, op.id);
        if (!at) {
            refused(noPage(op.id));
            return std::nullopt;
        }
        auto &pages = childrenOf(m_paper);
        if (pages.size() < 2) {
            refused(QStringLiteral("a paper keeps at least one page"));
            return std::nullopt;
        }
        // The page travels in the inverse with all its objects, so undo restores them together.
        DocNode removed = std::move(pages[*at]);
        pages.erase(pages.begin() + std::ptrdiff_t(*at));
        return PaperOp::insertPage(std::int64_t(*at), std::move(removed));
    }

    std::optional<PaperOp> movePage(const PaperOp &op)
    {
        const auto from = PaperOps::pageIndex(m_paper, op.id);
        if (!from) {
            refused(noPage(op.id));
            return std::nullopt;
        }
        auto &pages = childrenOf(m_paper);
        const auto to = position(op.position, std::int64_t(pages.size()) - 1);
        if (std::size_t(*to) == *from)
            return std::nullopt;
        DocNode moving = std::move(pages[*from]);
        pages.erase(pages.begin() + std::ptrdiff_t(*from));
        pages.insert(pages.begin() + *to, std::move(moving));
        return PaperOp::movePage(op.id, std::int64_t(*from));
    }

    static bool touchesIdentity(const Attrs &after)
    {
        // A patch may not carry these for a page or the paper: objects and pages change through
        // their own operations, and the inverse of updatePage looks the page up by its id.
        return after.find(key("id")) != after.end() || after.find(key("content")) != after.end();
    }

    std::optional<PaperOp> updatePage(const PaperOp &op)
    {
        DocNode *target = page(op.id);
        if (!target) {
            refused(noPage(op.id));
            return std::nullopt;
        }
        if (touchesIdentity(op.after)) {
            refused(QStringLiteral("not a page attribute"));
            return std::nullopt;
        }
        PaperOp inverse = PaperOp::updatePage(op.id, PaperOps::current(*target, op.after));
        target->attrs = PaperOps::changed(QStringLiteral("paperPage"), target->attrs, op.after);
        return inverse;
    }

    std::optional<PaperOp> updatePaper(const PaperOp &op)
    {
        if (touchesIdentity(op.after)) {
            refused(QStringLiteral("not a paper attribute"));
            return std::nullopt;
        }
        PaperOp inverse = PaperOp::updatePaper(PaperOps::current(m_paper, op.after));
        m_paper.attrs = PaperOps::changed(QStringLiteral("paper"), m_paper.attrs, op.after);
        return inverse;
    }

    DocNode &m_paper;
    bool m_lenient;
};

} // namespace

// The factories fill just the fields their kind uses, the ones json() writes and fromJSON() looks
// for; the others stay at their defaults.
PaperOp PaperOp::insert(QString page, std::vector<Item> items)
{
    PaperOp op;
    op.kind = Kind::insert;
    op.page = std::move(page);
    op.items = std::move(items);
    return op;
}

PaperOp PaperOp::delete_(QString page, std::vector<QString> ids)
{
    PaperOp op;
    op.kind = Kind::delete_;
    op.page = std::move(page);
    op.ids = std::move(ids);
    return op;
}

PaperOp PaperOp::update(QString id, Attrs after)
{
    PaperOp op;
    op.kind = Kind::update;
    op.id = std::move(id);
    op.after = std::move(after);
    return op;
}

PaperOp PaperOp::move(QString page, QString id, std::int64_t to)
{
    PaperOp op;
    op.kind = Kind::move;
    op.page = std::move(page);
    op.id = std::move(id);
    op.position = to;
    return op;
}

// Shares the position field with the two moves, though JSON calls it "index" here and "to" there.
PaperOp PaperOp::insertPage(std::int64_t index, DocNode page)
{
    PaperOp op;
    op.kind = Kind::insertPage;
    op.position = index;
    op.pageNode = std::move(page);
    return op;
}

PaperOp PaperOp::deletePage(QString id)
{
    PaperOp op;
    op.kind = Kind::deletePage;
    op.id = std::move(id);
    return op;
}

PaperOp PaperOp::movePage(QString id, std::int64_t to)
{
    PaperOp op;
    op.kind = Kind::movePage;
    op.id = std::move(id);
    op.position = to;
    return op;
}

PaperOp PaperOp::updatePage(QString id, Attrs after)
{
    PaperOp op;
    op.kind = Kind::updatePage;
    op.id = std::move(id);
    op.after = std::move(after);
    return op;
}

PaperOp PaperOp::updatePaper(Attrs after)
{
    PaperOp op;
    op.kind = Kind::updatePaper;
    op.after = std::move(after);
    return op;
}

JSONValue PaperOp::json() const
{
    JSONValue::Object o;
    o.insert_or_assign(key("op"), JSONValue(kindNames[std::size_t(kind)]));
    switch (kind) {
    case Kind::insert: {
        Array items;
        for (const Item &item : this->items)
            items.push_back(JSONValue::Object{{key("index"), JSONValue(double(item.index))},
                                              {key("object"), item.object.json()}});
        o.insert_or_assign(key("page"), page);
        o.insert_or_assign(key("items"), JSONValue(std::move(items)));
        break;
    }
    case Kind::delete_: {
        Array list;
        for (const QString &id : ids)
            list.emplace_back(id);
        o.insert_or_assign(key("page"), page);
        o.insert_or_assign(key("ids"), JSONValue(std::move(list)));
        break;
    }
    case Kind::update:
    case Kind::updatePage:
        o.insert_or_assign(key("id"), id);
        o.insert_or_assign(key("after"), JSONValue(after));
        break;
    case Kind::move:
        o.insert_or_assign(key("page"), page);
        o.insert_or_assign(key("id"), id);
        o.insert_or_assign(key("to"), JSONValue(double(position)));
        break;
    case Kind::insertPage:
        o.insert_or_assign(key("index"), JSONValue(double(position)));
        // Here "page" holds the whole node, where insert, delete and move write a page id under
        // that name.
        o.insert_or_assign(key("page"), pageNode.json());
        break;
    case Kind::deletePage:
        o.insert_or_assign(key("id"), id);
        break;
    case Kind::movePage:
        o.insert_or_assign(key("id"), id);
        o.insert_or_assign(key("to"), JSONValue(double(position)));
        break;
    case Kind::updatePaper:
        o.insert_or_assign(key("after"), JSONValue(after));
        break;
    }
    return JSONValue(std::move(o));
}

// Returns none for an unknown name or when a field the kind needs is missing or of the wrong type;
// other members are ignored. Ids and indexes are not checked against a paper, which is left to
// PaperOps::apply.
std::optional<PaperOp> PaperOp::fromJSON(const JSONValue &json)
{
    const JSONValue *name = json.find(key("op"));
    const auto text = name ? name->stringValue() : std::nullopt;
    if (!text)
        return std::nullopt;
    const auto found = std::find_if(kindNames.begin(), kindNames.end(),
                                    [&](const char *n) { return *text == QLatin1String(n); });
    if (found == kindNames.end())
        return std::nullopt;
    PaperOp op;
    op.kind = Kind(found - kindNames.begin());
    auto string = [&](const char *k, QString &into) {
        const JSONValue *v = json.find(key(k));
        const auto s = v ? v->stringValue() : std::nullopt;
        if (s)
            into = *s;
        return s.has_value();
    };
    auto integer = [&](const char *k) {
        const auto v = whole(json.find(key(k)));
        if (v)
            op.position = *v;
        return v.has_value();
    };
    // Null values in the patch are kept, since they mean removal when it is applied.
    auto patch = [&] {
        const JSONValue *v = json.find(key("after"));
        const auto *object = v ? v->objectValue() : nullptr;
        if (object)
            op.after = *object;
        return object != nullptr;
    };
    switch (op.kind) {
    case Kind::insert: {
        const JSONValue *items = json.find(key("items"));
        if (!string("page", op.page) || !items || !items->isArray())
            return std::nullopt;
        for (const JSONValue &item : *items->arrayValue()) {
            const auto index = whole(item.find(key("index")));
            const JSONValue *object = item.find(key("object"));
            auto node = object ? PaperOps::nodeFromJSON(*object) : std::nullopt;
            // One unreadable item rejects the whole operation, as the indexes of the others count
            // on it being there.
            if (!index || !node)
                return std::nullopt;
            op.items.push_back({*index, std::move(*node)});
        }
        return op;
    }
    case Kind::delete_: {
        const JSONValue *ids = json.find(key("ids"));
        if (!string("page", op.page) || !ids || !ids->isArray())
            return std::nullopt;
        for (const JSONValue &id : *ids->arrayValue())
            if (const auto s = id.stringValue())
                op.ids.push_back(*s);
        return op;
    }
    case Kind::update:
    case Kind::updatePage:
        if (!string("id", op.id) || !patch())
            return std::nullopt;
        return op;
    case Kind::move:
        if (!string("page", op.page) || !string("id", op.id) || !integer("to"))
            return std::nullopt;
        return op;
    case Kind::insertPage: {
        const JSONValue *page = json.find(key("page"));
        auto node = page ? PaperOps::nodeFromJSON(*page) : std::nullopt;
        if (!integer("index") || !node)
            return std::nullopt;
        op.pageNode = std::move(*node);
        return op;
    }
    case Kind::deletePage:
        if (!string("id", op.id))
            return std::nullopt;
        return op;
    case Kind::movePage:
        if (!string("id", op.id) || !integer("to"))
            return std::nullopt;
        return op;
    case Kind::updatePaper:
        if (!patch())
            return std::nullopt;
        return op;
    }
    return std::nullopt;
}

void PrintTo(const PaperOp &op, std::ostream *os) { *os << op.json().encoded().toStdString(); }

// Values that changed() does not store, by node type; a type without an entry has none. Whoever
// reads a node has to take an absent attribute as the value given here.
const std::map<QString, Attrs> &PaperOps::defaults()
{
    static const std::map<QString, Attrs> table = {
        {key("paper"), {{key("template"), "blank"}, {key("tint"), "white"}}},
        {key("paperPage"),
         {{key("template"), "blank"}, {key("tint"), "white"}, {key("margin"), false}, {key("bookmark"), false}}},
        {key("inkStroke"), {{key("ch"), "t"}}},
    };
    return table;
}

// Merges the patch and then drops nulls and defaults from the whole result, untouched attributes
// included. Patching tint to "white" on a page with tint "cream" and margin true leaves margin
// alone. Content is held as child nodes and is set by the applier's update.
Attrs PaperOps::changed(const QString &type, const std::optional<Attrs> &attrs, const Attrs &patch)
{
    Attrs out = attrs.value_or(Attrs());
    for (const auto &[k, v] : patch) {
        if (k == u"content")
            continue;
        if (v.isNull())
            out.erase(k);
        else
            out.insert_or_assign(k, v);
    }
    const auto d = defaults().find(type);
    Attrs kept;
    for (const auto &[k, v] : out) {
        if (v.isNull())
            continue;
        if (d != defaults().end())
            if (const auto it = d->second.find(k); it != d->second.end() && it->second == v)
                continue;
        kept.insert_or_assign(k, v);
    }
    return kept;
}

// Yields the patch that undoes another one: the same keys with their present values, null for
// those absent. For a patch with bookmark true on a page without that attribute it gives bookmark
// null, which changed() erases.
Attrs PaperOps::current(const DocNode &node, const Attrs &patch)
{
    Attrs out;
    for (const auto &[k, v] : patch) {
        Q_UNUSED(v);
        if (k == u"content") {
            out.insert_or_assign(k, node.content ? nodesJSON(*node.content) : JSONValue());
            continue;
        }
        const JSONValue *present = node.attr(k);
        out.insert_or_assign(k, present ? *present : JSONValue());
    }
    return out;
}

// A page without an id matches nothing, because an empty optional differs from any string.
std::optional<std::size_t> PaperOps::pageIndex(const DocNode &paper, const QString &id)
{
    const auto &pages = childrenOf(paper);
    for (std::size_t i = 0; i < pages.size(); ++i)
        if (paperID(pages[i]) == id)
            return i;
    return std::nullopt;
}

// Gives the page index and the object's index within that page, scanning in order up to the first
// match. Both can go stale once pages or objects are inserted, removed or moved.
std::optional<std::pair<std::size_t, std::size_t>> PaperOps::locate(const DocNode &paper, const QString &id)
{
    const auto &pages = childrenOf(paper);
    for (std::size_t p = 0; p < pages.size(); ++p) {
        const auto &objects = childrenOf(pages[p]);
        for (std::size_t i = 0; i < objects.size(); ++i)
            if (paperID(objects[i]) == id)
                return std::pair{p, i};
    }
    return std::nullopt;
}

std::optional<QString> PaperOps::paperID(const DocNode &node)
{
    const JSONValue *id = node.attr(key("id"));
    return id ? id->stringValue() : std::nullopt;
}

// Reads a node with its subtree. A missing type fails it, and a failing child fails its parent up
// to the top, so no partial tree comes out. Attributes or content of the wrong type are ignored,
// and marks without a type name are skipped.
std::optional<DocNode> PaperOps::nodeFromJSON(const JSONValue &json)
{
    const JSONValue *type = json.find(key("type"));
    const auto typeText = type ? type->stringValue() : std::nullopt;
    if (!typeText)
        return std::nullopt;
    DocNode node(*typeText);
    if (const JSONValue *attrs = json.find(key("attrs")); attrs && attrs->isObject())
        node.attrs = *attrs->objectValue();
    if (const JSONValue *content = json.find(key("content")); content && content->isArray()) {
        std::vector<DocNode> children;
        for (const JSONValue &child : *content->arrayValue()) {
            auto read = nodeFromJSON(child);
            if (!read)
                return std::nullopt;
            children.push_back(std::move(*read));
        }
        // An empty array is stored as no content, the same form settle() keeps.
        if (!children.empty())
            node.content = std::move(children);
    }
    if (const JSONValue *marks = json.find(key("marks")); marks && marks->isArray()) {
        std::vector<MarkNode> list;
        for (const JSONValue &mark : *marks->arrayValue()) {
            const JSONValue *markType = mark.find(key("type"));
            const auto name = markType ? markType->stringValue() : std::nullopt;
            if (!name)
                continue;
            const JSONValue *attrs = mark.find(key("attrs"));
            list.emplace_back(*name, attrs && attrs->isObject() ? std::optional(*attrs->objectValue()) : std::nullopt);
        }
        node.marks = std::move(list);
    }
    if (const JSONValue *text = json.find(key("text")))
        node.text = text->stringValue();
    return node;
}

PaperOps::Applied PaperOps::apply(const std::vector<PaperOp> &ops, const DocNode &paper, bool lenient)
{
    // Works on a copy, so a strict refusal halfway leaves the caller's paper as it was.
    Applied out{paper, {}};
    Applier applier(out.paper, lenient);
    std::vector<PaperOp> inverses;
    for (const PaperOp &op : ops)
        if (auto inverse = applier.apply(op))
            inverses.push_back(std::move(*inverse));
    // Later operations see the effect of earlier ones, so undo has to run backwards: inserting an
    // object and then moving it gives back the move first and the delete second.
    out.inverse.assign(std::make_move_iterator(inverses.rbegin()), std::make_move_iterator(inverses.rend()));
    return out;
}

PaperOps::AppliedDocument PaperOps::applyToDocument(const std::vector<PaperOp> &ops, const DocNode &document,
                                                    bool lenient)
{
    // A document without a paper throws in lenient mode too, as there is nothing to apply the
    // operations to.
    const DocNode *paper = PaperNote::paper(document);
    if (!paper)
        throw OpError(QStringLiteral("not a Paper Note"));
    Applied applied = apply(ops, *paper, lenient);
    DocNode out = document;
    // The rest of the document is copied as it was, and the changed paper becomes its one child.
    out.content = std::vector<DocNode>{std::move(applied.paper)};
    return {std::move(out), std::move(applied.inverse)};
}

} // namespace tovra
