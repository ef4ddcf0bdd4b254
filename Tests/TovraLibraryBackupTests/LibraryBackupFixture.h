// A fresh library in a temporary folder with a few ways to fill it, for the archive's tests.
#pragma once

#include "TovraCore/Blocks.h"
#include "TovraFoundation/ID.h"
#include "TovraPlatform/Continuation.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/ResourceInspector.h"

#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QtEndian>

#include <memory>

namespace tovra::test {

// Waits for a store call and hands back its result. The overload for void futures has nothing to
// return, so tests can wrap either kind in the same call.
template <typename T>
T backupGet(QFuture<T> future)
{
    return resultOf(future);
}
inline void backupGet(QFuture<void> future) { future.waitForFinished(); }

// A PNG's signature and header chunk: enough for the store to call it a picture.
inline QByteArray backupPNG(quint32 width, quint32 height, char salt = 0)
{
    // The literal macro keeps the embedded zero bytes. The chunk length 0x0d is 13: eight bytes of
    // width and height plus the five appended after them.
    QByteArray bytes = QByteArrayLiteral("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR");
    uchar size[8];
    qToBigEndian(width, size);
    qToBigEndian(height, size + 4);
    bytes.append(reinterpret_cast<const char *>(size), 8);
    bytes.append(QByteArrayLiteral("\x08\x06\0\0\0"));
    // A different salt gives different bytes for the same width and height.
    bytes.append(salt);
    return bytes;
}

class BackupLibrary : public ::testing::Test {
protected:
    void SetUp() override { store = openLibrary(m_dir.filePath(QStringLiteral("library"))); }

    // Static and free of the fixture's own store, so a test can open further libraries beside it,
    // such as the target of an import.
    static std::unique_ptr<NoteStore> openLibrary(const QString &folder)
    {
        QDir().mkpath(folder);
        return NoteStore::open(folder + QStringLiteral("/tovranotes.sqlite3"));
    }
    QString path(const QString &relative) const { return m_dir.filePath(relative); }

    static QString attach(NoteStore &library, const QByteArray &bytes, const QString &name)
    {
        ResourceInspection inspection;
        inspection.filename = name;
        // Callers get the id from the store's answer, not the fresh one passed in.
        return backupGet(library.resources().importResource(ID::make(), ResourceSource::fromData(bytes), inspection))
            .id;
    }
    // Builds one paragraph of text followed by an image block for each id, in the order given.
    static DocNode document(const QString &text, const std::vector<QString> &pictures = {})
    {
        std::vector<Block> blocks;
        Block paragraph;
        paragraph.inlines.push_back(Inline::run(text));
        blocks.push_back(paragraph);
        for (const QString &id : pictures) {
            ImageAttributes image;
            image.resourceID = id;
            Block block;
            block.kind = BlockKind::image(image);
            blocks.push_back(block);
        }
        return Blocks::build(blocks);
    }

    // Declared before the store, so the store is destroyed first, while its folder still exists.
    QTemporaryDir m_dir;
    std::unique_ptr<NoteStore> store;
};

} // namespace tovra::test
