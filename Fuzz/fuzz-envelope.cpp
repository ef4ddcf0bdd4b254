// Sealed objects: the first byte picks the type (attachments are streamed, the others
// single-shot); the rest is read as such with fixed keys. Only refusals may come out.
#include "FuzzSupport.h"

#include "TovraCrypto/Envelope.h"
#include "TovraCrypto/StreamEnvelope.h"
#include "TovraCrypto/VaultCryptoError.h"

#include <QtCore/QUuid>

using namespace tovra;

namespace {

const VaultKeys &keys()
{
    static const VaultKeys k(SymmetricKey(QByteArray(32, 'k')),
                             QUuid(QStringLiteral("{6f1e2d3c-4b5a-4978-8a6b-5c4d3e2f1a0b}")), 1);
    return k;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray sealed = fuzz::bytes(data + 1, size - 1);
    const QByteArray objectID(32, char(0x4f));
    try {
        const EnvelopeType type = allEnvelopeTypes[data[0] % std::size(allEnvelopeTypes)];
        if (type != EnvelopeType::attachment) {
            (void)Envelope::header(sealed);
            const Envelope::Opened opened = Envelope::open(sealed, type, objectID, keys());
            FUZZ_CHECK(opened.header.type == type);
        } else {
            (void)StreamEnvelope::header(sealed);
            (void)StreamEnvelope::open(std::uint64_t(sealed.size()), objectID, keys(),
                                       [&](std::uint64_t offset, qsizetype count) {
                                           if (offset >= std::uint64_t(sealed.size()))
                                               return QByteArray();
                                           return sealed.mid(qsizetype(offset), count);
                                       });
        }
    } catch (const VaultCryptoError &) {
    }
    return 0;
}
