/*
 * Translates a parsed note query into an SQL condition on a notes row with the alias `n`. compile
 * recurses through the query tree and leaves field terms to fieldCondition, which asks
 * QueryContext to turn notebook, stack and tag names into ids. Values are appended to `values` in
 * the order their placeholders appear in the text, so the two must be used together and new code
 * has to keep that order. "1" is a condition that holds for every note, "0" one that holds for
 * none.
 */
#include "TovraStore/QueryCompiler.h"

#include "TovraFoundation/JSONValue.h"
#include "TovraPlatform/Unicode.h"
#include "TovraStore/StoreWriter.h"

#include <QtCore/QHash>
#include <QtCore/QSet>

namespace tovra {

// Makes names comparable regardless of surrounding white space and of how an accent is encoded.
// Folding can leave text that is no longer composed, so it is composed once more afterwards.
QString QueryContext::nameKey(const QString &name)
{
    return Unicode::composed(Unicode::foldedKey(Unicode::composed(name.trimmed())));
}

// The tag itself followed by its descendants at any depth, each id once. With "acme" under
// "client" under "work", asking for "work" gives all three.
std::vector<QString> QueryContext::subtree(const QString &tagID, const std::vector<Tag> &tags)
{
    // Children are grouped by parent first, so the walk below needn't search the whole tag list at
    // each step.
    QHash<QString, std::vector<QString>> children;
    for (const Tag &t : tags)
        if (t.parentID)
            children[*t.parentID].push_back(t.id);
    std::vector<QString> out;
    QSet<QString> seen;
    std::vector<QString> stack{tagID};
    while (!stack.empty()) {
        const QString id = stack.back();
        stack.pop_back();
        if (seen.contains(id))
            continue; // a parent chain looping back ends here
        seen.insert(id);
        out.push_back(id);
        const auto it = children.constFind(id);
        if (it != children.cend())
            stack.insert(stack.end(), it->begin(), it->end());
    }
    return out;
}

// Names need not be unique: all notebooks whose key matches are returned.
std::vector<QString> QueryContext::notebookIDs(const QString &name) const
{
    const QString key = nameKey(name);
    std::vector<QString> out;
    for (const Notebook &nb : notebooks)
        if (nameKey(nb.name) == key)
            out.push_back(nb.id);
    return out;
}

// Goes in two steps, from the name to the matching stacks, then to the notebooks inside them. A
// stack without notebooks gives an empty list, just like an unknown name.
std::vector<QString> QueryContext::stackNotebookIDs(const QString &name) const
{
    const QString key = nameKey(name);
    QSet<QString> stackIDs;
    for (const Stack &s : stacks)
        if (nameKey(s.name) == key)
            stackIDs.insert(s.id);
    std::vector<QString> out;
    if (stackIDs.isEmpty())
        return out;
    for (const Notebook &nb : notebooks)
        if (nb.stackID && stackIDs.contains(*nb.stackID))
            out.push_back(nb.id);
    return out;
}

// Unlike notebooks, the first tag with a matching key decides, and its descendants come along, so
// a search for a parent tag also finds notes that carry just a child tag.
std::vector<QString> QueryContext::tagIDs(const QString &name) const
{
    const QString key = nameKey(name);
    for (const Tag &t : tags)
        if (nameKey(t.name) == key)
            return subtree(t.id, tags);
    return {};
}

namespace QueryCompiler {

namespace {

// Both placeholders take the same expression. It has to match as a whole in one of the two
// indexes; one word found in each is not enough.
const QString kTextMatch = QStringLiteral("(n.seq IN (SELECT rowid FROM notes_fts WHERE notes_fts MATCH ?)\n"
                                          "  OR n.seq IN (SELECT rowid FROM note_files_fts WHERE note_files_fts MATCH ?))");
const QString kNoTags = QStringLiteral("NOT EXISTS (SELECT 1 FROM note_tags nt WHERE nt.note_id = n.id)");
// json_each unfolds one bound JSON array into rows, so a list of any length needs a single
// placeholder.
const QString kIDList = QStringLiteral("(SELECT value FROM json_each(?))");

// "0" for an empty list; otherwise `prefix` + the json_each list + `suffix`, binding the ids.
QString idListCondition(const std::vector<QString> &ids, const QString &prefix, const QString &suffix,
                        SQLValues &values)
{
    // A name that matched nothing finds no notes. Returning before the binding keeps the values in
    // step with the placeholders.
    if (ids.empty())
        return QStringLiteral("0");
    values.emplace_back(StoreWriter::jsonArray(ids));
    return prefix + kIDList + suffix;
}

// A field value with a space in it is searched as a phrase, so its words have to stand together.
bool containsSpace(const QString &v)
{
    return v.contains(QLatin1Char(' '));
}

QString fieldCondition(NoteQuery::Field field, const QString &value, const QueryContext &context,
                       SQLValues &values, const QTimeZone &zone)
{
    using F = NoteQuery::Field;
    switch (field) {
    case F::Tag:
        return idListCondition(context.tagIDs(value),
                               QStringLiteral("EXISTS (SELECT 1 FROM note_tags nt WHERE nt.note_id = n.id AND nt.tag_id IN "),
                               QStringLiteral(")"), values);
    case F::Notebook:
        return idListCondition(context.notebookIDs(value), QStringLiteral("n.notebook_id IN "), QString(), values);
    case F::Stack:
        return idListCondition(context.stackNotebookIDs(value), QStringLiteral("n.notebook_id IN "), QString(), values);
    case F::Intitle: {
        const auto e = NoteQuery::ftsExpression(value, containsSpace(value), QStringLiteral("title"));
        // A value with nothing to search for puts no restriction on the notes.
        if (!e)
            return QStringLiteral("1");
        values.emplace_back(*e);
        return QStringLiteral("n.seq IN (SELECT rowid FROM notes_fts WHERE notes_fts MATCH ?)");
    }
    case F::Is: {
        const QString v = value.toLower();
        if (v == QLatin1String("pinned"))
            return QStringLiteral("n.is_pinned = 1");
        if (v == QLatin1String("tagged"))
            return QStringLiteral("EXISTS (SELECT 1 FROM note_tags nt WHERE nt.note_id = n.id)");
        if (v == QLatin1String("untagged"))
            return kNoTags;
        if (v == QLatin1String("paper"))
            return QStringLiteral("n.body_kind = 'paper'");
        if (v == QLatin1String("text"))
            return QStringLiteral("n.body_kind = 'text'");
        // An unknown word matches no note instead of being ignored.
        return QStringLiteral("0");
    }
    case F::Has: {
        const QString v = value.toLower();
        const char *kind = nullptr;
        if (v == QLatin1String("image") || v == QLatin1String("images"))
            kind = "image";
        else if (v == QLatin1String("pdf") || v == QLatin1String("pdfs"))
            kind = "pdf";
        else if (v == QLatin1String("file") || v == QLatin1String("files"))
            kind = "file";
        if (kind) {
            // The plural forms were reduced to one kind above, and that kind is bound like any
            // other value.
            values.emplace_back(kind);
            return QStringLiteral("EXISTS (SELECT 1 FROM note_resources r JOIN resources x ON x.id = r.resource_id\n"
                                  "  WHERE r.note_id = n.id AND x.kind = ?)");
        }
        // These words ask for a resource of any kind, so the join with its kind isn't needed.
        if (v == QLatin1String("attachment") || v == QLatin1String("attachments") || v == QLatin1String("resource")
            || v == QLatin1String("resources"))
            return QStringLiteral("EXISTS (SELECT 1 FROM note_resources r WHERE r.note_id = n.id)");
        if (v == QLatin1String("location"))
            return QStringLiteral("n.location IS NOT NULL");
        return QStringLiteral("0");
    }
    case F::Created:
    case F::Updated: {
        const auto day = NoteQuery::day(value, zone);
        if (!day)
            return QStringLiteral("0");
        // The day is turned into its starting instant in the given time zone, then bound as stamp
        // text. `before` selects notes earlier than that instant; otherwise notes from that
        // instant on match.
        values.emplace_back(StoreWriter::stamp(day->start).text);
        return QLatin1String(field == F::Created ? "n.created_at" : "n.updated_at")
            + QLatin1String(day->before ? " < ?" : " >= ?");
    }
    case F::Near: {
        const auto e = NoteQuery::ftsExpression(value, containsSpace(value), QStringLiteral("tags"));
        // Without a searchable value the term still asks for a location; with one, the note's tags
        // have to match as well.
        if (!e)
            return QStringLiteral("n.location IS NOT NULL");
        values.emplace_back(*e);
        return QStringLiteral("(n.location IS NOT NULL AND n.seq IN (SELECT rowid FROM notes_fts WHERE notes_fts MATCH ?))");
    }
    }
    return QStringLiteral("0");
}

} // namespace

QString compile(const NoteQuery &query, const QueryContext &context, SQLValues &values, const QTimeZone &zone)
{
    using K = NoteQuery::Kind;
    switch (query.kind()) {
    case K::Text: {
        const auto e = NoteQuery::ftsExpression(query.value(), query.isPhrase());
        if (!e)
            return QStringLiteral("1");
        // Bound twice, once for each placeholder in kTextMatch.
        values.emplace_back(*e);
        values.emplace_back(*e);
        return kTextMatch;
    }
    case K::Not: {
        const NoteQuery &child = query.children().front();
        // Unsearchable text compiles to "1", and negating that would exclude every note. The term
        // is dropped instead, as it is without the negation.
        if (child.kind() == K::Text && !NoteQuery::isSearchable(child.value()))
            return QStringLiteral("1");
        return QStringLiteral("NOT (") + compile(child, context, values, zone) + QLatin1Char(')');
    }
    case K::And:
    case K::Or: {
        QStringList parts;
        for (const NoteQuery &child : query.children())
            parts.append(compile(child, context, values, zone));
        // The parentheses keep the grouping when conditions are nested, because AND binds tighter
        // than OR in SQL: without them, "a AND (b OR c)" would be read as "(a AND b) OR c".
        // Children are compiled from left to right, which keeps their values in placeholder order.
        return QLatin1Char('(') + parts.join(QLatin1String(query.kind() == K::And ? " AND " : " OR ")) + QLatin1Char(')');
    }
    case K::Field:
        return fieldCondition(query.fieldKind(), query.value(), context, values, zone);
    }
    return QStringLiteral("0");
}

} // namespace QueryCompiler

} // namespace tovra
