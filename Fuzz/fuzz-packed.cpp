// Packed content: unpacking refuses or gives the content, checking every field before it
// allocates; packing the content again must be accepted too.
#include "FuzzSupport.h"

#include "TovraCrypto/Packing.h"
#include "TovraCrypto/VaultCryptoError.h"

using namespace tovra;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray packed = fuzz::bytes(data, size);
    QByteArray plaintext;
    try {
        plaintext = Packing::unpack(packed);
    } catch (const VaultCryptoError &) {
        return 0;
    }
    FUZZ_CHECK(Packing::unpack(Packing::pack(plaintext)) == plaintext);
    return 0;
}
