// The pane of a paper note: the trash and conflict banners, the header with a one-line title,
// a divider, the place of the paper editor's view, and the status bar whose save indicator
// follows the paper autosave. Until the view is placed, its place shows stand-ins: the sidebar
// control and the note's export menu over a blank sidebar and canvas; the view then takes the
// export entries into its own tool bar and the pane keeps its sidebar to the stored choice.
// Main thread only.
#pragma once

#include "TovraNotes/Views/Common/OutsideConnections.h"
#include "TovraNotes/Views/NotePane/NoteStatusBar.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <vector>

class QToolButton;

namespace tovra {

class EditorSession;
class NoteHeader;
class PaperEditorHandle;
class PaperEditorView;
class Settings;
struct NotePaneParts;

// One entry of the note's export menu.
struct PaperExportItem {
    QString title;
    std::function<void()> action; // null while the operation isn't available in this build
};

// The model's export, print and send operations; one not built yet stays null.
struct PaperExportCommands {
    std::function<void()> print;
    std::function<void()> exportPDF;
    std::function<void()> exportPNG;
    std::function<void()> exportHTML;
    std::function<void()> exportMarkdown;
    std::function<void()> exportNotability;
    std::function<void(const QString &noteID)> sendEncrypted;
};

class PaperPane : public QWidget {
    Q_OBJECT
public:
    // None is owned; `parts` are handed to the banners, header and status bar; `settings` holds
    // the page sidebar choice and outlives the pane. `deletePermanently` is the trash banner's,
    // which asks first.
    PaperPane(const NotePaneParts &parts, EditorSession &session, PaperEditorHandle &editor, Settings &settings,
              PaperExportCommands commands, std::function<void()> deletePermanently, QWidget *parent = nullptr);
    ~PaperPane() override;

    // The seven entries, in menu order. The first six start on the next turn; sending names
    // the note at once.
    static std::vector<PaperExportItem> exportItems(const PaperExportCommands &commands, const QString &noteID);
    // A save error first, then whether the editor edits.
    static NoteStatusBar::SaveIndicator saveIndicator(bool autosaveFailed, bool editable);

    NoteHeader *header() const { return m_header; }
    NoteStatusBar *statusBar() const { return m_status; }
    QToolButton *exportMenu() const { return m_export; }
    QToolButton *sidebarToggle() const { return m_sidebarToggle; }
    QWidget *pageSidebar() const { return m_sidebar; }
    // Puts the paper editor's canvas where the pane's blank stand-in was; the canvas keeps its
    // owner and may go before the pane.
    void placeCanvas(QWidget *canvas);
    QWidget *canvas() const { return m_canvas; }

private:
    void refreshSave();
    void refreshSidebar();
    void toggleSidebar(bool shows);

    QPointer<EditorSession> m_session;
    QPointer<PaperEditorHandle> m_editor;
    Settings &m_settings; // Not owned.
    NoteHeader *m_header;
    NoteStatusBar *m_status;
    // The stand-ins' until the editor's view is placed, then the view's.
    QPointer<QToolButton> m_export;
    QPointer<QToolButton> m_sidebarToggle;
    QPointer<QWidget> m_sidebar;
    QWidget *m_standInBar;
    QPointer<PaperEditorView> m_view;
    std::vector<PaperExportItem> m_exportItems;
    QPointer<QWidget> m_canvas;
    OutsideConnections m_outside;
};

} // namespace tovra
