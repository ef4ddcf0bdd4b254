// The StorageError a call ends with, or absent when it returns: for tables of refusals.
#pragma once

#include "TovraTransport/StorageError.h"

#include <optional>

namespace tovra {

template <typename F>
std::optional<StorageError> storageRefusal(F &&call)
{
    try {
        call();
    } catch (const StorageError &e) {
        return e;
    }
    return std::nullopt;
}

} // namespace tovra
