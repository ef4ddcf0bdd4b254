// The writer's saved signatures and their pictures: rows added, renamed, reordered,
// deleted and restored, archived ones brought in, deleted ones purged with their pictures
// left to the orphan clean-up; and pictures keeping no recognised text. Each method
// joins an open transaction or runs in its own IMMEDIATE one, as its comment says.
#pragma once

#include "TovraCore/Signatures.h"
#include "TovraStore/StoreWriter.h"

#include <QtCore/QSet>

#include <cstdint>
#include <exception>
#include <optional>

namespace tovra {

// Why a signature operation was refused. Carries no user-facing text: callers word their
// own message by kind.
class SignatureError : public std::exception {
public:
    enum class Kind : std::uint8_t { notPNG, invalidName, notFound, invalidID };
    explicit SignatureError(Kind kind)
        : m_kind(kind)
    {
    }
    Kind kind() const { return m_kind; }
    const char *what() const noexcept override;

private:
    Kind m_kind;
};

// What importing an archived signature did.
enum class SignatureImportResult : std::uint8_t { added, existing, unreadable };

struct SignatureImport {
    int added = 0;
    int existing = 0;
    int unreadable = 0;
    friend bool operator==(const SignatureImport &, const SignatureImport &) = default;
};

namespace SignatureRows {
// "id, name, resource_id, width, height, position, created_at, updated_at, deleted_at"
Signature signature(const Row &row);
// The row with that id, deleted or not; on any connection.
std::optional<Signature> signatureRow(Connection &db, const QString &id);
// By position, then creation, then id.
std::vector<Signature> signatures(Connection &db, bool includingDeleted);
} // namespace SignatureRows

class SignatureWriter : public AggregateWriter {
public:
    using AggregateWriter::AggregateWriter;

    std::optional<Signature> signatureRow(const QString &id) { return SignatureRows::signatureRow(*m_db, id); }
    // Own transaction. An existing id returns its row; else the picture (a role resource)
    // must exist and is adopted, and the signature goes after the live ones.
    Signature insertSignature(const QString &id, const QString &name, const QString &resourceID, std::int64_t width,
                              std::int64_t height);
    // Own transaction; the name must not be blank. A deleted signature may be renamed.
    Signature renameSignature(const QString &id, const QString &name);
    // Own transaction; a signature already in the wanted state is returned unwritten.
    Signature setSignatureDeleted(const QString &id, bool deleted);
    // Own transaction: the given live ids first (unknown and repeated ones ignored), then
    // the rest in their order; only rows whose position changes are written.
    void reorderSignatures(const std::vector<QString> &ids);
    // Own transaction: an archived signature with its own times and position.
    SignatureImportResult importSignature(const Signature &entry);
    // Clears the picture's orphan mark and gives it the signature role when it has none
    // (writing nothing when it needs neither), then forgets the text of its bytes.
    void adoptSignaturePicture(const QString &resourceID, const QString &sha256);

    // Drops the text job and text of the bytes and reindexes the attachment text of the
    // notes holding them.
    void forgetTextOfSignatureContent(const QString &sha256);
    // The same for the bytes of each resource id; ids of no resource are skipped.
    void forgetTextOfSignaturePictures(const QSet<QString> &resourceIDs);
    // Whether the bytes are a role resource's (signature, ink) or a signature picture in a note.
    bool isSignatureContent(const QString &sha256);
    // Deletes the signatures deleted before the cut-off; their pictures may become orphans.
    void purgeDeletedSignatures(Instant before);

private:
    // `assignment` is fixed text of this class ("name = ?"); never outside input.
    Signature updateSignature(const QString &id, const char *assignment, const SQLValues &values);
};

} // namespace tovra
