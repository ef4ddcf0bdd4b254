#include "TovraNotes/Views/NotePane/PaperPane.h"

#include "TovraNotes/Services/StorageService.h"
#include "TovraNotes/Views/NotePane/NotePaneParts.h"
#include "TovraNotes/Session/EditorSession.h"
#include "TovraNotes/Views/NotePane/NoteBanners.h"
#include "TovraNotes/Views/NotePane/NoteHeader.h"
#include "TovraPaperEditor/PaperEditorHandle.h"
#include "TovraPaperEditor/PaperEditorView.h"
#include "TovraPaperEditor/PaperPageSidebar.h"
#include "TovraPaperEditor/PaperSymbols.h"
#include "TovraNotes/Support/Settings.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace tovra {

namespace {

// Runs the operation on the next turn, so that the menu closes before any dialog it opens.
std::function<void()> later(const std::function<void()> &operation)
{
    if (!operation)
        return {};
    return [operation] { QTimer::singleShot(0, QCoreApplication::instance(), operation); };
}

QToolButton *toolButton(const QString &name, const QString &symbol, const QString &help, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setIcon(paperSymbol(symbol));
    button->setProperty("symbol", symbol);
    button->setToolTip(help);
    button->setAccessibleName(help);
    return button;
}

} // namespace

PaperPane::PaperPane(const NotePaneParts &parts, EditorSession &session, PaperEditorHandle &editor, Settings &settings,
                     PaperExportCommands commands, std::function<void()> deletePermanently, QWidget *parent)
    : QWidget(parent), m_session(&session), m_editor(&editor), m_settings(settings)
{
    setObjectName(QStringLiteral("paperPane"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    auto *rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    rows->addWidget(new TrashBanner(parts.notes, parts.saving, session, std::move(deletePermanently), this));
    rows->addWidget(new ConflictBanner(parts.storage, parts.presentation, session.noteID(), this));
    m_header = new NoteHeader(parts, session, NoteHeader::Kind::paper, this);
    rows->addWidget(m_header);
    auto *divider = new QFrame(this);
    divider->setObjectName(QStringLiteral("divider"));
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);
    rows->addWidget(divider);

    // Where the paper editor's view goes, with a stand-in bar of the sidebar control and the export
    // menu above a stand-in sidebar and canvas until the view brings its own.
    auto *slot = new QWidget(this);
    slot->setObjectName(QStringLiteral("paperEditor"));
    auto *slotRows = new QVBoxLayout(slot);
    slotRows->setContentsMargins(0, 0, 0, 0);
    slotRows->setSpacing(0);
    m_standInBar = new QWidget(slot);
    auto *toolBar = new QHBoxLayout(m_standInBar);
    toolBar->setContentsMargins(8, 4, 8, 4);
    m_sidebarToggle = toolButton(QStringLiteral("pageSidebarToggle"), QStringLiteral("sidebar.left"), QString(),
                                 m_standInBar);
    toolBar->addWidget(m_sidebarToggle);
    toolBar->addStretch();
    m_export = toolButton(QStringLiteral("exportMenu"), QStringLiteral("square.and.arrow.up"),
                          QStringLiteral("Export"), m_standInBar);
    m_export->setPopupMode(QToolButton::InstantPopup);
    auto *menu = new QMenu(m_export);
    m_exportItems = exportItems(commands, session.noteID());
    for (const PaperExportItem &item : m_exportItems) {
        QAction *action = menu->addAction(item.title);
        action->setEnabled(bool(item.action));
        if (item.action)
            connect(action, &QAction::triggered, this, item.action);
    }
    m_export->setMenu(menu);
    toolBar->addWidget(m_export);
    slotRows->addWidget(m_standInBar);
    auto *body = new QHBoxLayout;
    body->setObjectName(QStringLiteral("paperBody"));
    body->setSpacing(0);
    m_sidebar = new QWidget(slot);
    m_sidebar->setObjectName(QStringLiteral("pageSidebar"));
    m_sidebar->setFixedWidth(160);
    m_sidebar->setAutoFillBackground(true);
    m_sidebar->setBackgroundRole(QPalette::AlternateBase);
    body->addWidget(m_sidebar);
    m_canvas = new QWidget(slot);
    m_canvas->setObjectName(QStringLiteral("paperCanvas"));
    m_canvas->setAutoFillBackground(true);
    m_canvas->setBackgroundRole(QPalette::Base);
    body->addWidget(m_canvas, 1);
    slotRows->addLayout(body, 1);
    rows->addWidget(slot, 1);

    m_status = new NoteStatusBar(parts.notes, session, NoteStatusBar::Kind::paper, this);
    rows->addWidget(m_status);

    connect(m_sidebarToggle, &QToolButton::clicked, this, [this] { toggleSidebar(!m_settings.showsPageSidebar()); });
    m_outside += connect(&Settings::changes(), &SettingsSignals::changed, this, &PaperPane::refreshSidebar);
    m_outside += connect(&editor, &PaperEditorHandle::revisionChanged, this, &PaperPane::refreshSave);
    m_outside += connect(&editor, &PaperEditorHandle::autosaveErrorChanged, this, &PaperPane::refreshSave);
    m_outside += connect(&session, &EditorSession::paperTitleRetryingChanged, this, &PaperPane::refreshSave);
    refreshSidebar();
    refreshSave();
}

std::vector<PaperExportItem> PaperPane::exportItems(const PaperExportCommands &commands, const QString &noteID)
{
    std::function<void()> send;
    if (commands.sendEncrypted)
        send = [send = commands.sendEncrypted, noteID] { send(noteID); };
    return {
        {QStringLiteral("Print\u2026"), later(commands.print)},
        {QStringLiteral("Export as PDF\u2026"), later(commands.exportPDF)},
        {QStringLiteral("Export Pages as PNG\u2026"), later(commands.exportPNG)},
        {QStringLiteral("Export as HTML\u2026"), later(commands.exportHTML)},
        {QStringLiteral("Export as Markdown\u2026"), later(commands.exportMarkdown)},
        {QStringLiteral("Export as Notability Note\u2026"), later(commands.exportNotability)},
        {QStringLiteral("Send Encrypted\u2026"), send},
    };
}

NoteStatusBar::SaveIndicator PaperPane::saveIndicator(bool autosaveFailed, bool editable)
{
    if (autosaveFailed)
        return {QStringLiteral("Not saved \u2014 will retry"), QStringLiteral("exclamationmark.triangle.fill"), true};
    if (editable)
        return {QStringLiteral("Saved automatically"), QStringLiteral("checkmark.circle")};
    return {QStringLiteral("Read only"), QStringLiteral("eye")};
}

void PaperPane::placeCanvas(QWidget *canvas)
{
    QWidget *standIn = m_canvas;
    if (!standIn || !canvas || canvas == standIn)
        return;
    QWidget *slot = standIn->parentWidget();
    auto *body = slot->findChild<QHBoxLayout *>(QStringLiteral("paperBody"));
    canvas->setParent(slot);
    delete body->replaceWidget(standIn, canvas); // The stand-in's layout item is ours to free.
    body->setStretchFactor(canvas, 1);
    delete standIn;
    m_canvas = canvas;
    canvas->show();
    // The paper editor's view brings its own tool bar, with the sidebar control and the note's
    // export menu, and its page sidebar: the pane's stand-ins go.
    if (auto *view = qobject_cast<PaperEditorView *>(canvas)) {
        std::vector<PaperEditorView::Export> exports;
        for (const PaperExportItem &item : m_exportItems)
            exports.push_back({item.title, item.action});
        view->setExports(exports);
        connect(view, &PaperEditorView::sidebarToggled, this, &PaperPane::toggleSidebar);
        delete m_standInBar;
        delete m_sidebar;
        m_view = view;
        m_sidebarToggle = view->sidebarToggle();
        m_export = view->exportMenu();
        m_sidebar = view->pageSidebar();
        refreshSidebar();
    }
}

void PaperPane::refreshSave()
{
    // A title not stored yet counts as the ink does.
    const bool titleUnsaved = m_session && m_session->paperTitleRetrying();
    if (m_editor)
        m_status->showSave(saveIndicator(m_editor->autosaveError().has_value() || titleUnsaved, m_editor->isEditable()));
}

void PaperPane::toggleSidebar(bool shows)
{
    if (shows != m_settings.showsPageSidebar())
        m_settings.setShowsPageSidebar(shows);
    refreshSidebar();
}

void PaperPane::refreshSidebar()
{
    const bool shows = m_settings.showsPageSidebar();
    if (m_view) {
        m_view->setSidebarVisible(shows);
        return;
    }
    if (m_sidebar)
        m_sidebar->setVisible(shows);
    const QString text = shows ? QStringLiteral("Hide Pages") : QStringLiteral("Show Pages");
    m_sidebarToggle->setToolTip(text);
    m_sidebarToggle->setAccessibleName(text);
}

PaperPane::~PaperPane() { m_outside.cut(); }

} // namespace tovra
