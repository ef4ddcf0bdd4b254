/*
 * Builds the paper editor's menus as plain lists of entries and turns such lists into QMenus. The
 * list builders read the editor's selection, pages and tools once, while building, to settle
 * titles, ticks and enabled states; the closures they store call the editor later, when an item is
 * chosen. A list is therefore a snapshot and has to be built anew to show a changed state. Entries
 * that act go through paperMenuItem, which guards against an editor that is gone, and fill walks
 * the finished tree and connects each action to its closure.
 */
#include "TovraPaperEditor/PaperMenus.h"

#include "TovraPaperEditor/PaperEditor.h"
#include "TovraPaperEditor/PaperTools.h"

#include <QtCore/QPointer>
#include <QtWidgets/QMenu>

namespace tovra {

namespace {

using Entry = PaperMenuEntry;

// An entry whose action runs on the editor while it lives.
Entry paperMenuItem(const QString &title, bool enabled, PaperEditor &editor, std::function<void(PaperEditor &)> act,
                    QKeySequence key = {})
{
    // The kind and the tick keep PaperMenuEntry's defaults; callers set `checked` or `destructive`
    // on the returned entry where they need it.
    Entry entry;
    entry.title = title;
    entry.enabled = enabled;
    entry.key = std::move(key);
    // A menu can outlive the editor. The QPointer turns null when the editor is destroyed, and the
    // item then does nothing. `act` is handed the editor as its argument for this reason; a
    // closure that captured the reference itself would get round the check.
    QPointer<PaperEditor> held(&editor);
    entry.run = [held, act = std::move(act)] {
        if (held)
            act(*held);
    };
    return entry;
}

// `enabled` governs the submenu as a whole and is not passed down: the children keep their own
// flags. Callers use either level to lock a read-only editor, so look at both before changing one.
Entry paperSubmenu(const QString &title, bool enabled, std::vector<Entry> children)
{
    Entry entry;
    entry.kind = Entry::Kind::submenu;
    entry.title = title;
    entry.enabled = enabled;
    entry.children = std::move(children);
    return entry;
}

// A null page counts as one without a bookmark. `add` is the caller's wording, "Bookmark" in the
// page menu and "Bookmark Page" elsewhere.
QString bookmarkTitle(const PaperPage *page, const QString &add)
{
    return page && page->bookmark ? QStringLiteral("Remove Bookmark") : add;
}

// One grouped object among the selected ones is enough; an empty list gives false.
bool anyGrouped(const std::vector<PaperObject> &objects)
{
    return std::any_of(objects.begin(), objects.end(), [](const PaperObject &o) { return o.group().has_value(); });
}

bool anyText(const std::vector<PaperObject> &objects)
{
    return std::any_of(objects.begin(), objects.end(), [](const PaperObject &o) { return o.text() != nullptr; });
}

// The size is tested first, which also keeps front() from being called on an empty list.
bool oneTextBox(const std::vector<PaperObject> &objects) { return objects.size() == 1 && objects.front().text(); }

std::vector<Entry> arrangeEntries(PaperEditor &editor, bool enabled, bool withKeys)
{
    using Z = PaperOps::ZOrderChange;
    // The key hints are part of the title text, not shortcuts, so the QAction made from such an
    // entry does not react to these keys. With `withKeys` the whole title is "Bring Forward
    // (Ctrl+])", and PaperMenuEntry::find has to be given exactly that.
    const std::vector<std::tuple<QString, QString, Z>> rows = {
        {QStringLiteral("Bring to Front"), QStringLiteral("  (Ctrl+Alt+])"), Z::front},
        {QStringLiteral("Bring Forward"), QStringLiteral("  (Ctrl+])"), Z::forward},
        {QStringLiteral("Send Backward"), QStringLiteral("  (Ctrl+[)"), Z::backward},
        {QStringLiteral("Send to Back"), QStringLiteral("  (Ctrl+Alt+[)"), Z::back}};
    std::vector<Entry> entries;
    // `change` is captured by value because `rows` is gone by the time an entry runs.
    for (const auto &[title, hint, change] : rows)
        entries.push_back(paperMenuItem(withKeys ? title + hint : title, enabled, editor,
                                        [change = change](PaperEditor &e) { e.arrange(change); }));
    return entries;
}

} // namespace

PaperMenuEntry PaperMenuEntry::separator()
{
    PaperMenuEntry entry;
    entry.kind = Kind::separator;
    return entry;
}

// Searches depth first, an entry before its own children and those before its next sibling, so the
// first of several equal titles wins. "Margin", for example, is found inside the page menu's
// "Template" submenu. The pointer returned points into `entries` and lasts only as long as that
// list stays unchanged.
const PaperMenuEntry *PaperMenuEntry::find(const std::vector<PaperMenuEntry> &entries, const QString &title)
{
    for (const PaperMenuEntry &entry : entries) {
        // Separators are left out here so that a search for an empty title can't return one.
        if (entry.kind != Kind::separator && entry.title == title)
            return &entry;
        if (const PaperMenuEntry *inner = find(entry.children, title))
            return inner;
    }
    return nullptr;
}

// Raises the first letter of each word, where only white space starts a new word: "light blue"
// becomes "Light Blue", but "blue-grey" becomes "Blue-grey". A word that starts with a digit stays
// as it is, since the digit already ends the word's start.
QString PaperMenus::capitalised(const QString &name)
{
    QString result = name;
    bool start = true;
    for (QChar &c : result) {
        if (start && c.isLetter())
            c = c.toUpper();
        start = c.isSpace();
    }
    return result;
}

const std::vector<int> &PaperMenus::spacings()
{
    // Built on first use and kept until the program ends, so callers may hold the reference.
    static const std::vector<int> values = {16, 20, 24, 32};
    return values;
}

PaperMenus::Entries PaperMenus::contextEntries(PaperEditor &editor, const QString &page, QPointF point)
{
    const bool editable = editor.isEditable();
    Entries entries;
    // Without a selection the menu is about the page alone and ends here; the code below may count
    // on at least one selected id.
    if (editor.selection().empty()) {
        // `page` and `point` are copied into the closure, as the caller's reference need not live
        // until the item is chosen.
        entries.push_back(paperMenuItem(QStringLiteral("Paste"), editable, editor,
                                        [point, page](PaperEditor &e) { e.paste(nullptr, point, page); }));
        entries.push_back(Entry::separator());
        entries.push_back(paperMenuItem(QStringLiteral("Add Page"), editable, editor, [](PaperEditor &e) { e.addPage(); }));
        entries.push_back(paperMenuItem(bookmarkTitle(editor.page(page), QStringLiteral("Bookmark Page")), editable,
                                        editor, [page](PaperEditor &e) { e.toggleBookmark(page); }));
        return entries;
    }
    const std::vector<PaperObject> objects = editor.selectedObjects();
    entries.push_back(paperMenuItem(QStringLiteral("Cut"), editable, editor, [](PaperEditor &e) { e.cutSelection(); }));
    // Copy changes nothing in the note and so stays enabled in a read-only editor. The selection
    // is looked at again when the item runs, because it may have been emptied since the list was
    // built.
    entries.push_back(paperMenuItem(QStringLiteral("Copy"), true, editor, [](PaperEditor &e) {
        if (!e.selectedObjects().empty())
            e.copySelection();
    }));
    entries.push_back(paperMenuItem(QStringLiteral("Paste"), editable, editor,
                                    [point, page](PaperEditor &e) { e.paste(nullptr, point, page); }));
    entries.push_back(paperMenuItem(QStringLiteral("Duplicate"), editable, editor,
                                    [](PaperEditor &e) { e.duplicateSelection(); }));
    entries.push_back(
        paperMenuItem(QStringLiteral("Delete"), editable, editor, [](PaperEditor &e) { e.deleteSelection(); }));
    entries.push_back(Entry::separator());
    // Items that don't fit the selection are left out here, whereas paperEntries lists the same
    // ones disabled.
    if (oneTextBox(objects))
        entries.push_back(
            paperMenuItem(QStringLiteral("Edit Text"), editable, editor, [](PaperEditor &e) { e.editSelectedText(); }));
    if (editor.selectionIsRecognisedShape())
        entries.push_back(
            paperMenuItem(QStringLiteral("Revert to Ink"), editable, editor, [](PaperEditor &e) { e.revertToInk(); }));
    // Grouping takes two or more: with one selected id the size is 1 and the item is disabled.
    entries.push_back(paperMenuItem(QStringLiteral("Group"), editable && editor.selection().size() > 1, editor,
                                    [](PaperEditor &e) { e.group(); }));
    entries.push_back(paperMenuItem(QStringLiteral("Ungroup"), editable && anyGrouped(objects), editor,
                                    [](PaperEditor &e) { e.ungroup(); }));
    entries.push_back(Entry::separator());
    // These entries stand directly in the menu with no submenu to lock them, so each carries
    // `editable` itself.
    for (Entry &entry : arrangeEntries(editor, editable, false))
        entries.push_back(std::move(entry));
    // One object with text in a mixed selection is enough for the colours to be offered.
    if (anyText(objects)) {
        entries.push_back(Entry::separator());
        std::vector<Entry> colours;
        colours.push_back(paperMenuItem(QStringLiteral("None (Text Box)"), editable, editor,
                                        [](PaperEditor &e) { e.setSticky(std::nullopt); }));
        for (const QString &name : PaperColor::stickyNames())
            colours.push_back(
                paperMenuItem(capitalised(name), editable, editor, [name](PaperEditor &e) { e.setSticky(name); }));
        // The submenu opens even in a read-only editor; its entries are disabled one by one
        // instead.
        entries.push_back(paperSubmenu(QStringLiteral("Sticky Note Colour"), true, std::move(colours)));
    }
    return entries;
}

// Entries for the page `pageID`, which need not be the current one, so the closures carry the id
// with them.
PaperMenus::Entries PaperMenus::pageEntries(PaperEditor &editor, const QString &pageID,
                                            std::function<void(const QString &)> rename)
{
    const bool editable = editor.isEditable();
    // Null for an id the editor doesn't know, hence the tests of `page` below. The pointer is used
    // only while building; no closure keeps it, as the page may be gone when an item runs.
    const PaperPage *page = editor.page(pageID);
    Entries entries;
    // addPage takes no page, so `pageID` is made current first. In the other order it would run
    // with whichever page was current before.
    entries.push_back(paperMenuItem(QStringLiteral("Add Page After"), editable, editor, [pageID](PaperEditor &e) {
        e.setCurrentPageID(pageID);
        e.addPage();
    }));
    entries.push_back(paperMenuItem(QStringLiteral("Duplicate Page"), editable, editor,
                                    [pageID](PaperEditor &e) { e.duplicatePage(pageID); }));
    // The host does the renaming. A null `rename` leaves an item that does nothing.
    entries.push_back(paperMenuItem(QStringLiteral("Rename\u2026"), editable, editor,
                                    [pageID, rename = std::move(rename)](PaperEditor &) {
                                        if (rename)
                                            rename(pageID);
                                    }));
    entries.push_back(paperMenuItem(bookmarkTitle(page, QStringLiteral("Bookmark")), editable, editor,
                                    [pageID](PaperEditor &e) { e.toggleBookmark(pageID); }));

    // A page that names no template is shown as "blank", so that entry gets the tick; the tint
    // below falls back to "white" in the same way.
    const QString templateName = page && page->templateName ? *page->templateName : QStringLiteral("blank");
    std::vector<Entry> templates;
    for (const QString &name : PaperNote::templates()) {
        Entry entry = paperMenuItem(capitalised(name), editable, editor, [pageID, name](PaperEditor &e) {
            // setPage takes template, tint, spacing and margin in this order. Each item fills in
            // one of them and passes nullopt for the other three.
            e.setPage(pageID, name, std::nullopt, std::nullopt, std::nullopt);
        });
        entry.checked = name == templateName;
        templates.push_back(std::move(entry));
    }
    templates.push_back(Entry::separator());
    const bool margin = page && page->margin;
    // The new value is settled while building: a page with a margin gets an item that passes
    // false, however often it is chosen from this list.
    Entry marginEntry = paperMenuItem(QStringLiteral("Margin"), editable, editor, [pageID, margin](PaperEditor &e) {
        e.setPage(pageID, std::nullopt, std::nullopt, std::nullopt, !margin);
    });
    marginEntry.checked = margin;
    templates.push_back(std::move(marginEntry));
    std::vector<Entry> spacing;
    // Zero stands for no spacing of the page's own. It is not among spacings(), so no entry is
    // ticked then; a page with 20 ticks "20 pt", and one with 18 ticks nothing.
    const double current = page && page->spacing ? *page->spacing : 0;
    for (int value : spacings()) {
        Entry entry = paperMenuItem(QStringLiteral("%1 pt").arg(value), editable, editor, [pageID, value](PaperEditor &e) {
            e.setPage(pageID, std::nullopt, std::nullopt, double(value), std::nullopt);
        });
        entry.checked = current == value;
        spacing.push_back(std::move(entry));
    }
    templates.push_back(paperSubmenu(QStringLiteral("Spacing"), editable, std::move(spacing)));
    entries.push_back(paperSubmenu(QStringLiteral("Template"), editable, std::move(templates)));

    const QString tint = page && page->tint ? *page->tint : QStringLiteral("white");
    std::vector<Entry> tints;
    for (const QString &name : PaperNote::tints()) {
        Entry entry = paperMenuItem(capitalised(name), editable, editor, [pageID, name](PaperEditor &e) {
            e.setPage(pageID, std::nullopt, name, std::nullopt, std::nullopt);
        });
        entry.checked = name == tint;
        tints.push_back(std::move(entry));
    }
    entries.push_back(paperSubmenu(QStringLiteral("Paper Colour"), editable, std::move(tints)));
    entries.push_back(Entry::separator());
    // With a single page the item is disabled, so this menu can't remove the last one.
    Entry remove = paperMenuItem(QStringLiteral("Delete Page"), editable && editor.pages().size() >= 2, editor,
                                 [pageID](PaperEditor &e) { e.deletePage(pageID); });
    remove.destructive = true;
    entries.push_back(std::move(remove));
    return entries;
}

// Entries of the Paper menu. Unlike contextEntries it lists the same items whatever the selection
// is and disables those that don't apply.
PaperMenus::Entries PaperMenus::paperEntries(PaperEditor &editor, std::function<void()> insertPicture)
{
    const bool editable = editor.isEditable();
    const bool some = !editor.selection().empty();
    const std::vector<PaperObject> objects = editor.selectedObjects();
    PaperToolState &tools = editor.tools();
    // Shared by the image tool's entry and "Insert Picture…". It has no use for the editor, but
    // through paperMenuItem it still falls silent once the editor is gone.
    const auto picture = [insertPicture](PaperEditor &) {
        if (insertPicture)
            insertPicture();
    };
    Entries entries;

    std::vector<Entry> toolEntries;
    for (PaperTool tool : PaperTools::allTools()) {
        // The tool's key is shown in upper case as part of the title; it is not set as a shortcut
        // of the action.
        const QString title =
            QStringLiteral("%1  (%2)").arg(PaperTools::title(tool), QString(PaperTools::key(tool).toUpper()));
        // Choosing the image tool here calls the host's picture chooser and leaves the current
        // tool as it is.
        if (tool == PaperTool::image)
            toolEntries.push_back(paperMenuItem(title, editable, editor, picture));
        else
            toolEntries.push_back(
                paperMenuItem(title, editable, editor, [tool](PaperEditor &e) { e.tools().setTool(tool); }));
    }
    entries.push_back(paperSubmenu(QStringLiteral("Tool"), true, std::move(toolEntries)));

    std::vector<Entry> pens;
    // Picking a pen also switches to the pen tool, so the user can draw with it at once. The
    // eraser modes below do the same with the eraser.
    for (PaperPen pen : PaperTools::allPens())
        pens.push_back(paperMenuItem(PaperTools::title(pen), editable, editor, [pen](PaperEditor &e) {
            e.tools().setPen(pen);
            e.tools().setTool(PaperTool::pen);
        }));
    entries.push_back(paperSubmenu(QStringLiteral("Pen"), editable, std::move(pens)));

    std::vector<Entry> erasers;
    for (PaperEraserMode mode : PaperTools::allEraserModes())
        erasers.push_back(paperMenuItem(PaperTools::title(mode), editable, editor, [mode](PaperEditor &e) {
            e.tools().setEraserMode(mode);
            e.tools().setTool(PaperTool::eraser);
        }));
    entries.push_back(paperSubmenu(QStringLiteral("Eraser"), editable, std::move(erasers)));

    // The closure reads the setting when it runs and flips that, so it stays right if the setting
    // changed after the list was built. The tick shows the state at building time.
    Entry recognise = paperMenuItem(QStringLiteral("Recognise Shapes Automatically"), editable, editor,
                                    [](PaperEditor &e) { e.tools().setAutoRecognize(!e.tools().autoRecognize()); });
    recognise.checked = tools.autoRecognize();
    entries.push_back(std::move(recognise));
    entries.push_back(paperMenuItem(QStringLiteral("Insert Picture\u2026"), editable, editor, picture));
    entries.push_back(Entry::separator());

    // The keys given from here on are real shortcuts, which fill sets on the actions. Qt ignores
    // the shortcut of a disabled action, so Ctrl+D does nothing while the item is disabled.
    entries.push_back(paperMenuItem(QStringLiteral("Duplicate"), editable && some, editor,
                                    [](PaperEditor &e) { e.duplicateSelection(); }, QKeySequence(Qt::CTRL | Qt::Key_D)));
    entries.push_back(paperMenuItem(QStringLiteral("Group"), editable && editor.selection().size() > 1, editor,
                                    [](PaperEditor &e) { e.group(); }, QKeySequence(Qt::CTRL | Qt::Key_G)));
    entries.push_back(paperMenuItem(QStringLiteral("Ungroup"), editable && anyGrouped(objects), editor,
                                    [](PaperEditor &e) { e.ungroup(); }, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_G)));
    // The entries inside are all enabled, and the submenu alone is locked when the editor is
    // read-only or nothing is selected. "Rotate" below works the same way.
    entries.push_back(paperSubmenu(QStringLiteral("Arrange"), editable && some, arrangeEntries(editor, true, true)));
    std::vector<Entry> rotate;
    // Degrees, where a negative angle turns left and a positive one right.
    rotate.push_back(paperMenuItem(QStringLiteral("Rotate Left 90\u00B0"), true, editor,
                                   [](PaperEditor &e) { e.rotateSelection(-90); }));
    rotate.push_back(paperMenuItem(QStringLiteral("Rotate Right 90\u00B0"), true, editor,
                                   [](PaperEditor &e) { e.rotateSelection(90); }));
    entries.push_back(paperSubmenu(QStringLiteral("Rotate"), editable && some, std::move(rotate)));
    entries.push_back(paperMenuItem(QStringLiteral("Revert to Ink"), editable && editor.selectionIsRecognisedShape(),
                                    editor, [](PaperEditor &e) { e.revertToInk(); }));
    entries.push_back(paperMenuItem(QStringLiteral("Edit Text"), editable && oneTextBox(objects), editor,
                                    [](PaperEditor &e) { e.editSelectedText(); }));
    entries.push_back(Entry::separator());

    // The page items act on the page that is current when they are chosen.
    entries.push_back(paperMenuItem(QStringLiteral("Add Page"), editable, editor, [](PaperEditor &e) { e.addPage(); },
                                    QKeySequence(Qt::META | Qt::CTRL | Qt::Key_N)));
    entries.push_back(paperMenuItem(QStringLiteral("Duplicate Page"), editable, editor,
                                    [](PaperEditor &e) { e.duplicatePage(e.currentPageID()); }));
    // The title comes from the page current now, while the action toggles the page current when it
    // is chosen. The list has to be rebuilt after a page change for the two to agree.
    entries.push_back(paperMenuItem(bookmarkTitle(editor.currentPage(), QStringLiteral("Bookmark Page")), editable,
                                    editor, [](PaperEditor &e) { e.toggleBookmark(e.currentPageID()); }));
    // No template or tint is ticked in this menu, in contrast to pageEntries.
    std::vector<Entry> templates;
    for (const QString &name : PaperNote::templates())
        templates.push_back(paperMenuItem(capitalised(name), true, editor, [name](PaperEditor &e) {
            e.setPage(e.currentPageID(), name, std::nullopt, std::nullopt, std::nullopt);
        }));
    entries.push_back(paperSubmenu(QStringLiteral("Page Template"), editable, std::move(templates)));
    std::vector<Entry> tints;
    for (const QString &name : PaperNote::tints())
        tints.push_back(paperMenuItem(capitalised(name), true, editor, [name](PaperEditor &e) {
            e.setPage(e.currentPageID(), std::nullopt, name, std::nullopt, std::nullopt);
        }));
    entries.push_back(paperSubmenu(QStringLiteral("Paper Colour"), editable, std::move(tints)));
    entries.push_back(paperMenuItem(QStringLiteral("Delete Page"), editable && editor.pages().size() >= 2, editor,
                                    [](PaperEditor &e) { e.deletePage(e.currentPageID()); }));
    // goToPage takes a step relative to the current page, -1 back and 1 forward. Both items stay
    // enabled on the first and last page and in a read-only editor.
    entries.push_back(paperMenuItem(QStringLiteral("Previous Page  (Ctrl+\u2191)"), true, editor,
                                    [](PaperEditor &e) { e.goToPage(-1); }));
    entries.push_back(paperMenuItem(QStringLiteral("Next Page  (Ctrl+\u2193)"), true, editor,
                                    [](PaperEditor &e) { e.goToPage(1); }));
    entries.push_back(Entry::separator());
    entries.push_back(
        paperMenuItem(QStringLiteral("Zoom In  (Ctrl++)"), true, editor, [](PaperEditor &e) { e.zoomIn(); }));
    entries.push_back(
        paperMenuItem(QStringLiteral("Zoom Out  (Ctrl+\u2212)"), true, editor, [](PaperEditor &e) { e.zoomOut(); }));
    // A zoom of 1 is 100 %.
    entries.push_back(paperMenuItem(QStringLiteral("Actual Size"), true, editor, [](PaperEditor &e) { e.setZoom(1); },
                                    QKeySequence(Qt::CTRL | Qt::Key_0)));
    entries.push_back(
        paperMenuItem(QStringLiteral("Fit Width  (Ctrl+Alt+0)"), true, editor, [](PaperEditor &e) { e.fitWidth(); }));
    return entries;
}

// Appends to `menu` and keeps what it already holds. Submenus are filled by recursion, so lists
// may be nested to any depth.
void PaperMenus::fill(QMenu &menu, const Entries &entries)
{
    for (const Entry &entry : entries) {
        switch (entry.kind) {
        case Entry::Kind::separator:
            menu.addSeparator();
            break;
        case Entry::Kind::submenu: {
            // The submenu belongs to `menu` and is deleted with it.
            QMenu *sub = menu.addMenu(entry.title);
            sub->setEnabled(entry.enabled);
            fill(*sub, entry.children);
            break;
        }
        case Entry::Kind::action: {
            QAction *action = menu.addAction(entry.title);
            action->setEnabled(entry.enabled);
            // An entry without a value becomes a plain action; one holding false becomes a
            // checkable action without a tick.
            if (entry.checked) {
                action->setCheckable(true);
                action->setChecked(*entry.checked);
            }
            if (!entry.key.isEmpty())
                action->setShortcut(entry.key);
            // The closure is copied because `entries` is often a temporary that is gone before the
            // user chooses anything. With `action` as the context object the connection ends
            // together with the action.
            const std::function<void()> run = entry.run;
            QObject::connect(action, &QAction::triggered, action, [run] {
                if (run)
                    run();
            });
            break;
        }
        }
    }
}

// The parent owns the new menu; with a null parent the caller has to delete it.
QMenu *PaperMenus::menu(const Entries &entries, QWidget *parent)
{
    auto *result = new QMenu(parent);
    fill(*result, entries);
    return result;
}

} // namespace tovra
