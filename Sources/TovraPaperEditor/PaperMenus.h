// The paper editor's menus as plain lists first (titles, separators, enabled states, ticks
// and the call each entry makes on the editor), so their tables are tested without a window,
// then made into QMenus. Built afresh each time: enabled states and titles are read when a
// list is built, the actions read the editor when they run and do nothing once it is gone.
// Main thread only.
#pragma once

#include <QtCore/QPointF>
#include <QtCore/QString>
#include <QtGui/QKeySequence>

#include <functional>
#include <optional>
#include <vector>

class QMenu;
class QWidget;

namespace tovra {

class PaperEditor;

struct PaperMenuEntry {
    enum class Kind { action, separator, submenu };
    Kind kind = Kind::action;
    QString title;
    bool enabled = true;
    std::optional<bool> checked; // set for a checkable entry
    bool destructive = false;
    QKeySequence key;
    std::function<void()> run;
    std::vector<PaperMenuEntry> children;

    static PaperMenuEntry separator();
    // The entry with this title, searched depth first; null when none.
    static const PaperMenuEntry *find(const std::vector<PaperMenuEntry> &entries, const QString &title);
};

struct PaperMenus {
    using Entries = std::vector<PaperMenuEntry>;

    // "gray" → "Gray", "slab serif" → "Slab Serif".
    static QString capitalised(const QString &name);

    // The canvas's context menu at a point of a page, for the editor's selection as it is.
    static Entries contextEntries(PaperEditor &editor, const QString &page, QPointF point);

    // A sidebar row's menu; `rename` opens the rename prompt for the page.
    static Entries pageEntries(PaperEditor &editor, const QString &page, std::function<void(const QString &)> rename);
    static const std::vector<int> &spacings();

    // The application's Paper menu for an open editor; `insertPicture` opens the picture chooser.
    static Entries paperEntries(PaperEditor &editor, std::function<void()> insertPicture);

    // Adds the entries to a menu; the menu owns the actions and submenus it gets.
    static void fill(QMenu &menu, const Entries &entries);
    static QMenu *menu(const Entries &entries, QWidget *parent);
};

} // namespace tovra
