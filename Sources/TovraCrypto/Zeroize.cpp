/*
 * Wipes memory through OPENSSL_cleanse, which is not optimised away like a plain memset before a
 * free; the zeroize overloads then drop the storage.
 */
#include "TovraCrypto/Zeroize.h"

#include <openssl/crypto.h>

namespace tovra {

void secureWipe(void *memory, std::size_t length)
{
    if (memory != nullptr && length > 0)
        OPENSSL_cleanse(memory, length);
}

void zeroize(QByteArray &data)
{
    if (!data.isEmpty())
        secureWipe(data.data(), std::size_t(data.size())); // data() detaches shared storage
    data = QByteArray();
}

void zeroize(std::vector<std::uint8_t> &bytes)
{
    secureWipe(bytes.data(), bytes.size());
    // Swapping with an empty vector releases the capacity, which clear() would keep.
    std::vector<std::uint8_t>().swap(bytes);
}

} // namespace tovra
