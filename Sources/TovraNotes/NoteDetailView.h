// The detail column of the main window: the selected note's editor, "Loading…" before the
// library has loaded, "No Note Selected" without one selection, or the reason a note
// couldn't be opened. A new session is made when the selection moves and whenever the
// note's editor is asked to reload (a rebased save). Main thread only.
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <map>
#include <utility>

class QLabel;
class QStackedLayout;

namespace tovra {

class AppModel;
class EditorSession;

class NoteDetailView : public QWidget {
    Q_OBJECT
public:
    // The editor's text size and contrast, read each time a note is opened.
    using Preferences = std::function<std::pair<double, bool>()>;

    NoteDetailView(AppModel &model, Preferences preferences, QWidget *parent = nullptr);
    ~NoteDetailView() override;

    EditorSession *session() const { return m_session; }

private:
    void refresh();
    void showSession();

    QPointer<AppModel> m_model;
    Preferences m_preferences;
    QStackedLayout *m_stack;
    QWidget *m_loading;
    QWidget *m_empty;
    QWidget *m_failed;
    QLabel *m_failure;
    EditorSession *m_session = nullptr;
    int m_reloads = 0;
};

} // namespace tovra
