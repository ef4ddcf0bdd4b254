// The sheet that edits a saved search: its name and its query, with a hint of the query
// syntax. Save stays disabled while either is blank (spaces and tabs only) and hands both
// on trimmed; Cancel and Escape close without calling anything. Main thread only.
#pragma once

#include "TovraCore/Entities.h"

#include <QtWidgets/QDialog>

#include <functional>

class QLineEdit;
class QPushButton;

namespace tovra {

class SavedSearchSheet : public QDialog {
    Q_OBJECT
public:
    using Commit = std::function<void(const QString &name, const QString &query)>;
    SavedSearchSheet(const SavedSearch &search, Commit onCommit, QWidget *parent = nullptr);

    const SavedSearch &search() const { return m_search; }
    QLineEdit *nameField() const { return m_name; }
    QLineEdit *queryField() const { return m_query; }
    QPushButton *saveButton() const { return m_save; }
    // Does nothing while Save is disabled.
    void save();

private:
    SavedSearch m_search;
    Commit m_onCommit;
    QLineEdit *m_name;
    QLineEdit *m_query;
    QPushButton *m_save;
};

} // namespace tovra
