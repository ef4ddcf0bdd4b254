/*
 * Splits the search text at its last space, matches names against it and returns one section for
 * each kind with a hit. Tags, notebooks and stacks are matched by the lower-cased start of the
 * last word, and their completions keep the words before it. Note titles and saved searches are
 * matched by the whole trimmed text, found anywhere with case and diacritics folded, and their
 * completions replace everything typed.
 */
#include "TovraNotes/Views/List/SearchSuggestions.h"

#include "TovraCore/NoteQuery.h"
#include "TovraPlatform/Unicode.h"

#include <QtCore/QStringList>

namespace tovra {
namespace {

// Spaces and tabs only: a line break at either end stays part of the text.
QString trimmedBlanks(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && blank(text.at(start)))
        ++start;
    while (end > start && blank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

// Strips whole runs of quotes at each end, so the half-typed value "Wo, with only its opening
// quote, still matches Work.
QString withoutOuterQuotes(QString value)
{
    while (value.startsWith(u'"'))
        value.remove(0, 1);
    while (value.endsWith(u'"'))
        value.chop(1);
    return value;
}

// Letter case and diacritics ignored, no locale.
QString folded(const QString &text)
{
    return Unicode::diacriticsFolded(Unicode::caseFolded(text));
}

// The text taken apart: head is all before the last word with its joining space, key is set only
// for tag, notebook or stack, and value is what names are compared with.
struct Word {
    QString head;
    std::optional<QString> key;
    QString value;
};

Word currentWord(const QString &text)
{
    // Empty parts are kept so that double spaces survive in head, and so that text ending in a
    // space has an empty last word. "plan tag:Wo" gives head "plan ", key tag and value "Wo".
    QStringList segments = text.split(u' ', Qt::KeepEmptyParts);
    const QString current = segments.takeLast();
    Word word;
    word.head = segments.join(u' ');
    if (!word.head.isEmpty())
        word.head += u' ';
    // Only the key is compared in lower case, so "TAG:Wo" counts as tag; the value is cut from the
    // text as typed.
    const QString lower = current.toLower();
    for (const QString &key : {QStringLiteral("tag"), QStringLiteral("notebook"), QStringLiteral("stack")}) {
        if (lower.startsWith(key + u':')) {
            word.key = key;
            word.value = withoutOuterQuotes(current.mid(key.size() + 1));
            return word;
        }
    }
    word.value = current;
    return word;
}

// Keeps the order of the candidates and stops looking once limit entries are found, so the first
// matches win, not the best.
template <typename T, typename Test, typename Make>
std::vector<Suggestion> firstMatching(std::span<const T> candidates, std::size_t limit, Test test, Make make)
{
    std::vector<Suggestion> out;
    for (const T &candidate : candidates) {
        if (out.size() == limit)
            break;
        if (test(candidate))
            out.push_back(make(candidate));
    }
    return out;
}

} // namespace

std::vector<SuggestionSection> suggestions(const SuggestionSources &sources)
{
    const Word word = currentWord(sources.searchText);
    const QString trimmed = trimmedBlanks(sources.searchText);
    const QString foldedText = folded(trimmed);
    const QString prefix = word.value.toLower();
    const auto beginsWith = [&](const QString &name) { return name.toLower().startsWith(prefix); };
    // For head "plan " and the tag Work this gives "plan tag:", the quoted name and a space. That
    // space ends the term, so the next word typed starts fresh.
    const auto term = [&](const char *key, const QString &name) {
        return word.head + QLatin1String(key) + u':' + NoteQuery::quoted(name) + u' ';
    };
    // A bare "tag:" counts as named: its empty prefix fits every tag, so the first six are
    // offered. An empty last word without a key offers no tags or notebooks.
    const bool named = word.key || !word.value.isEmpty();

    std::vector<SuggestionSection> sections;
    const auto add = [&](const char *title, std::vector<Suggestion> entries) {
        if (!entries.empty())
            sections.push_back({QString::fromLatin1(title), std::move(entries)});
    };
    // Length is counted in graphemes, so one emoji made of several code units is still one
    // character. A colon anywhere in the text turns note titles off.
    if (!word.key && Unicode::graphemeCount(trimmed) >= 2 && !trimmed.contains(u':')) {
        add("Notes", firstMatching(sources.searchItems, 4,
                                   [&](const NoteItemPtr &item) {
                                       // Untitled notes are left out, as the completion is the
                                       // quoted title and would search for nothing.
                                       return !item->title().isEmpty() && folded(item->title()).contains(foldedText);
                                   },
                                   [](const NoteItemPtr &item) {
                                       return Suggestion{item->displayTitle(), QStringLiteral("doc.text"),
                                                         NoteQuery::quoted(item->title())};
                                   }));
    }
    if ((!word.key || *word.key == u"tag") && named) {
        add("Tags", firstMatching(sources.tags, 6, [&](const Tag &tag) { return beginsWith(tag.name); },
                                  [&](const Tag &tag) {
                                      return Suggestion{tag.name, QStringLiteral("tag"), term("tag", tag.name)};
                                  }));
    }
    if ((!word.key || *word.key == u"notebook") && named) {
        add("Notebooks", firstMatching(sources.notebooks, 4,
                                       [&](const Notebook &notebook) { return beginsWith(notebook.name); },
                                       [&](const Notebook &notebook) {
                                           return Suggestion{notebook.name, QStringLiteral("book.closed"),
                                                             term("notebook", notebook.name)};
                                       }));
    }
    // Stacks are offered only after "stack:"; a plain word never brings them up.
    if (word.key == u"stack") {
        add("Stacks", firstMatching(sources.stacks, 4, [&](const Stack &stack) { return beginsWith(stack.name); },
                                    [&](const Stack &stack) {
                                        return Suggestion{stack.name, QStringLiteral("books.vertical"),
                                                          term("stack", stack.name)};
                                    }));
    }
    if (!word.key && !trimmed.isEmpty()) {
        add("Saved Searches", firstMatching(sources.savedSearches, 4,
                                            [&](const SavedSearch &search) {
                                                return folded(search.name).contains(foldedText);
                                            },
                                            [](const SavedSearch &search) {
                                                return Suggestion{search.name, QStringLiteral("magnifyingglass"),
                                                                  search.query};
                                            }));
    }
    return sections;
}

} // namespace tovra
