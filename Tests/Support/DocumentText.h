// The text of a document's first paragraph: what the save tests write and read back.
#pragma once

#include "TovraCore/DocNode.h"

#include <QtCore/QString>

namespace tovra::test {

inline QString firstText(const DocNode &document)
{
    if (!document.content || document.content->empty())
        return {};
    const DocNode &first = document.content->front();
    if (!first.content || first.content->empty())
        return {};
    return first.content->front().text.value_or(QString());
}

} // namespace tovra::test
