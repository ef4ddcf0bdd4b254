// A searchable list for choosing a note: the task sheet's "Find a note…" and the task row's
// "Move to note…". Reads every note once per showing, then ranks them in memory on each
// keystroke (`NoteSummary::rankedForLinking`, at most 50) with their notebooks' names. Return
// picks the first row; closing is the caller's concern. Fixed at 320 x 360. Main thread only.
#pragma once

#include "TovraCore/Entities.h"

#include <QtCore/QHash>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLineEdit;
class QListWidget;

namespace tovra {

class NoteStore;
class OrganizationController;

class NotePickerView : public QWidget {
    Q_OBJECT
public:
    static constexpr qsizetype limit = 50;

    // Neither is owned; both outlive the view.
    NotePickerView(NoteStore &store, OrganizationController &organization, std::optional<QString> excluding,
                   const QString &prompt, std::function<void(const QString &noteID)> onPick,
                   QWidget *parent = nullptr);

    QLineEdit *searchField() const { return m_query; }
    QListWidget *list() const { return m_list; }
    const std::vector<NoteSummary> &shown() const { return m_notes; }
    bool loaded() const { return m_loaded; }
    // Takes the notes to choose from (the load does this once) and ranks them.
    void showNotes(std::vector<NoteSummary> all);
    // Ranks them again for the field's text and fills the list.
    void rank();

signals:
    void loadedChanged();

private:
    void pick(int row);

    NoteStore &m_store;
    OrganizationController &m_organization;
    std::optional<QString> m_excluding;
    std::function<void(const QString &)> m_onPick;
    QLineEdit *m_query;
    QListWidget *m_list;
    QHash<QString, QString> m_notebookNames;
    std::vector<NoteSummary> m_all;
    std::vector<NoteSummary> m_notes;
    bool m_loaded = false;
};

} // namespace tovra
