// The paper fragment that copies of paper objects carry on the clipboard: writing objects with
// their ink inlined where it can be read, reading a fragment from any program back into the
// objects that pass the paper rules, and the one step that places copies of objects on a page
// (fresh ids, groups kept together, moved onto a point or beside their originals). Pure.
#pragma once

#include "TovraPaperGeometry/PaperHit.h"
#include "TovraPaperGeometry/PaperOps.h"

#include <QtCore/QPointF>

#include <map>

namespace tovra {

struct PaperFragment {
    static constexpr int schemaVersion = 19;
    static constexpr int maxDepth = 192;
    static const char *const mimeType;

    // Objects in the given order; chunk ink inlined when the reader gives its entry.
    static JSONValue fragment(const std::vector<PaperObject> &objects, const StrokePoints::ChunkReader &readChunk);
    // None unless the value is a paper fragment of a schema this version reads; objects that
    // are not valid paper objects are dropped.
    static std::optional<std::vector<PaperObject>> objects(const JSONValue &value);
    // Bytes from the clipboard: none for anything that isn't a readable fragment.
    static std::optional<std::vector<PaperObject>> read(const QByteArray &bytes);

    // A copy with a fresh id; its group becomes the group already chosen for it in `groups`,
    // or a fresh one remembered there.
    static PaperObject renewed(const PaperObject &object, std::map<QString, QString> &groups,
                               const std::function<QString()> &makeID);

    struct Placed {
        std::vector<QString> ids;
        std::vector<PaperOp> operations;
    };
    // Copies of the objects on top of `page` of `paper`, centred on `point` when given, else
    // where they were, or 10 points right and down when every original is still in the paper.
    // None when the page does not exist.
    static std::optional<Placed> place(const DocNode &paper, const std::vector<PaperObject> &objects,
                                       const QString &page, const std::optional<QPointF> &point,
                                       const PaperGeometryContext &geometry, const std::function<QString()> &makeID);
};

} // namespace tovra
