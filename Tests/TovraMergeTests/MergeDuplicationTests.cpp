// A merge never writes a paragraph twice. Random edit scripts (insert, delete, edit, move,
// split, join) run on both sides of random bases; every paragraph starts with a tag word
// that says which paragraph it is, so duplicates and lost edits can be told apart from
// paragraphs that merely look alike. A failing seed prints its replay; set
// TOVRA_MERGE_SEED to run that seed alone, TOVRA_MERGE_LAST_SEED to run more seeds.
#include "TovraCore/DocumentSchema.h"
#include "TovraMerge/NoteMerge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace tovra {
namespace {

using Array = JSONValue::Array;
using Object = JSONValue::Object;

// One paragraph of a generated document: its tag (empty for the second half of a split)
// and its words.
struct Paragraph {
    QString tag;
    QStringList words;
    QString text() const { return tag.isEmpty() ? words.join(QLatin1Char(' ')) : (QStringList{tag} + words).join(QLatin1Char(' ')); }
    friend bool operator==(const Paragraph &, const Paragraph &) = default;
};
using Document = std::vector<Paragraph>;

class Script {
public:
    explicit Script(unsigned seed) : m_rng(seed) {}

    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_rng); }

    QString word()
    {
        static const char *syllables[] = {"ka", "lo", "mi", "ne", "ru", "ta", "vo", "zi", "pe", "so", "du", "fa"};
        QString w;
        for (int k = 1 + below(3); k > 0; --k)
            w += QLatin1String(syllables[below(12)]);
        return w;
    }

    Paragraph paragraph()
    {
        Paragraph p{QStringLiteral("T%1:").arg(++m_serial), {}};
        for (int k = 4 + below(10); k > 0; --k)
            p.words << word();
        return p;
    }

    Document document(int size)
    {
        Document out;
        for (int k = 0; k < size; ++k)
            out.push_back(paragraph());
        return out;
    }

    // Applies 1 to `most` random edits and describes them. Tags of paragraphs split or
    // joined go into `reshaped`. A side never both moves and splits or joins one paragraph:
    // the halves of a split moved apart have no one place for the other side's edit.
    QString edit(Document &doc, int most, QSet<QString> &reshaped, bool splitsAndJoins)
    {
        QStringList done;
        QSet<QString> moved, reshapedHere;
        for (int k = 1 + below(most); k > 0; --k) {
            if (doc.size() < 2) {
                doc.push_back(paragraph());
                done << QStringLiteral("append");
                continue;
            }
            const int at = below(int(doc.size()));
            Paragraph &p = doc[std::size_t(at)];
            switch (below(splitsAndJoins ? 6 : 4)) {
            case 0:
                doc.insert(doc.begin() + below(int(doc.size()) + 1), paragraph());
                done << QStringLiteral("insert");
                break;
            case 1:
                done << QStringLiteral("delete %1").arg(p.text());
                doc.erase(doc.begin() + at);
                break;
            case 2: {
                // A word replaced, inserted or removed: still recognisably the same paragraph.
                done << QStringLiteral("edit %1").arg(p.tag);
                const int w = below(int(p.words.size()));
                switch (below(3)) {
                case 0: p.words[w] = word(); break;
                case 1: p.words.insert(w, word()); break;
                default:
                    if (p.words.size() > 3)
                        p.words.removeAt(w);
                    else
                        p.words << word();
                }
                break;
            }
            case 3: {
                if (reshapedHere.contains(p.tag))
                    break;
                moved << p.tag;
                done << QStringLiteral("move %1").arg(p.tag);
                const Paragraph moved = p;
                doc.erase(doc.begin() + at);
                doc.insert(doc.begin() + below(int(doc.size()) + 1), moved);
                break;
            }
            case 4: {
                if (p.words.size() < 4 || moved.contains(p.tag))
                    break;
                done << QStringLiteral("split %1").arg(p.tag);
                reshaped << p.tag;
                reshapedHere << p.tag;
                const int cut = 1 + below(int(p.words.size()) - 2);
                Paragraph second{QString(), p.words.mid(cut)};
                p.words = p.words.mid(0, cut);
                doc.insert(doc.begin() + at + 1, second);
                break;
            }
            default:
                if (at + 1 >= int(doc.size()) || moved.contains(p.tag) || moved.contains(doc[std::size_t(at + 1)].tag))
                    break;
                done << QStringLiteral("join %1").arg(p.tag);
                Paragraph &next = doc[std::size_t(at + 1)];
                reshaped << p.tag << next.tag;
                reshapedHere << p.tag << next.tag;
                p.words << (next.tag.isEmpty() ? QStringList() : QStringList{next.tag}) + next.words;
                doc.erase(doc.begin() + at + 1);
            }
        }
        return done.join(QStringLiteral(", "));
    }

private:
    std::mt19937 m_rng;
    int m_serial = 0;
};

JSONValue stored(const Document &doc)
{
    Array content;
    for (const Paragraph &p : doc) {
        const Object text{{QStringLiteral("type"), JSONValue("text")}, {QStringLiteral("text"), JSONValue(p.text())}};
        content.push_back(JSONValue(Object{{QStringLiteral("type"), JSONValue("paragraph")},
                                           {QStringLiteral("content"), JSONValue(Array{JSONValue(text)})}}));
    }
    const JSONValue raw(Object{{QStringLiteral("type"), JSONValue("doc")}, {QStringLiteral("content"), JSONValue(content)}});
    auto validated = DocumentSchema::validate(raw, [] { return QStringLiteral("unused"); });
    return validated.isValid() ? validated.document().json() : raw;
}

QStringList paragraphTexts(const JSONValue &document)
{
    QStringList out;
    const JSONValue *content = document.find(QStringLiteral("content"));
    for (const JSONValue &block : content && content->arrayValue() ? *content->arrayValue() : Array{}) {
        QString text;
        if (const JSONValue *runs = block.find(QStringLiteral("content")))
            for (const JSONValue &run : runs->arrayValue() ? *runs->arrayValue() : Array{})
                if (const JSONValue *t = run.find(QStringLiteral("text")))
                    text += t->stringValue().value_or(QString());
        out << text;
    }
    return out;
}

QString tagOf(const QString &text)
{
    const QString first = text.section(QLatin1Char(' '), 0, 0);
    return first.startsWith(QLatin1Char('T')) && first.endsWith(QLatin1Char(':')) ? first : QString();
}

// What is wrong with the merge of one seed's sides, or nothing.
// An edit must survive only where neither side split or joined the paragraph: a join
// also deletes its second paragraph, which the other side may have changed.
QStringList faults(const Document &base, const Document &ours, const Document &theirs, const QSet<QString> &reshaped)
{
    QStringList found;
    const auto merged = NoteMerge::mergeDocuments(stored(base), stored(ours), stored(theirs));
    if (!merged) {
        // Fine only where each side deleted all the other kept: an empty note isn't stored.
        bool empty = true;
        for (const Paragraph &o : ours)
            for (const Paragraph &t : theirs)
                empty = empty && !(o.tag == t.tag && !o.tag.isEmpty());
        for (const Document *side : {&ours, &theirs})
            for (const Paragraph &p : *side)
                empty = empty && std::find(base.begin(), base.end(), p) != base.end();
        return empty ? QStringList() : QStringList{QStringLiteral("no merge")};
    }
    const QStringList result = paragraphTexts(merged->value);
    if (qEnvironmentVariableIsSet("TOVRA_MERGE_SEED"))
        std::printf("merged:\n  %s\n", qPrintable(result.join(QStringLiteral("\n  "))));
    QHash<QString, int> tags;
    for (const QString &text : result)
        if (const QString tag = tagOf(text); !tag.isEmpty() && ++tags[tag] == 2)
            found << QStringLiteral("twice: %1").arg(tag);
    auto textOf = [](const Document &doc, const QString &tag) -> std::optional<QString> {
        for (const Paragraph &p : doc)
            if (p.tag == tag)
                return p.text();
        return std::nullopt;
    };
    for (const Paragraph &p : base) {
        const auto o = textOf(ours, p.tag), t = textOf(theirs, p.tag);
        if (o == p.text() && t == p.text() && result.count(p.text()) != 1)
            found << QStringLiteral("untouched paragraph not there once: %1").arg(p.tag);
        for (const auto &[mine, other, side] : {std::tuple{o, t, "ours"}, std::tuple{t, o, "theirs"}})
            if (!reshaped.contains(p.tag) && mine && *mine != p.text() && other == p.text() && !result.contains(*mine))
                found << QStringLiteral("%1 edit lost: %2").arg(QLatin1String(side), *mine);
    }
    for (const Document *side : {&ours, &theirs}) {
        const auto same = NoteMerge::mergeDocuments(stored(base), stored(*side), stored(*side));
        if (!same || same->value != stored(*side))
            found << QStringLiteral("identical sides don't give that side");
    }
    return found;
}

QString listed(const Document &doc)
{
    QStringList out;
    for (const Paragraph &p : doc)
        out << QStringLiteral("  ") + p.text();
    return out.join(QLatin1Char('\n'));
}

TEST(MergeDuplication, RandomEditScriptsNeverDuplicateOrLoseAParagraph)
{
    unsigned first = 1, last = 3000;
    if (const QByteArray only = qgetenv("TOVRA_MERGE_SEED"); !only.isEmpty())
        first = last = only.toUInt();
    else if (const QByteArray wider = qgetenv("TOVRA_MERGE_LAST_SEED"); !wider.isEmpty())
        last = wider.toUInt();
    int failing = 0;
    for (unsigned seed = first; seed <= last; ++seed) {
        Script script(seed);
        const Document base = script.document(1 + script.below(12));
        Document ours = base, theirs = base;
        QSet<QString> reshaped;
        // One side may split and join; split on one side and joined on the other, a
        // paragraph has no one merged form.
        const bool oursReshapes = script.below(2) == 0;
        const QString oursScript = script.edit(ours, 4, reshaped, oursReshapes);
        const QString theirsScript = script.edit(theirs, 4, reshaped, !oursReshapes);
        if (first == last && qEnvironmentVariableIsSet("TOVRA_MERGE_SEED"))
            std::printf("base:\n%s\nours:\n%s\ntheirs:\n%s\n", qPrintable(listed(base)), qPrintable(listed(ours)),
                        qPrintable(listed(theirs)));
        const QStringList found = faults(base, ours, theirs, reshaped);
        if (found.isEmpty())
            continue;
        // The first few in full; the rest by seed.
        if (++failing <= 5)
            ADD_FAILURE() << "seed " << seed << ": " << found.join(QStringLiteral("; ")).toStdString()
                          << "\nreplay: TOVRA_MERGE_SEED=" << seed
                          << " TovraMergeTests --gtest_filter=MergeDuplication.*\nbase:\n" << listed(base).toStdString()
                          << "\nours (" << oursScript.toStdString() << "):\n" << listed(ours).toStdString()
                          << "\ntheirs (" << theirsScript.toStdString() << "):\n" << listed(theirs).toStdString();
        else
            ADD_FAILURE() << "seed " << seed << ": " << found.join(QStringLiteral("; ")).toStdString();
    }
}

} // namespace
} // namespace tovra
