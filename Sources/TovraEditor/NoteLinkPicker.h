// The note-link picker: a popup with a search field and a list of notes under the caret.
// Every edit of the field starts a search; the answer of a search that a later one
// superseded is dropped. Down and Up move the selected row, Return chooses it, Escape
// cancels. Made for one opening and deleted when it closes. Main thread only.
#pragma once

#include "TovraEditor/NoteLinking.h"

#include <QtWidgets/QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QListWidget;

namespace tovra {

class NoteLinkPicker : public QWidget {
    Q_OBJECT
public:
    using Search = std::function<QFuture<std::vector<NoteLinkCandidate>>(const QString &query)>;

    // `search` is kept for the picker's life; the field starts with `query`.
    NoteLinkPicker(const QString &query, Search search, QWidget *parent = nullptr);

    // Set by the opener: a row was chosen, or Escape was pressed (without it Escape closes).
    std::function<void(const NoteLinkCandidate &)> onChoose;
    std::function<void()> onCancel;
    // The alert for a choice of no row: Return with no match, a click below the last row.
    std::function<void()> beep;

    QLineEdit *field() const { return m_field; }
    QListWidget *list() const { return m_list; }
    const std::vector<NoteLinkCandidate> &results() const { return m_results; }
    bool showsEmptyState() const;

    // A search for the field's text, trimmed of spaces and tabs.
    void runSearch();
    // Shows the rows and selects the first.
    void showResults(std::vector<NoteLinkCandidate> results);
    // Moves the selected row by `delta`, kept within the rows.
    void moveSelection(int delta);
    // Chooses a row; any other row beeps.
    void choose(int row);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    Search m_search;
    // A press on the list outside every row: released there too, it is a click on no row.
    bool m_pressOutsideRows = false;
    QLineEdit *m_field;
    QListWidget *m_list;
    QLabel *m_empty;
    std::vector<NoteLinkCandidate> m_results;
    // Answers of older searches than this one are dropped.
    quint64 m_generation = 0;
};

} // namespace tovra
