// Wiping of secret bytes held outside a key object. Free functions; any thread
// (each call touches only its argument).
#pragma once

#include <QtCore/QByteArray>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tovra {

// Overwrites the buffer with zeros by a write the compiler keeps, then leaves it empty.
// A buffer sharing storage with another first gets its own copy; only that copy is wiped.
void zeroize(QByteArray &data);
void zeroize(std::vector<std::uint8_t> &bytes);
// Wipes raw memory in place (buffers that are not byte strings).
void secureWipe(void *memory, std::size_t length);

} // namespace tovra
