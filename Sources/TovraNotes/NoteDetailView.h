// The pane of one note: its editor session, loaded as soon as the pane is made and closed
// when it goes. Shows nothing while loading, "Can't Open Note" with the reason when the note
// couldn't be opened, or the text pane: the trash and conflict banners, a slot for the
// formatting bar, the header with the title, the editor, a slot for the Vim line and the
// status bar. Passes the editor settings and the model's changes on to the session, and asks
// before deleting the note for good. Main thread only.
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <utility>

class QLabel;
class QStackedLayout;
class QVBoxLayout;

namespace tovra {

class AppModel;
class EditorSession;
class NoteHeader;
class NoteStatusBar;

class NoteDetailView : public QWidget {
    Q_OBJECT
public:
    // The editor's text size and contrast, read when the note is opened and when settings change.
    using Preferences = std::function<std::pair<double, bool>()>;

    NoteDetailView(QString noteID, AppModel &model, Preferences preferences, QWidget *parent = nullptr);
    ~NoteDetailView() override;

    const QString &noteID() const { return m_noteID; }
    EditorSession *session() const { return m_session; }
    // The text pane's header once the note is open, else null.
    NoteHeader *header() const { return m_header; }
    NoteStatusBar *statusBar() const { return m_statusBar; }
    QWidget *content() const;
    // Asks "Delete this note permanently?"; deletes on "Delete Permanently". `ask` stands in
    // for the dialog in tests (true deletes).
    void confirmDelete();
    std::function<bool()> ask;

private:
    void showSession();
    void buildTextPane();
    void loaded();
    void serveTitleFocus();
    void applyPreferences();
    void configureVim();

    QString m_noteID;
    QPointer<AppModel> m_model;
    Preferences m_preferences;
    std::pair<double, bool> m_applied;
    QStackedLayout *m_stack;
    QWidget *m_loading;
    QWidget *m_failed;
    QLabel *m_failure;
    QWidget *m_textPane = nullptr;
    NoteHeader *m_header = nullptr;
    NoteStatusBar *m_statusBar = nullptr;
    EditorSession *m_session;
};

} // namespace tovra
