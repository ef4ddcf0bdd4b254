// The system's secure random source (getrandom). Thread-safe; never fails quietly:
// a source that cannot be read aborts, since every caller relies on the bytes being random.
#pragma once

#include <QtCore/QByteArray>

#include <cstddef>
#include <cstdint>

namespace tovra::SecureRandom {

void fill(void *buffer, std::size_t length);
QByteArray bytes(std::size_t length);
// A uniform number in [0, bound). REQUIRES: bound > 0.
std::uint32_t uniform(std::uint32_t bound);

} // namespace tovra::SecureRandom
