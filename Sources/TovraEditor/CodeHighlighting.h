// Colours the code blocks of one editor. Restyling reports the edited ranges; code paragraphs in
// them are marked dirty, and 60 ms after the last edit their code goes to the highlighter. The
// answer is painted as syntax colour names (`tovra.syntaxColor`) under the text system's
// `applyingSyntax`, so restyling keeps it and no undo step is made. A block without its own
// language remembers the detected one (`tovra.detectedLanguage`), which its label shows and
// longer blocks reuse. Results for text that changed meanwhile are dropped. Main thread only.
#pragma once

#include "TovraEditor/EditorLayoutHooks.h"

#include "TovraHighlight/HighlightTypes.h"

#include <QtCore/QObject>

#include <chrono>
#include <functional>
#include <set>

namespace tovra {

class EditorTextSystem;
class SyntaxHighlighter;
class TovraTextView;

class CodeHighlighting final : public CodeHighlightingHook {
public:
    // The wait before a pass; tests give a timer they move by hand.
    class PassTimer {
    public:
        virtual ~PassTimer() = default;
        // Replaces any running countdown.
        virtual void start(std::chrono::milliseconds delay, std::function<void()> fire) = 0;
        virtual void cancel() = 0;
    };
    static constexpr std::chrono::milliseconds passDelay{60};
    // Blocks of this many lines keep the language detected once.
    static constexpr int linesToKeepDetection = 3;
    // The common languages at the top of the menu.
    static const QStringList &commonLanguages();

    // Neither the highlighter nor the view is owned; both must outlive this object.
    CodeHighlighting(SyntaxHighlighter &highlighter, TovraTextView &view, std::unique_ptr<PassTimer> timer = nullptr);
    ~CodeHighlighting() override;

    void textChanged(TextRange range) override;
    std::unique_ptr<QMenu> languageMenu(const std::optional<QString> &current) override;
    // A language's display name; the id itself until the language list has arrived.
    QString displayName(const QString &id) const;
    const QList<HighlightLanguage> &languages() const { return m_languages; }

    // How many passes have started, for tests.
    int passCount() const { return m_passes; }

private:
    struct Unit {
        qsizetype location = 0;
        QString code;
        std::optional<QString> language;
        std::optional<QString> detected;
    };

    // Asked for once, with the first code to highlight or the first menu: a note without code
    // never wakes the engine.
    void requestLanguages();
    void schedule();
    void run();
    void next(quint64 pass, QList<Unit> units, qsizetype index);
    QList<Unit> collect();
    void apply(const HighlightResult &result, const QString &code, qsizetype location, bool autoDetect);

    SyntaxHighlighter &m_highlighter;
    TovraTextView &m_view;
    std::unique_ptr<PassTimer> m_timer;
    bool m_dirtyAll = true;
    std::set<qsizetype> m_dirtyLocations;
    QList<HighlightLanguage> m_languages;
    bool m_languagesRequested = false;
    // A new schedule ends the pass in flight: its remaining answers are dropped.
    quint64 m_pass = 0;
    int m_passes = 0;
    // Continuations run only while it lives.
    QObject m_context;
};

} // namespace tovra
