// The last row of a note's pane: the save indicator, then the notes related to the note and
// the notes linking to it (each a menu, absent while empty) and, for a text note, its word
// count. Everything comes from the editor session; choosing a note opens it through the
// note controller. Main thread only.
#pragma once

#include "TovraNotes/Views/Common/OutsideConnections.h"
#include "TovraNotes/Session/NoteAutosaver.h"

#include <QtCore/QPointer>
#include <QtWidgets/QFrame>

#include <cstdint>
#include <optional>

class QLabel;
class QToolButton;

namespace tovra {

class EditorSession;
class NoteController;

// A line of text whose digits all take the width of the widest digit, so that a changing
// number keeps its width.
class TabularLabel : public QWidget {
    Q_OBJECT
public:
    explicit TabularLabel(QWidget *parent = nullptr);
    const QString &text() const { return m_text; }
    void setText(const QString &text);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
};

class NoteStatusBar : public QFrame {
    Q_OBJECT
public:
    // A text note's bar follows the session's save state and word count; a paper note's bar
    // has no word count and shows what its owner sets with showSave().
    enum class Kind { text, paper };
    struct SaveIndicator {
        QString text;
        QString symbol;
        bool alert = false; // shown in red
        friend bool operator==(const SaveIndicator &, const SaveIndicator &) = default;
    };

    NoteStatusBar(NoteController &notes, EditorSession &session, Kind kind, QWidget *parent = nullptr);
    ~NoteStatusBar() override;

    static SaveIndicator indicator(NoteAutosaver::State state);
    // "1 word", else the count and " words"; empty while the count isn't known.
    static QString wordsText(std::optional<std::int64_t> count);
    void showSave(const SaveIndicator &indicator);
    const SaveIndicator &shownSave() const { return m_shown; }

    QLabel *saveLabel() const { return m_saveText; }
    QToolButton *relatedMenu() const { return m_related; }
    QToolButton *backlinksMenu() const { return m_backlinks; }
    // Null in a paper note's bar.
    TabularLabel *wordCount() const { return m_words; }

private:
    void refreshMenus();

    QPointer<NoteController> m_notes;
    QPointer<EditorSession> m_session;
    SaveIndicator m_shown;
    QLabel *m_saveSymbol;
    QLabel *m_saveText;
    QToolButton *m_related;
    QToolButton *m_backlinks;
    TabularLabel *m_words = nullptr;
    OutsideConnections m_outside;
};

} // namespace tovra
