// The long-session library: `notes` notes of about 2 KB of the corpus's text in five notebooks,
// written in one transaction.
#pragma once

#include "BenchDocuments.h"
#include "BenchSupport.h"

#include "TovraStore/NoteStore.h"
#include "TovraStore/NoteStoreOrganization.h"
#include "TovraStore/NoteWriter.h"
#include "TovraStore/PreparedDocument.h"
#include "TovraStore/StoreWriter.h"

#include <QtCore/QStringList>

#include <utility>
#include <vector>

namespace tovra::bench {

inline void buildNotesLibrary(const QString &path, const QStringList &corpus, int notes)
{
    auto store = NoteStore::open(path);
    std::vector<QString> notebooks;
    for (int i = 0; i < 5; ++i)
        notebooks.push_back(store->organization().createNotebook(QStringLiteral("Notebook %1").arg(i)).result().id);
    StoreWriter &writer = store->writerForTesting();
    std::vector<std::pair<QString, PreparedDocument>> prepared;
    for (int i = 0; i < notes; ++i) {
        const QStringList paras = paragraphs(corpus, 2000, unsigned(i + 1));
        prepared.emplace_back(paras.front().left(60), PreparedDocument::prepare(paragraphDocument(paras)));
    }
    writer.queue().sync([&] {
        writer.db().transaction("IMMEDIATE", [&] {
            int i = 0;
            for (const auto &[title, doc] : prepared)
                NoteWriter(writer).createNote(notebooks[size_t(i++ % notebooks.size())], title, doc);
        });
    });
}

} // namespace tovra::bench
