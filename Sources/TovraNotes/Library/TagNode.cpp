/*
 * Turns a flat list of tags into nested, sorted nodes. tree() groups the tags by parent, then
 * Builder descends from the root group, sorting each group by compareNames and attaching the child
 * levels it finds. A parent cycle is never entered, because none of its tags is in the root group.
 */
#include "TovraNotes/Library/TagNode.h"

#include <QtCore/QHash>
#include <QtCore/QSet>

namespace tovra {

namespace {
// The file manager's order: case ignored, runs of digits by value, the rest by the user's
// locale. Done by hand because the collator's numeric mode needs ICU.
int compareNames(const QString &a, const QString &b)
{
    const QString x = a.toCaseFolded();
    const QString y = b.toCaseFolded();
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < x.size() && j < y.size()) {
        // Each pass compares one run from each name, all digits or all non-digits.
        const bool digitX = x[i].isDigit();
        const bool digitY = y[j].isDigit();
        qsizetype endX = i;
        while (endX < x.size() && x[endX].isDigit() == digitX)
            ++endX;
        qsizetype endY = j;
        while (endY < y.size() && y[endY].isDigit() == digitY)
            ++endY;
        int order = 0;
        if (digitX && digitY) {
            QStringView runX = QStringView(x).mid(i, endX - i);
            QStringView runY = QStringView(y).mid(j, endY - j);
            // With leading zeros gone, the longer run is the larger number, so no conversion can
            // overflow: "007" becomes "7" and sorts before "10". One digit always stays, so "000"
            // is still 0.
            while (runX.size() > 1 && runX.front() == QLatin1Char('0'))
                runX = runX.mid(1);
            while (runY.size() > 1 && runY.front() == QLatin1Char('0'))
                runY = runY.mid(1);
            order = runX.size() != runY.size() ? (runX.size() < runY.size() ? -1 : 1) : runX.compare(runY);
        } else {
            order = QString::localeAwareCompare(QStringView(x).mid(i, endX - i), QStringView(y).mid(j, endY - j));
        }
        if (order != 0)
            return order;
        i = endX;
        j = endY;
    }
    // All paired runs were equal, so the name with nothing left comes first: "a" before "a1".
    return (x.size() - i) < (y.size() - j) ? -1 : ((x.size() - i) > (y.size() - j) ? 1 : 0);
}

struct Builder {
    QHash<QString, std::vector<const Tag *>> groups;

    std::vector<TagNode> nodes(const QString &key, int depth)
    {
        auto group = groups.find(key);
        if (group == groups.end())
            return {};
        std::vector<const Tag *> siblings = *group;
        // Names that compare equal, such as "a7" and "A07", keep their input order.
        std::stable_sort(siblings.begin(), siblings.end(),
                         [](const Tag *a, const Tag *b) { return compareNames(a->name, b->name) < 0; });
        std::vector<TagNode> level;
        level.reserve(siblings.size());
        for (const Tag *tag : siblings) {
            TagNode node{*tag, std::nullopt};
            // Roots have depth 0; a tag at depth 64 is still placed, but its children aren't
            // looked up.
            if (depth < TagNode::maxDepth) {
                std::vector<TagNode> children = nodes(tag->id, depth + 1);
                if (!children.empty())
                    node.children = std::move(children);
            }
            level.push_back(std::move(node));
        }
        return level;
    }
};
} // namespace

std::vector<TagNode> TagNode::tree(const std::vector<Tag> &tags)
{
    QSet<QString> ids;
    for (const Tag &tag : tags)
        ids.insert(tag.id);
    Builder builder;
    for (const Tag &tag : tags) {
        // A tag whose parent isn't in the list becomes a root instead of disappearing.
        const QString key = tag.parentID && ids.contains(*tag.parentID) ? *tag.parentID : QString();
        builder.groups[key].push_back(&tag);
    }
    return builder.nodes(QString(), 0);
}

} // namespace tovra
