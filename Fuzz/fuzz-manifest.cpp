// Vault manifests: a manifest it reads writes back to one that reads the same.
#include "FuzzSupport.h"

#include "TovraCrypto/VaultCryptoError.h"
#include "TovraCrypto/VaultManifest.h"

using namespace tovra;

// Decodes, encodes and decodes again. Only the first decode may refuse.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    VaultManifest manifest;
    try {
        manifest = VaultManifest::decode(fuzz::bytes(data, size));
    } catch (const VaultCryptoError &) {
        return 0;
    }
    (void)manifest.checkedBytes();
    (void)manifest.slotsDigest();
    const QByteArray written = manifest.encoded();
    VaultManifest again;
    // This decode has its own try because a refusal here is a failure: the bytes come from
    // encoded(), not from the input.
    try {
        again = VaultManifest::decode(written);
    } catch (const VaultCryptoError &) {
        fuzz::failed("a written manifest is refused", __FILE__, __LINE__);
    }
    // Manifests are compared, not bytes, so input laid out differently from encoded() can still
    // pass.
    FUZZ_CHECK(again == manifest);
    return 0;
}
