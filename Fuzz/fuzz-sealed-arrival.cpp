// The document of an arriving sealed note: decoded and checked, then its file references
// listed and rewritten. Nothing may throw; a rewritten document must refer to exactly the
// mapped ids and stay valid.
#include "FuzzSupport.h"

#include "TovraCore/DocumentSchema.h"
#include "TovraSeal/SealedNoteDocument.h"

using namespace tovra;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    SealedNote::Note note;
    note.document = fuzz::bytes(data, size);
    const std::optional<DocNode> document = SealedNoteDocument::arriving(note);
    if (!document)
        return 0;
    const QSet<QString> ids = SealedNoteDocument::resourceIDs(*document);
    QHash<QString, QString> map;
    QSet<QString> expected;
    for (const QString &id : ids) {
        FUZZ_CHECK(DocumentSchema::isValidResourceID(id));
        const QString fresh = QStringLiteral("n") + QString::number(map.size());
        map.insert(id, fresh);
        expected.insert(fresh);
    }
    const DocNode moved = SealedNoteDocument::remapping(*document, map);
    FUZZ_CHECK(SealedNoteDocument::resourceIDs(moved) == expected);
    FUZZ_CHECK(DocumentSchema::validate(moved.json()).isValid());
    return 0;
}
