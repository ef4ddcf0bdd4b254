// Sealed-note files: the first byte picks the reader (the file header, the format's strict
// JSON, or a decrypted plaintext with the second byte as its slot count); the rest is its input.
// Only SealedNoteError refusals may come out, and what is read must keep its promises.
#include "FuzzSupport.h"

#include "TovraSeal/SealedFile.h"
#include "TovraSeal/SealedJSON.h"
#include "TovraSeal/SealedNoteError.h"

using namespace tovra;

namespace {

const SealingIdentity &identity()
{
    static const SealingIdentity me(QByteArray(16, 'i'), Instant(0), SealingKeyStorage::software,
                                    std::make_shared<SoftwareKeyPair>(P256KeyAgreementPrivateKey::fromRaw(QByteArray(32, 1)),
                                                                      P256SigningPrivateKey::fromRaw(QByteArray(32, 2))));
    return me;
}

void walk(const SealedJSON::Reader &reader, SealedJSON::Range range)
{
    const char first = reader.bytes()[range.lower];
    if (first == '[') {
        for (const SealedJSON::Range element : reader.array(range))
            walk(reader, element);
    } else if (first == '"') {
        const QString text = reader.string(range);
        const QByteArray written = SealedJSON::string(text);
        FUZZ_CHECK(SealedJSON::Reader(written).string({0, written.size()}) == text);
    } else if (first >= '0' && first <= '9') {
        try {
            const std::int64_t value = reader.integer(range);
            FUZZ_CHECK(SealedJSON::integer(value) == reader.slice(range));
        } catch (const SealedNoteError &) {
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2)
        return 0;
    const QByteArray input = fuzz::bytes(data + 1, size - 1);
    try {
        switch (data[0] % 3) {
        case 0: {
            const SealedFile file = SealedFile::parse(input);
            FUZZ_CHECK(file.entryCount() >= 1 && file.entryCount() <= 32);
            FUZZ_CHECK(file.prefixLength() + 16 <= file.data().size());
            FUZZ_CHECK(file.id().size() == 16 && file.salt().size() == 16 && file.nonce().size() == 12);
            (void)file.isSealed(identity());
            break;
        }
        case 1: {
            const SealedJSON::Reader reader(input);
            const SealedJSON::Range root = reader.root();
            FUZZ_CHECK(root.lower >= 0 && root.upper <= input.size() && root.lower < root.upper);
            walk(reader, root);
            break;
        }
        default: {
            const int entries = 1 + std::uint8_t(input[0]) % 32;
            const QByteArray plaintext = input.mid(1);
            const SealedFile::Opened opened("0123456789abcdef", "prefix", plaintext, entries, 0, identity());
            qsizetype total = 0;
            for (const auto &resource : opened.resources)
                total += resource.data.size();
            FUZZ_CHECK(total <= plaintext.size());
            FUZZ_CHECK(opened.mac.size() == 32);
            break;
        }
        }
    } catch (const SealedNoteError &) {
    }
    return 0;
}
