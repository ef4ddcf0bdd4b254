// The stored document tree: nodes {type, attrs, content, marks, text} and their
// inline marks. Plain immutable values. The only writer is `encoded()`; the only
// reader is document validation. Absent and empty optional fields are different values.
#pragma once

#include "TovraFoundation/JSONValue.h"

#include <QtCore/QSet>

#include <optional>
#include <vector>

namespace tovra {

using Attrs = JSONValue::Object;

struct MarkNode {
    QString type;
    std::optional<Attrs> attrs;

    MarkNode() = default;
    explicit MarkNode(QString type, std::optional<Attrs> attrs = std::nullopt)
        : type(std::move(type)), attrs(std::move(attrs)) {}

    // {"type"} plus "attrs" only when present and not empty.
    JSONValue json() const;
    friend bool operator==(const MarkNode &a, const MarkNode &b);
    friend bool operator!=(const MarkNode &a, const MarkNode &b) { return !(a == b); }
};

struct DocNode {
    QString type;
    std::optional<Attrs> attrs;
    std::optional<std::vector<DocNode>> content;
    std::optional<std::vector<MarkNode>> marks;
    std::optional<QString> text;

    DocNode() = default;
    explicit DocNode(QString type, std::optional<Attrs> attrs = std::nullopt,
                     std::optional<std::vector<DocNode>> content = std::nullopt,
                     std::optional<std::vector<MarkNode>> marks = std::nullopt,
                     std::optional<QString> text = std::nullopt)
        : type(std::move(type)), attrs(std::move(attrs)), content(std::move(content)),
          marks(std::move(marks)), text(std::move(text)) {}

    // "attrs" when present (even empty), "content"/"marks" when non-empty, "text" when present.
    JSONValue json() const;
    // Compact sorted JSON, the stored bytes. Throws JSONError for a non-finite number.
    QByteArray encoded() const;
    // {"content":[{"type":"paragraph"}],"type":"doc"}: 47 bytes.
    static DocNode emptyDocument();
    // A copy without the marks whose type is in `types`; a marks list left empty becomes absent.
    DocNode removingMarks(const QSet<QString> &types) const;

    // An attribute by name, or null when absent.
    const JSONValue *attr(const QString &name) const;

    friend bool operator==(const DocNode &a, const DocNode &b);
    friend bool operator!=(const DocNode &a, const DocNode &b) { return !(a == b); }
    std::size_t hash() const;
};

void PrintTo(const DocNode &node, std::ostream *os);
void PrintTo(const MarkNode &mark, std::ostream *os);

} // namespace tovra
