/*
 * Turns edits into repainted code blocks. An edit marks paragraph starts as dirty and restarts the
 * countdown; when it fires, run has collect turn the marks into units, and next sends these to the
 * highlighter one at a time, each answer going through apply before the next is asked for. m_pass
 * ties the asynchronous steps together: schedule raises it, and next goes on only while the number
 * it was started with is current. The language list is fetched separately and only feeds the menu
 * and the display names.
 */
#include "TovraEditor/CodeHighlighting.h"
#include "TovraPlatform/Continuation.h"

#include "TovraEditor/EditorTextSystem.h"
#include "TovraEditor/TovraTextView.h"

#include "TovraHighlight/SyntaxHighlighter.h"
#include "TovraText/Projection.h"
#include "TovraText/SyntaxTheme.h"

#include <QtCore/QTimer>

namespace tovra {

namespace {

// Runs the countdown on a Qt single-shot timer, so it needs a running event loop to fire.
class CodeHighlightingEventLoopTimer final : public CodeHighlighting::PassTimer {
public:
    CodeHighlightingEventLoopTimer()
    {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
            if (m_fire)
                m_fire();
        });
    }
    void start(std::chrono::milliseconds delay, std::function<void()> fire) override
    {
        // The callback is replaced before the timer starts, and starting a running QTimer restarts
        // it, so only the latest callback can fire.
        m_fire = std::move(fire);
        m_timer.start(delay);
    }
    void cancel() override { m_timer.stop(); }

private:
    QTimer m_timer;
    std::function<void()> m_fire;
};

// The code a block holds: its lines joined by line feeds, one unit for one.
QString codeOfParagraph(const QString &string, TextRange content)
{
    QString code = string.mid(content.location, content.length);
    // Swapping one character for one keeps the highlighter's offsets valid in the storage: in a
    // block at 5 holding "a", a separator and "b", a token at 2 is painted at 7.
    code.replace(QChar(0x2028), u'\n');
    return code;
}

} // namespace

const QStringList &CodeHighlighting::commonLanguages()
{
    static const QStringList ids = {"c",    "cpp",        "fortran", "java", "javascript", "perl", "python", "rust",
                                    "go",   "swift",      "typescript", "bash", "sql",     "json", "xml",    "css",
                                    "kotlin", "ruby",     "php",     "csharp", "yaml",     "markdown"};
    return ids;
}

CodeHighlighting::CodeHighlighting(SyntaxHighlighter &highlighter, TovraTextView &view,
                                   std::unique_ptr<PassTimer> timer)
    : m_highlighter(highlighter)
    , m_view(view)
    , m_timer(timer ? std::move(timer) : std::make_unique<CodeHighlightingEventLoopTimer>())
{
    // m_dirtyAll starts as true, so this first pass covers the text already in the view without
    // any edit.
    schedule();
}

void CodeHighlighting::requestLanguages()
{
    if (m_languagesRequested)
        return;
    // Set before the answer arrives, so calls made in the meantime don't ask again.
    m_languagesRequested = true;
    whenFinished(&m_context, m_highlighter.languages(), [this](const QList<HighlightLanguage> &languages) {
        m_languages = languages;
    });
}

CodeHighlighting::~CodeHighlighting()
{
    // The pending callback captures this object, so it must not fire once destruction has begun.
    m_timer->cancel();
}

void CodeHighlighting::textChanged(TextRange range)
{
    const TextStorage &storage = m_view.textStorage();
    if (storage.length() == 0)
        return;
    const AttributedText &text = storage.text();
    range = range.clamped(text.length());
    for (const auto &p : Projection::paragraphs(text, range)) {
        // An empty paragraph, or one starting at the text's end, has no character from which to
        // read the block attribute.
        if (p.full().isEmpty() || p.content.location >= text.length())
            continue;
        if (Projection::blockAttribute(text, p.content.location)->kind().isCodeBlock())
            m_dirtyLocations.insert(p.content.location);
    }
    // Tests the whole set, not just this edit: typing in plain text while code still waits also
    // restarts the countdown.
    if (!m_dirtyLocations.empty())
        schedule();
}

void CodeHighlighting::schedule()
{
    // Raised at once rather than when the timer fires, so answers arriving during the countdown
    // already count as outdated.
    ++m_pass;
    m_timer->start(passDelay, [this] { run(); });
}

void CodeHighlighting::run()
{
    QList<Unit> units = collect();
    // Without code the pass ends here, before the language list or any highlighting is requested.
    if (units.isEmpty())
        return;
    requestLanguages();
    ++m_passes;
    next(m_pass, std::move(units), 0);
}

void CodeHighlighting::next(quint64 pass, QList<Unit> units, qsizetype index)
{
    if (pass != m_pass || index >= units.size())
        return;
    const Unit &unit = units[index];
    std::optional<QString> language = unit.language;
    // The block's own language wins. Otherwise the line count decides: two line feeds make 3
    // lines, so an earlier detection is reused; one makes 2, so no language is passed and
    // detection runs again.
    if (!language && unit.code.count(u'\n') + 1 >= linesToKeepDetection)
        language = unit.detected;
    whenFinished(&m_context, m_highlighter.highlight(unit.code, language),
        [this, pass, units = std::move(units), index](const HighlightResult &result) mutable {
            // Checked again because a new schedule may have come between the request and this
            // answer.
            if (pass != m_pass)
                return;
            const Unit &done = units[index];
            // Detection mode depends on the block's own language, not on the one sent, so a block
            // highlighted with a reused detection still counts as auto-detected.
            apply(result, done.code, done.location, !done.language.has_value());
            next(pass, std::move(units), index + 1);
        });
}

// Turns the dirty marks into units and clears them, so calling it uses the marks up. Each unit
// copies its code, which apply later compares with the text.
QList<CodeHighlighting::Unit> CodeHighlighting::collect()
{
    const AttributedText &text = m_view.textStorage().text();
    const QString &string = text.string();
    std::vector<Projection::Paragraph> taken;
    if (m_dirtyAll) {
        if (!string.isEmpty())
            taken = Projection::paragraphs(string, TextRange(0, string.size()));
    } else {
        // Deletions may have left a location past the end; such a mark is dropped. The others are
        // resolved to the paragraph that holds them now.
        for (qsizetype location : m_dirtyLocations)
            if (location < string.size())
                taken.push_back(Projection::paragraph(string, location));
    }
    m_dirtyAll = false;
    m_dirtyLocations.clear();
    QList<Unit> units;
    qsizetype last = -1;
    for (const auto &p : taken) {
        // Two marks can fall into one paragraph after a join: 10 and 14 may both resolve to the
        // start 10. The set is sorted, so such repeats are neighbours and comparing with the last
        // start is enough.
        if (p.full().isEmpty() || p.content.location >= string.size() || p.content.location == last)
            continue;
        last = p.content.location;
        const auto block = Projection::blockAttribute(text, p.content.location);
        if (!block->kind().isCodeBlock())
            continue;
        Unit unit;
        unit.location = p.content.location;
        unit.code = codeOfParagraph(string, p.content);
        unit.language = block->kind().codeLanguage();
        if (const AttributeValue *v = text.attribute(AttributeKey::DetectedLanguage, p.content.location); v && v->asString())
            unit.detected = *v->asString();
        units.append(std::move(unit));
    }
    return units;
}

void CodeHighlighting::apply(const HighlightResult &result, const QString &code, qsizetype location, bool autoDetect)
{
    TextStorage &storage = m_view.textStorage();
    const QString &string = storage.string();
    if (location >= string.size())
        return;
    const Projection::Paragraph p = Projection::paragraph(string, location);
    // Token offsets fit only the code that was sent. The paragraph must still start at this
    // location and hold the same code, otherwise colours would land on other characters.
    if (p.content.location != location || codeOfParagraph(string, p.content) != code)
        return;
    EditorTextSystem &system = m_view.textSystem();
    // The earlier value is put back at the end instead of false, so a caller that had already set
    // the flag keeps it.
    const bool was = system.applyingSyntax;
    system.applyingSyntax = true;
    storage.beginEditing();
    if (!p.content.isEmpty()) {
        // Old colours go first, since characters that no token covers any more would otherwise
        // keep theirs.
        storage.removeAttribute(AttributeKey::SyntaxColor, p.content);
        for (const HighlightToken &token : result.tokens) {
            // A token that doesn't fit is skipped whole, not cut: with 10 characters, one at 8 of
            // length 3 ends at 11 and is left out.
            if (token.location < 0 || token.length <= 0 || token.end() > p.content.length)
                continue;
            if (const auto name = SyntaxTheme::colorName(token.scope))
                storage.addAttribute(AttributeKey::SyntaxColor, AttributeValue(*name),
                                     TextRange(location + token.location, token.length));
        }
    }
    if (autoDetect) {
        // When no language is reported, an earlier detection stays in place.
        if (result.language)
            storage.addAttribute(AttributeKey::DetectedLanguage, AttributeValue(*result.language), p.full());
    } else {
        storage.removeAttribute(AttributeKey::DetectedLanguage, p.full());
    }
    storage.endEditing();
    system.applyingSyntax = was;
}

QString CodeHighlighting::displayName(const QString &id) const
{
    for (const HighlightLanguage &language : m_languages)
        if (language.id == id)
            return language.name;
    return id;
}

std::unique_ptr<QMenu> CodeHighlighting::languageMenu(const std::optional<QString> &current)
{
    // The list may arrive after this menu is built; the menu then shows ids as titles and has no
    // "All Languages" part.
    requestLanguages();
    auto menu = std::make_unique<QMenu>(QStringLiteral("Language"));
    const auto add = [&current](QMenu *into, const QString &title, const std::optional<QString> &id) {
        QAction *item = into->addAction(title);
        // "Auto-detect" carries no data, which tells it apart from "Plain Text" with its id. The
        // check mark compares optionals, so a block without a language checks "Auto-detect".
        if (id)
            item->setData(*id);
        item->setCheckable(true);
        item->setChecked(current == id);
        return item;
    };
    add(menu.get(), QStringLiteral("Auto-detect"), std::nullopt);
    add(menu.get(), QStringLiteral("Plain Text"), QStringLiteral("plaintext"));
    menu->addSeparator();
    for (const QString &id : commonLanguages())
        add(menu.get(), displayName(id), id);
    if (!m_languages.isEmpty()) {
        menu->addSeparator();
        // Parented to the menu, so the submenu is deleted with it. A common language can appear
        // here a second time, checked in both places.
        auto *all = new QMenu(QStringLiteral("All Languages"), menu.get());
        for (const HighlightLanguage &language : m_languages)
            add(all, language.name, language.id);
        menu->addMenu(all);
    }
    return menu;
}

} // namespace tovra
