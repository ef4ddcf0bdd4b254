// The find bar below an editor's column: a field searched incrementally, previous and next,
// and Done. Escape or Done hides it and clears the painted matches. Main thread only.
#pragma once

#include "TovraEditor/TextFinder.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QWidget>

#include <optional>

class QLabel;
class QLineEdit;

namespace tovra {

class FindBar : public QWidget {
    Q_OBJECT
public:
    FindBar(TovraTextView &view, QWidget *parent = nullptr);

    // The keys of the note's find: Find, Ctrl+E (find the selection), Find Next and Previous.
    // They belong to the note wherever its caret is, in a table's cell as well.
    static bool isFindKey(const QKeyEvent &key);
    // Hands a find key (its shortcut check or its press) met in a surface over the note, a
    // table cell or the formula bar, to the note's canvas, whose editor view opens or drives
    // the find bar. It is asked first whether it takes the key, so a note without a find bar
    // never gets it typed; false, changing nothing, when it doesn't. `selected` is the text
    // selected where the key was typed, which Ctrl+E searches rather than the note's selection.
    static bool forwardFindKey(QKeyEvent &event, QWidget *noteCanvas, std::optional<QString> selected = std::nullopt);
    // The text selected in the surface a forwarded find key came from; none for a key typed in
    // the note itself.
    static std::optional<QString> forwardedSelection(const QKeyEvent &key);

    TextFinder &finder() { return m_finder; }
    QLineEdit &field() { return *m_field; }
    // Shows the bar with the field focused; with `useSelection` the selection is searched, or
    // `selected` when given (the text selected in a table's cell).
    void open(bool useSelection, const std::optional<QString> &selected = std::nullopt);
    void close();

signals:
    void closed();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void search();
    void showCount();

    TextFinder m_finder;
    QLineEdit *m_field;
    QLabel *m_count;
    qsizetype m_findStart = 0;
};

} // namespace tovra
