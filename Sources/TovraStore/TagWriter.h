// The writer's tag tree and the tags of notes. One IMMEDIATE transaction each, joining an open one.
#pragma once

#include "TovraCore/Entities.h"
#include "TovraStore/StoreWriter.h"

#include <QtCore/QSet>

#include <optional>
#include <vector>

namespace tovra {

class TagWriter : public AggregateWriter {
public:
    using AggregateWriter::AggregateWriter;

    Tag createTag(const QString &name, const std::optional<QString> &parentID);
    Tag ensureTag(const QString &name);
    Tag renameTag(const QString &id, const QString &name);
    Tag setTagColor(const QString &id, const std::optional<QString> &color);
    Tag moveTag(const QString &id, const std::optional<QString> &parentID);
    void deleteTag(const QString &id);
    NoteSummary setTags(const QString &noteID, const QSet<QString> &tagIDs);
    std::vector<NoteSummary> addTag(const QString &tagID, const std::vector<QString> &noteIDs);
    std::vector<NoteSummary> removeTag(const QString &tagID, const std::vector<QString> &noteIDs);
    // Trimmed; emptyName, or invalidName for a comma, a double quote or more than 100 characters.
    static QString validTagName(const QString &name);
    // Trimmed, composed, folded for case and width, composed again.
    static QString tagNameKey(const QString &name);

private:
    std::optional<QString> tagParent(const QString &id);
    int ancestorCount(const QString &id);
    int subtreeHeight(const QString &id);
    std::vector<QString> notesTaggedWith(const QString &tagID);
};

} // namespace tovra
