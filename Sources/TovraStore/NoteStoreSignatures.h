// Saved signatures and their pictures. Futures fail with SignatureError or StoreError; any thread.
#pragma once

#include "TovraStore/NoteStoreAPI.h"
#include "TovraStore/ResourceRecord.h"
#include "TovraStore/SignatureWriter.h"

#include <QtCore/QFuture>
#include <QtCore/QString>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace tovra {

class NoteStore;

class NoteStoreSignatures {
public:
    explicit NoteStoreSignatures(NoteStore &store)
        : m_store(store)
    {
    }
    NoteStoreSignatures(const NoteStoreSignatures &) = delete;
    NoteStoreSignatures &operator=(const NoteStoreSignatures &) = delete;

    QFuture<std::vector<Signature>> signatures(bool includingDeleted);
    QFuture<std::optional<Signature>> signature(const QString &id);
    // Idempotent per id; the bytes must be a PNG of at most 250,000,000 pixels (notPNG).
    QFuture<Signature> addSignature(const QByteArray &png, const QString &name, const QString &id);
    QFuture<Signature> renameSignature(const QString &id, const QString &name);
    // The live list afterwards.
    QFuture<std::vector<Signature>> reorderSignatures(const std::vector<QString> &ids);
    QFuture<Signature> deleteSignature(const QString &id);
    QFuture<Signature> restoreSignature(const QString &id);
    QFuture<QByteArray> signaturePNG(const QString &id);
    struct PlacedResource {
        ResourceRecord resource;
        Block block;
    };
    // A copy of the picture as a new attachment of its own, with the block that shows it.
    QFuture<PlacedResource> signatureImage(const QString &id, double displayWidth);
    // The signed PDF as a new attachment named after the original, with its block.
    QFuture<PlacedResource> importSignedPDF(const QByteArray &pdf, const QString &original);
    // Each entry in its own writer transaction; the first failure stops the rest.
    QFuture<SignatureImport> importSignatures(const std::vector<Signature> &entries);

private:
    NoteStore &m_store;
};

} // namespace tovra
