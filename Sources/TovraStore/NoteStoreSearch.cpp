#include "TovraStore/NoteStore.h"

#include "TovraCore/NoteQuery.h"

namespace tovra {

QFuture<std::vector<SearchHit>> NoteStore::search(const QString &text, const std::optional<NoteScope> &scope, int limit,
                                                  std::shared_ptr<SearchCancellation> cancellation)
{
    return onPool([this, text, scope, limit, cancellation]() -> std::vector<SearchHit> {
        if (limit <= 0)
            return {};
        const auto query = NoteQuery::parse(text);
        if (!query)
            return {};
        SearchInterrupter &interrupter = m_reader->interrupter();
        const std::uint64_t token = interrupter.nextToken();
        struct Handler {
            SearchCancellation *cancellation;
            ~Handler()
            {
                if (cancellation)
                    cancellation->clearHandler();
            }
        } handler{cancellation.get()};
        if (cancellation)
            cancellation->setHandler([&interrupter, token] { interrupter.interrupt(token); });
        if (cancellation && cancellation->isCancelled())
            throw CancellationError();

        if (!query->isPlainText())
            return m_reader->queue().sync(
                [&] { return m_reader->search(*query, scope, limit, token, cancellation.get()); });
        const auto phrases = query->plainTextPhrases();
        if (!phrases)
            return {};
        const QString title = query->kind() == NoteQuery::Kind::Text ? query->value() : text;
        return m_reader->queue().sync(
            [&] { return m_reader->search(*phrases, title, scope, limit, token, cancellation.get()); });
    });
}

} // namespace tovra
