/*
 * Builds, on demand, the tree of accessibility interfaces that Qt asks for on behalf of a screen
 * reader. The factory makes the root for a canvas, and every child query on that root first goes
 * through refresh(), which compares a key of editor state and rebuilds the pages and their objects
 * if it differs. Labels, roles and the selected and busy flags are fixed when a node is built,
 * while rectangles are worked out at each call from the canvas's present scroll position and zoom.
 * Ownership runs downward through ids registered with QAccessible: the root deletes its pages, and
 * a page deletes its objects. An interface pointer got from the root therefore holds only until a
 * later query finds the key changed.
 */
#include "TovraPaperEditor/PaperCanvasAccessible.h"

#include "TovraPaperEditor/PaperAccessibility.h"
#include "TovraPaperEditor/PaperCanvasView.h"

#include <QtCore/QPointer>
#include <QtGui/QAccessible>
#include <QtWidgets/QAccessibleWidget>

namespace tovra {

namespace {

// Declared ahead because the object class keeps a pointer to its page; its methods that call into
// the page are defined below, once that class is complete.
class PaperPageAccessible;

// One described object (or group of strokes) of a page.
class PaperObjectAccessible : public QAccessibleInterface {
public:
    PaperObjectAccessible(PaperPageAccessible *page, PaperAccessibility::Element element, QAccessible::Role role,
                          bool selected)
        : m_page(page), m_element(std::move(element)), m_role(role), m_selected(selected)
    {
    }
    bool isValid() const override { return true; }
    // No QObject stands behind a described object, so its place in the tree is known only through
    // parent() and the page's child list.
    QObject *object() const override { return nullptr; }
    QWindow *window() const override;
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *parent() const override;
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QString text(QAccessible::Text t) const override { return t == QAccessible::Name ? m_element.label : QString(); }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override;
    QAccessible::Role role() const override { return m_role; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.selectable = true;
        // Taken at construction and never updated: a change of selection changes the key in
        // refresh(), which replaces this node.
        s.selected = m_selected;
        return s;
    }

private:
    // Not owned. The page deletes its objects in its destructor, so this pointer holds for as long
    // as the object does.
    PaperPageAccessible *m_page;
    PaperAccessibility::Element m_element;
    QAccessible::Role m_role;
    bool m_selected;
};

// One page: its spoken label, its objects and the page actions.
class PaperPageAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    PaperPageAccessible(QAccessibleInterface *canvasInterface, PaperCanvasView *canvas, QString pageID, QString label,
                        bool loading)
        : m_canvasInterface(canvasInterface), m_canvas(canvas), m_pageID(std::move(pageID)), m_label(std::move(label)),
          m_loading(loading)
    {
    }
    ~PaperPageAccessible() override
    {
        // The children are known to QAccessible by id, so they are deleted through it, which also
        // drops them from its registry.
        for (QAccessible::Id id : m_children)
            QAccessible::deleteAccessibleInterface(id);
    }
    // Takes ownership: from here the child lives in QAccessible's registry until this page's
    // destructor deletes it.
    void addChild(PaperObjectAccessible *child) { m_children.push_back(QAccessible::registerAccessibleInterface(child)); }
    PaperCanvasView *canvas() const { return m_canvas; }
    const QString &pageID() const { return m_pageID; }

    bool isValid() const override { return m_canvas; }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_canvasInterface->window(); }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        // Coordinates are screen pixels. Where frames overlap, the first child in the list wins.
        for (QAccessible::Id id : m_children) {
            QAccessibleInterface *c = QAccessible::accessibleInterface(id);
            if (c && c->rect().contains(x, y))
                return c;
        }
        return nullptr;
    }
    QAccessibleInterface *parent() const override { return m_canvasInterface; }
    QAccessibleInterface *child(int index) const override
    {
        // The sign is checked before the cast, since -1 as a size_t would become a huge index.
        return index >= 0 && index < int(m_children.size()) ? QAccessible::accessibleInterface(m_children[std::size_t(index)])
                                                             : nullptr;
    }
    int childCount() const override { return int(m_children.size()); }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        for (int i = 0; i < int(m_children.size()); ++i)
            if (QAccessible::accessibleInterface(m_children[std::size_t(i)]) == child)
                return i;
        return -1;
    }
    QString text(QAccessible::Text t) const override { return t == QAccessible::Name ? m_label : QString(); }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override
    {
        if (!m_canvas)
            return {};
        // Looked up by id at each call, so a page removed since the tree was built gives an empty
        // rectangle instead of a stale pointer.
        const PaperPage *page = m_canvas->editor().page(m_pageID);
        if (!page)
            return {};
        return pageRect(QRectF(0, 0, page->width, page->height));
    }
    // Page points to screen pixels.
    QRect pageRect(const QRectF &frame) const
    {
        if (!m_canvas)
            return {};
        // widgetPoint already applies zoom and scrolling, so only the size is scaled here. With
        // the page's corner at (10, -60) in the viewport and zoom 1.5, a frame at (20, 30) of 100
        // by 40 starts at (40, -15) and measures 150 by 60, before the move to screen coordinates.
        const QPointF at = m_canvas->widgetPoint(m_pageID, frame.topLeft());
        const double z = m_canvas->editor().zoom();
        return QRect(m_canvas->viewport()->mapToGlobal(at.toPoint()), (frame.size() * z).toSize());
    }
    QAccessible::Role role() const override { return QAccessible::Grouping; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.busy = m_loading;
        return s;
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // Qt finds the actions only through this cast. The static_cast matters because the action
        // interface is a second base, whose address may differ from that of this object.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }

    QStringList actionNames() const override { return pageActionNames(); }
    // doAction compares against these same strings, so a name changed here has to change there
    // too.
    static QStringList pageActionNames()
    {
        return {QStringLiteral("Next Page"), QStringLiteral("Previous Page"), QStringLiteral("Add Page"),
                QStringLiteral("Bookmark")};
    }
    void doAction(const QString &name) override
    {
        if (!m_canvas)
            return;
        // The action acts on the page the reader is on.
        PaperEditor &editor = m_canvas->editor();
        // A copy, because an action may change the revision, and the next query on the canvas then
        // deletes this page object. Nothing below reads a member.
        const QString page = m_pageID;
        // Goes first because goToPage and addPage are given no page id. An unknown action name
        // still makes this page current and then does nothing more.
        editor.setCurrentPageID(page);
        if (name == QLatin1String("Next Page"))
            editor.goToPage(1);
        else if (name == QLatin1String("Previous Page"))
            editor.goToPage(-1);
        else if (name == QLatin1String("Add Page"))
            editor.addPage();
        else if (name == QLatin1String("Bookmark"))
            editor.toggleBookmark(page);
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QAccessibleInterface *m_canvasInterface;
    // Becomes null when the canvas is destroyed; isValid() then turns false, rectangles are empty
    // and actions do nothing.
    QPointer<PaperCanvasView> m_canvas;
    QString m_pageID;
    QString m_label;
    bool m_loading;
    std::vector<QAccessible::Id> m_children;
};

QWindow *PaperObjectAccessible::window() const { return m_page->window(); }
QAccessibleInterface *PaperObjectAccessible::parent() const { return m_page; }
QRect PaperObjectAccessible::rect() const { return m_page->pageRect(m_element.frame); }

// The canvas: "Paper pages", the pages in column order.
class PaperCanvasAccessibleWidget : public QAccessibleWidget {
public:
    explicit PaperCanvasAccessibleWidget(PaperCanvasView *canvas)
        : QAccessibleWidget(canvas, QAccessible::Grouping, QStringLiteral("Paper pages"))
    {
    }
    // clear() works from the stored ids alone and never touches the canvas.
    ~PaperCanvasAccessibleWidget() override { clear(); }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return QStringLiteral("Paper pages");
        // Other texts come from the widget, among them the description through which the canvas
        // passes on its announcements.
        return QAccessibleWidget::text(t);
    }
    // These overrides replace the widget's own child list, so the viewport and scroll bars don't
    // appear as children. Each one refreshes first, as nothing here listens for changes.
    int childCount() const override
    {
        refresh();
        return int(m_pages.size());
    }
    QAccessibleInterface *child(int index) const override
    {
        refresh();
        return index >= 0 && index < int(m_pages.size()) ? QAccessible::accessibleInterface(m_pages[std::size_t(index)])
                                                         : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        refresh();
        for (int i = 0; i < int(m_pages.size()); ++i)
            if (QAccessible::accessibleInterface(m_pages[std::size_t(i)]) == child)
                return i;
        return -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        refresh();
        for (QAccessible::Id id : m_pages) {
            QAccessibleInterface *page = QAccessible::accessibleInterface(id);
            // Answers with the page, not the object under the point; the page's own childAt finds
            // that.
            if (page && page->rect().contains(x, y))
                return page;
        }
        return nullptr;
    }

private:
    // The constructor accepts nothing but a PaperCanvasView, so the cast needs no check.
    PaperCanvasView *canvas() const { return static_cast<PaperCanvasView *>(widget()); }
    void clear() const
    {
        for (QAccessible::Id id : m_pages)
            QAccessible::deleteAccessibleInterface(id);
        m_pages.clear();
    }
    // Built again from scratch whenever the document, the selection or the pages changed.
    void refresh() const
    {
        PaperEditor &editor = canvas()->editor();
        // The tuple holds copies of both lists, so later changes in the editor can't alter the
        // stored key. Scrolling and zoom are left out because rectangles are computed live.
        const auto key = std::tuple(editor.revision(), editor.selection(), canvas()->layoutPageIDs());
        if (m_key && *m_key == key)
            return;
        m_key = key;
        clear();
        const qsizetype total = qsizetype(editor.pages().size());
        const PaperGeometryContext geometry = editor.geometry();
        const std::vector<QString> &selected = editor.selection();
        const auto isSelected = [&](const std::vector<QString> &ids) {
            // all_of is true for an empty list, hence the first test. A group of two strokes with
            // only one selected doesn't count as selected.
            return !ids.empty() && std::all_of(ids.begin(), ids.end(), [&](const QString &id) {
                return std::find(selected.begin(), selected.end(), id) != selected.end();
            });
        };
        const std::vector<QString> &ids = canvas()->layoutPageIDs();
        for (int i = 0; i < int(ids.size()); ++i) {
            const PaperPage *page = editor.page(ids[std::size_t(i)]);
            // A page that is skipped leaves no gap in m_pages, but the labels of later pages still
            // count by layout position.
            if (!page)
                continue;
            // A page whose objects are still being read is busy, not empty; the tree is built
            // again when they arrive (a new revision).
            const bool loading = editor.controller().isPending(page->id);
            auto *element = new PaperPageAccessible(const_cast<PaperCanvasAccessibleWidget *>(this), canvas(), page->id,
                                                    PaperAccessibility::pageLabel(*page, i, total, loading), loading);
            for (PaperAccessibility::Element &described : PaperAccessibility::elements(*page, geometry)) {
                bool single = false;
                if (described.ids.size() == 1) {
                    const auto found = std::find_if(page->objects.begin(), page->objects.end(),
                                                    [&](const PaperObject &o) { return o.id() == described.ids[0]; });
                    single = found != page->objects.end() && found->text();
                }
                // Worked out before the call below, which moves `described` away and its ids with
                // it.
                const bool chosen = isSelected(described.ids);
                element->addChild(new PaperObjectAccessible(
                    element, std::move(described), single ? QAccessible::StaticText : QAccessible::Graphic, chosen));
            }
            m_pages.push_back(QAccessible::registerAccessibleInterface(element));
        }
    }

    mutable std::vector<QAccessible::Id> m_pages;
    // Empty until the first query, so the first refresh always builds. Mutable, like the ids,
    // because Qt's query methods are const.
    mutable std::optional<std::tuple<int, std::vector<QString>, std::vector<QString>>> m_key;
};

QAccessibleInterface *paperCanvasAccessibleFactory(const QString &key, QObject *object)
{
    // Qt passes the class name, namespace included, so this string must follow any renaming of the
    // class. For other names the null result leaves the object to other factories.
    if (key == QLatin1String("tovra::PaperCanvasView"))
        if (auto *canvas = qobject_cast<PaperCanvasView *>(object))
            return new PaperCanvasAccessibleWidget(canvas);
    return nullptr;
}

} // namespace

void PaperCanvasAccessible::install()
{
    // Every canvas constructor calls install(), so this returns early from the second canvas on.
    // The flag is a plain bool without a lock, which relies on calls staying on the main thread.
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(paperCanvasAccessibleFactory);
}

} // namespace tovra
