// Stored documents for the benchmarks: plain paragraphs of real text.
#pragma once

#include "TovraCore/DocNode.h"

#include <QtCore/QStringList>

#include <vector>

namespace tovra::bench {

// A "doc" of one unmarked paragraph per text.
inline DocNode paragraphDocument(const QStringList &paras)
{
    std::vector<DocNode> content;
    content.reserve(size_t(paras.size()));
    for (const QString &p : paras)
        content.emplace_back(QStringLiteral("paragraph"), std::nullopt,
                             std::vector<DocNode>{DocNode(QStringLiteral("text"), std::nullopt, std::nullopt,
                                                          std::nullopt, p)});
    return DocNode(QStringLiteral("doc"), std::nullopt, std::move(content));
}

} // namespace tovra::bench
