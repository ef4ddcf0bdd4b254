/*
 * Converts task filters to JSON and back. Reading is strict for a due window, which throws on a
 * bad shape, and lenient for the filters around it, which catch that error and go on without the
 * window. The due kinds are tied to their key names by position in one table, used in both
 * directions.
 */
#include "TovraTasks/TaskFilters.h"

namespace tovra {

namespace {

// In the order of Due::Kind, whose values index this table when writing and are cast back from the
// position when reading. A new kind needs its name at the same place and a higher loop bound in
// Due::fromJSON.
const char *const kDueNames[] = {"overdue", "today", "tomorrow", "next7Days", "noDate", "range"};

bool readBool(const JSONValue &object, const char *key)
{
    const JSONValue *v = object.find(QString::fromLatin1(key));
    // A missing key and a value that isn't a boolean both read as false.
    return v && v->boolValue().value_or(false);
}

} // namespace

JSONValue TaskFilters::Due::json() const
{
    JSONValue::Object payload;
    // The other kinds keep an empty object as payload, which fromJSON requires in turn.
    if (kind == Kind::range) {
        payload[QStringLiteral("from")] = from.json();
        payload[QStringLiteral("through")] = through.json();
    }
    JSONValue::Object o;
    o[QString::fromLatin1(kDueNames[int(kind)])] = JSONValue(std::move(payload));
    return JSONValue(std::move(o));
}

TaskFilters::Due TaskFilters::Due::fromJSON(const JSONValue &value)
{
    const JSONValue::Object *object = value.objectValue();
    if (!object)
        throw TaskCodingError(TaskCodingError::Kind::typeMismatch, "Expected an object");
    std::optional<Kind> found;
    const JSONValue *payload = nullptr;
    int count = 0;
    // Looks up the known names only, so unknown keys aren't counted: {"today":{},"x":1} reads as
    // today, while {"today":{},"tomorrow":{}} counts two and is refused.
    for (int k = 0; k < 6; ++k) {
        if (const JSONValue *v = value.find(QString::fromLatin1(kDueNames[k]))) {
            ++count;
            found = Kind(k);
            payload = v;
        }
    }
    // Past this check, found and payload are both set, which the code below relies on when it
    // dereferences them.
    if (count != 1)
        throw TaskCodingError(TaskCodingError::Kind::typeMismatch,
                              "Invalid number of keys found, expected one.");
    if (!payload->isObject())
        throw TaskCodingError(TaskCodingError::Kind::typeMismatch, "Expected an object");
    if (*found != Kind::range)
        return of(*found);
    const JSONValue *from = payload->find(QStringLiteral("from"));
    const JSONValue *through = payload->find(QStringLiteral("through"));
    // Only the presence of the bounds is checked here, not their order.
    if (!from || !through)
        throw TaskCodingError(TaskCodingError::Kind::dataCorrupted, "Missing range bound");
    return range(LocalDate::decode(*from), LocalDate::decode(*through));
}

JSONValue TaskFilters::json() const
{
    JSONValue::Object o;
    o[QStringLiteral("recurring")] = JSONValue(recurring);
    o[QStringLiteral("flagged")] = JSONValue(flagged);
    o[QStringLiteral("completedOnly")] = JSONValue(m_completedOnly);
    o[QStringLiteral("includeCompleted")] = JSONValue(m_includeCompleted);
    // The key is left out when there is no due filter, and its absence reads back as none.
    if (due)
        o[QStringLiteral("due")] = due->json();
    JSONValue::Array list;
    // The set iterates in enum order, so the same selection gives the same list however it was
    // made.
    for (Priority p : priorities)
        list.emplace_back(rawValue(p));
    o[QStringLiteral("priorities")] = JSONValue(std::move(list));
    return JSONValue(std::move(o));
}

TaskFilters TaskFilters::fromJSON(const JSONValue &value)
{
    if (!value.isObject())
        throw TaskCodingError(TaskCodingError::Kind::typeMismatch, "Expected an object");
    TaskFilters f;
    f.recurring = readBool(value, "recurring");
    f.flagged = readBool(value, "flagged");
    f.m_includeCompleted = readBool(value, "includeCompleted");
    f.m_completedOnly = readBool(value, "completedOnly");
    // The flags were assigned directly, past the setters, so their rule is restored here:
    // completedOnly true with includeCompleted false comes back with both true.
    if (f.m_completedOnly)
        f.m_includeCompleted = true;
    if (const JSONValue *d = value.find(QStringLiteral("due"))) {
        // Only TaskCodingError is absorbed; any other exception leaves fromJSON.
        try {
            f.due = Due::fromJSON(*d);
        } catch (const TaskCodingError &) {
            f.due.reset(); // an unreadable due filter only drops itself
        }
    }
    if (const JSONValue *p = value.find(QStringLiteral("priorities"))) {
        if (const JSONValue::Array *list = p->arrayValue()) {
            std::set<Priority> set;
            bool allTexts = true;
            // Unknown text is skipped, but an element that isn't text discards the whole list:
            // ["low","urgent"] gives low alone, ["low",3] gives no priorities. Filling a local set
            // first keeps a half-read list out of the result.
            for (const JSONValue &element : *list) {
                const auto text = element.stringValue();
                if (!text) {
                    allTexts = false;
                    break;
                }
                if (const auto priority = priorityFromRaw(*text))
                    set.insert(*priority);
            }
            if (allTexts)
                f.priorities = std::move(set);
        }
    }
    return f;
}

TaskFilters TaskFilters::decode(const QByteArray &text)
{
    // Nothing is caught here, so errors from parsing and from fromJSON both reach the caller.
    return fromJSON(JSONValue::decode(text, 192));
}

} // namespace tovra
