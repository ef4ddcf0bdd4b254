// The top of a text note's pane: a row of small controls about the note (its notebook, its
// location, its tags, its task progress, adding a location, the shortcut star) over the title
// field. The location chip and the task badge are slots their views fill.
// A paper note's header is the same without the task badge.
// While the note is in the Trash its controls are disabled. Main thread only.
#pragma once

#include "TovraNotes/Views/Common/OutsideConnections.h"
#include "TovraNotes/Views/NotePane/NotePaneParts.h"

#include <QtCore/QPointer>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QWidget>

#include <functional>

class QLabel;
class QToolButton;

namespace tovra {

class EditorSession;
class NoteLocationChip;
class NoteTagsField;

// The note's title: plain, borderless, bold, growing over as many lines as it needs (or one
// line); Return submits instead of breaking the line.
class TitleField : public QPlainTextEdit {
    Q_OBJECT
public:
    TitleField(double pointSize, bool singleLine, QWidget *parent = nullptr);
    // Shows `text` unless it already does, so the caret stays where it is. Sends no edited().
    void show(const QString &text);
    // The text as typed: a no-break space stays one, a break between lines reads as "\n".
    QString text() const;
    std::function<void()> onSubmit;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    // The text changed by the user (typing, a paste, a drop, undo), not by show().
    void edited();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void fit();
    bool m_singleLine;
    bool m_showing = false;
};

class NoteHeader : public QWidget {
    Q_OBJECT
public:
    // A paper note's header has no task badge and a one-line title.
    enum class Kind { text, paper };
    // Uses the notes, organisation, list, presentation and location controllers and the tags
    // field's parts; holds them weakly.
    NoteHeader(const NotePaneParts &parts, EditorSession &session, QWidget *parent = nullptr)
        : NoteHeader(parts, session, Kind::text, parent)
    {
    }
    NoteHeader(const NotePaneParts &parts, EditorSession &session, Kind kind, QWidget *parent = nullptr);
    ~NoteHeader() override;

    TitleField *titleField() const { return m_title; }
    QToolButton *notebookMenu() const { return m_notebook; }
    QToolButton *shortcutStar() const { return m_star; }
    QToolButton *addLocationButton() const { return m_addLocation; }
    NoteLocationChip *locationChip() const { return m_locationChip; }
    NoteTagsField *tagsField() const { return m_tags; }
    // Lines the header up with the editor's text column.
    void alignWith(double horizontalInset, double maxContentWidth);

protected:
    void changeEvent(QEvent *event) override;
    void showNotebookStyle();

private:
    void refresh();
    void rebuildNotebookMenu();
    void showAddLocationPin();
    void refreshLocation();
    void refreshStar();

    HeldNoteParts m_parts;
    QPointer<EditorSession> m_session;
    QToolButton *m_notebook = nullptr;
    NoteLocationChip *m_locationChip;
    NoteTagsField *m_tags;
    QWidget *m_taskBadge;
    QToolButton *m_addLocation = nullptr;
    QLabel *m_locating;
    QToolButton *m_star;
    TitleField *m_title;
    OutsideConnections m_outside;
};

} // namespace tovra
