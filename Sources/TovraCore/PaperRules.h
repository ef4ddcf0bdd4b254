// What a stored paper note may hold: the attributes of the six paper node types with
// their canonical form, the whole-paper limits and identifier rules, and the paper's
// searchable text and referenced resources. Stateless; any thread.
#pragma once

#include "TovraCore/DocNode.h"

#include <QtCore/QSet>
#include <QtCore/QStringList>

#include <map>
#include <utility>

namespace tovra {

struct PaperRules {
    static constexpr int maxPages = 1000;
    static constexpr int maxPageObjects = 5000;
    static constexpr int maxObjects = 100000;
    static constexpr int maxInkPoints = 50000;
    static constexpr int maxLabelLength = 80;
    static constexpr double coordinateLimit = 100000;

    // "inkStroke", "paperShape", "paperText", "paperImage".
    static const QSet<QString> &objectTypes();
    // The object types plus "paper" and "paperPage".
    static const QSet<QString> &nodeTypes();
    // Each paper node type's attribute keys, in the order they are tested.
    static const std::map<QString, QStringList> &attributeNames();

    // The attributes of a paper node (every listed key present, null when missing) in their
    // stored form: nulls and defaults left out, colours in uppercase. Throws
    // DocumentValidationError naming the first attribute that fails.
    static Attrs canonical(const QString &type, Attrs attrs);
    // Page, object and identifier limits of a whole "paper" node. Throws DocumentValidationError.
    static void checkPaper(const DocNode &paper);
    // Page labels and text-box lines, top to bottom. Never fails.
    static QString plainText(const DocNode &paper);
    // Pictures and ink chunks the paper refers to. Never fails.
    static QSet<QString> resourceIDs(const DocNode &paper);

    // The allowed number of points of a shape kind, as a closed range.
    static std::pair<int, int> shapePointRange(const QString &shape);
    static bool isName(const JSONValue *value);
    static bool isTransform(const JSONValue *value);
};

} // namespace tovra
