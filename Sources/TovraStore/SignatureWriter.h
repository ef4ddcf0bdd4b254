// The writer's signature pictures: they keep no recognised text, and deleted signatures
// are purged with their pictures left to the orphan clean-up. Inside the caller's transaction.
#pragma once

#include "TovraStore/StoreWriter.h"

#include <QtCore/QSet>

namespace tovra {

class SignatureWriter : public AggregateWriter {
public:
    using AggregateWriter::AggregateWriter;

    // Drops the text job and text of the bytes and reindexes the attachment text of the
    // notes holding them.
    void forgetTextOfSignatureContent(const QString &sha256);
    // The same for the bytes of each resource id; ids of no resource are skipped.
    void forgetTextOfSignaturePictures(const QSet<QString> &resourceIDs);
    // Whether the bytes are a role resource's (signature, ink) or a signature picture in a note.
    bool isSignatureContent(const QString &sha256);
    // Deletes the signatures deleted before the cut-off; their pictures may become orphans.
    void purgeDeletedSignatures(Instant before);
};

} // namespace tovra
