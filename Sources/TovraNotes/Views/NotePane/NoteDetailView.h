// The pane of one note: its editor session, loaded as soon as the pane is made and closed
// when it goes. Shows nothing while loading, "Can't Open Note" with the reason when the note
// couldn't be opened, the text pane (the trash and conflict banners, a slot for the formatting
// bar, the header with the title, the editor, the Vim line while Vim reports something, the
// status bar) or a paper note's pane around its canvas. Passes the editor settings and the
// library's changes on to the session, shows the assistant sheet the session asks for, and asks
// before deleting the note for good. Main thread only.
#pragma once

#include "TovraNotes/Views/Common/OutsideConnections.h"
#include "TovraNotes/Views/NotePane/NotePaneParts.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <utility>

class QLabel;
class QMessageBox;
class QStackedLayout;
class QVBoxLayout;

namespace tovra {

class EditorSession;
class NoteHeader;
class NoteStatusBar;
class AssistantSheet;
class PaperPane;
class Settings;
class VimCommandLineBar;

class NoteDetailView : public QWidget {
    Q_OBJECT
public:
    // The editor's text size and contrast, read when the note is opened and when settings change.
    using Preferences = std::function<std::pair<double, bool>()>;

    // The parts go to the session (its editor host) and to the views inside; held weakly.
    NoteDetailView(QString noteID, const NotePaneParts &parts, Preferences preferences, QWidget *parent = nullptr);
    ~NoteDetailView() override;

    const QString &noteID() const { return m_noteID; }
    EditorSession *session() const { return m_session; }
    // The shown pane's header and status bar once the note is open, else null.
    NoteHeader *header() const;
    NoteStatusBar *statusBar() const;
    // While a paper note is open.
    PaperPane *paperPane() const;
    // While the session asks for an assistant command.
    AssistantSheet *assistantSheet() const;
    // The text pane's, shown only while the session has a Vim status.
    VimCommandLineBar *vimCommandLine() const { return m_vimLine; }
    QWidget *content() const;
    // Asks "Delete this note permanently?" without waiting; deletes on "Delete Permanently". The
    // question closes with the pane.
    void confirmDelete();
    // While that question is open.
    QMessageBox *deleteConfirmation() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showSession();
    void focusCanvasWhenShown();
    void buildTextPane();
    void buildPaperPane();
    void showAssistantSheet();
    void showVimStatus();
    void loaded();
    void serveTitleFocus();
    void serveTextFocus();
    void applyPreferences();
    void configureVim();

    QString m_noteID;
    HeldNoteParts m_parts;
    Preferences m_preferences;
    std::pair<double, bool> m_applied;
    QStackedLayout *m_stack;
    QWidget *m_loading;
    QWidget *m_failed;
    QLabel *m_failure;
    QWidget *m_textPane = nullptr;
    NoteHeader *m_header = nullptr;
    NoteStatusBar *m_statusBar = nullptr;
    VimCommandLineBar *m_vimLine = nullptr;
    QPointer<PaperPane> m_paperPane;
    // The canvas asked for the focus while it wasn't shown yet; a title request cancels it.
    bool m_canvasFocusPending = false;
    std::unique_ptr<Settings> m_paperSettings;
    QPointer<AssistantSheet> m_assistantSheet;
    QPointer<QMessageBox> m_confirmDelete;
    EditorSession *m_session;
    OutsideConnections m_outside;
};

} // namespace tovra
