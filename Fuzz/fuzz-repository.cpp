// What a move's verification and every pull read from a place: the descriptor, item files under
// their path's kind and id, and item paths. The first byte picks the reader; the rest is input.
// A file a reader accepts writes back to bytes that read as the same value; refusals are the
// readers' own errors only; the move's quick check of a copy agrees with decoding.
#include "FuzzSupport.h"

#include "TovraPlatform/AppError.h"
#include "TovraSync/RepositoryFormat.h"
#include "TovraSyncItems/SyncItem.h"

using namespace tovra;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray input = fuzz::bytes(data + 1, size - 1);
    switch (data[0] % 3) {
    case 0: {
        try {
            const RepositoryDescriptor descriptor = RepositoryDescriptor::decode(input, ItemEnvelope::currentDocumentSchema);
            // An unreadable creation date reads as the time of reading, so only the rest must agree.
            const RepositoryDescriptor again =
                RepositoryDescriptor::decode(descriptor.encoded(), ItemEnvelope::currentDocumentSchema);
            FUZZ_CHECK(again.libraryID == descriptor.libraryID && again.documentSchema == descriptor.documentSchema);
        } catch (const AppError &) {
            // corrupt("tovra.json") or a newer version: the descriptor's own refusals
        }
        break;
    }
    case 1: {
        // "<path>\n<file>": the file as found at that path.
        const qsizetype cut = input.indexOf('\n');
        if (cut < 0)
            break;
        const std::optional<std::pair<SyncKind, QString>> key = ItemEnvelope::key(QString::fromUtf8(input.left(cut)));
        if (!key)
            break;
        const QByteArray file = input.mid(cut + 1);
        try {
            const ItemEnvelope envelope = ItemEnvelope::decode(file, key->first, key->second);
            FUZZ_CHECK(envelope.item.kind == key->first && envelope.item.id == key->second);
            const ItemEnvelope again = ItemEnvelope::decode(envelope.encoded(), key->first, key->second);
            FUZZ_CHECK(again.encoded() == envelope.encoded());
            if (envelope.item.payload) {
                // A move's quick check: it vouches only for what decoding finds, and knows a file
                // written here.
                const QByteArray payload = envelope.item.payload->encoded(false);
                const QString hash = SHA256Hex::digest(payload);
                if (ItemEnvelope::carries(file, key->first, key->second, payload, hash))
                    FUZZ_CHECK(envelope.itemHash() == hash);
                FUZZ_CHECK(ItemEnvelope::carries(envelope.encoded(), key->first, key->second, payload, hash));
            }
        } catch (const AppError &) {
            // corrupt("item") or corrupt("item hash"); nor may the quick check vouch for such a
            // file with the payload it holds.
            std::optional<JSONValue> json;
            try {
                json = JSONValue::decode(file);
            } catch (const AppError &) {
            }
            if (const JSONValue *payload = json ? json->find(QStringLiteral("payload")) : nullptr) {
                const QByteArray bytes = payload->encoded(false);
                FUZZ_CHECK(!ItemEnvelope::carries(file, key->first, key->second, bytes, SHA256Hex::digest(bytes)));
            }
        }
        break;
    }
    default: {
        const QString path = QString::fromUtf8(input);
        // A listing's path names the item whose own path it is, empty parts (a leading or a doubled
        // slash) aside.
        if (const auto key = ItemEnvelope::key(path))
            FUZZ_CHECK(ItemEnvelope::path(key->first, key->second) == path.split(u'/', Qt::SkipEmptyParts).join(u'/'));
        break;
    }
    }
    return 0;
}
