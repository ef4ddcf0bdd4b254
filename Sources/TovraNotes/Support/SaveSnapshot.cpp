/*
 * Builds the document from the snapshot's blocks afresh on each call.
 */
#include "TovraNotes/Support/SaveSnapshot.h"

#include "TovraCore/Blocks.h"

namespace tovra {

DocNode EditorSaveSnapshot::document() const
{
    return Blocks::build(m_snapshot.blocks());
}

} // namespace tovra
