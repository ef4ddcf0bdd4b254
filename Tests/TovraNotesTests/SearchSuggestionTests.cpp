#include "TovraNotes/Views/List/SearchSuggestions.h"

#include <gtest/gtest.h>

#include <QtCore/QStringList>

using namespace tovra;

namespace {

// A small library: seven tags (one past the limit of six), notebooks past the limit of four,
// five stacks, two saved searches, and the rows of a finished search.
struct Library {
    std::vector<Tag> tags;
    std::vector<Notebook> notebooks;
    std::vector<Stack> stacks;
    std::vector<SavedSearch> saved;
    std::vector<NoteItemPtr> results;

    Library()
    {
        for (const QString &name : {QStringLiteral("work"), QStringLiteral("Weekend"), QStringLiteral("wool \"socks\""),
                                   QStringLiteral("back\\slash"), QStringLiteral("\u00E9cole"),
                                   QStringLiteral("travel"), QStringLiteral("tea")})
            tags.push_back(Tag{QStringLiteral("t-") + name, name});
        for (const QString &name : {QStringLiteral("Work notes"), QStringLiteral("Journal"), QStringLiteral("wiki"),
                                   QStringLiteral("Ideas"), QStringLiteral("Wx"), QStringLiteral("W6"),
                                   QStringLiteral("Wz")})
            notebooks.push_back(Notebook{QStringLiteral("n-") + name, name});
        for (const QString &name : {QStringLiteral("Archive"), QStringLiteral("Active"), QStringLiteral("Books"),
                                   QStringLiteral("Cards"), QStringLiteral("Drafts")})
            stacks.push_back(Stack{QStringLiteral("s-") + name, name});
        saved.push_back(SavedSearch{QStringLiteral("ss1"), QStringLiteral("Weekly review"),
                                    QStringLiteral("tag:\"work\"  is:pinned")});
        saved.push_back(SavedSearch{QStringLiteral("ss2"), QStringLiteral("Caf\u00E9 list"), QStringLiteral("caf\u00E9")});
        int n = 0;
        for (const QString &title : {QStringLiteral("Workshop plan"), QString(), QStringLiteral("R\u00E9sum\u00E9 draft"),
                                    QStringLiteral("work log"), QStringLiteral("Homework"), QStringLiteral("Rework"),
                                    QStringLiteral("Network")}) {
            NoteSummary summary;
            summary.id = QStringLiteral("note%1").arg(n++);
            summary.title = title;
            results.push_back(std::make_shared<NoteItem>(summary));
        }
    }

    std::vector<SuggestionSection> offer(const QString &text, bool withResults = true) const
    {
        return suggestions({text, withResults ? std::span<const NoteItemPtr>(results) : std::span<const NoteItemPtr>(),
                            tags, notebooks, stacks, saved});
    }
};

// "Tags: work, Weekend | Notebooks: Wx" — every section with its labels.
QString labels(const std::vector<SuggestionSection> &sections)
{
    QStringList out;
    for (const SuggestionSection &section : sections) {
        QStringList entries;
        for (const Suggestion &entry : section.entries)
            entries << entry.label;
        out << section.title + QStringLiteral(": ") + entries.join(QStringLiteral(", "));
    }
    return out.join(QStringLiteral(" | "));
}

} // namespace

TEST(SearchSuggestions, SectionsForEachKindOfText)
{
    const Library library;
    struct Case {
        QString text;
        QString expected;
    };
    const Case cases[] = {
        {QString(), QString()},
        {QStringLiteral("   "), QString()},
        // One letter: no notes; tags and notebooks beginning with it in any case; saved searches holding it.
        {QStringLiteral("w"), QStringLiteral("Tags: work, Weekend, wool \"socks\" | Notebooks: Work notes, wiki, Wx, W6"
                                             " | Saved Searches: Weekly review")},
        {QStringLiteral("a"), QStringLiteral("Saved Searches: Caf\u00E9 list")},
        // The key alone offers the first of its kind and nothing else, in any letter case.
        {QStringLiteral("tag:"), QStringLiteral("Tags: work, Weekend, wool \"socks\", back\\slash, \u00E9cole, travel")},
        {QStringLiteral("TAG:w"), QStringLiteral("Tags: work, Weekend, wool \"socks\"")},
        {QStringLiteral("stack:"), QStringLiteral("Stacks: Archive, Active, Books, Cards")},
        {QStringLiteral("Stack:a"), QStringLiteral("Stacks: Archive, Active")},
        {QStringLiteral("notebook:w"), QStringLiteral("Notebooks: Work notes, wiki, Wx, W6")},
        {QStringLiteral("notebook:zz"), QString()},
        // A trailing space: no names, but notes (case ignored, the untitled row never) up to four.
        {QStringLiteral("work "), QStringLiteral("Notes: Workshop plan, work log, Homework, Rework")},
        {QStringLiteral("untitled"), QString()},
        // Diacritics are ignored for notes and saved searches, not for names.
        {QStringLiteral("resume"), QStringLiteral("Notes: R\u00E9sum\u00E9 draft")},
        {QStringLiteral("CAFE"), QStringLiteral("Saved Searches: Caf\u00E9 list")},
        {QStringLiteral("ecole"), QString()},
        {QStringLiteral("\u00C9CO"), QStringLiteral("Tags: \u00E9cole")},
        // Any colon keeps notes out; the last word still completes names.
        {QStringLiteral("is:pinned wo"), QStringLiteral("Tags: work, wool \"socks\" | Notebooks: Work notes")},
        // An opening quote after the key is trimmed; a space inside starts a new word.
        {QStringLiteral("tag:\"wo"), QStringLiteral("Tags: work, wool \"socks\"")},
        {QStringLiteral("tag:\"my wo"), QStringLiteral("Tags: work, wool \"socks\" | Notebooks: Work notes")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(labels(library.offer(c.text)), c.expected) << c.text.toStdString();
    // Without results there are no note entries.
    EXPECT_EQ(labels(library.offer(QStringLiteral("work "), false)), QString());
}

TEST(SearchSuggestions, ChoosingCompletesTheWholeText)
{
    const Library library;
    struct Case {
        QString text;
        QString label;
        QString completion;
    };
    const Case cases[] = {
        // A name keeps the terms before the word and ends with a space.
        {QStringLiteral("is:pinned wo"), QStringLiteral("work"), QStringLiteral("is:pinned tag:\"work\" ")},
        {QStringLiteral("a  wo"), QStringLiteral("Work notes"), QStringLiteral("a  notebook:\"Work notes\" ")},
        {QStringLiteral("stack:ar"), QStringLiteral("Archive"), QStringLiteral("stack:\"Archive\" ")},
        // Quotes and backslashes in names complete escaped.
        {QStringLiteral("w"), QStringLiteral("wool \"socks\""), QStringLiteral("tag:\"wool \\\"socks\\\"\" ")},
        {QStringLiteral("ba"), QStringLiteral("back\\slash"), QStringLiteral("tag:\"back\\\\slash\" ")},
        // A note replaces everything with its quoted title; a saved search with its query as stored.
        {QStringLiteral("  shop "), QStringLiteral("Workshop plan"), QStringLiteral("\"Workshop plan\"")},
        {QStringLiteral("week"), QStringLiteral("Weekly review"), QStringLiteral("tag:\"work\"  is:pinned")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        std::optional<Suggestion> found;
        for (const SuggestionSection &section : library.offer(c.text))
            for (const Suggestion &entry : section.entries)
                if (entry.label == c.label)
                    found = entry;
        ASSERT_TRUE(found);
        EXPECT_EQ(found->completion, c.completion);
    }
}
