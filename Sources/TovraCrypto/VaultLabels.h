// The name labels of a local vault's objects: a snapshot's and a journal entry's object ID is
// the keyed name of prefix + generation (canonical UUID text) + separator + sequence number
// (decimal, no leading zeros); an attachment's is the keyed name of its prefix + the SHA-256
// (64 lower-case hex digits). Fixed ASCII strings: sealed files are bound to these bytes, so
// they can never change. Constants; any thread.
#pragma once

#include <string_view>

namespace tovra::VaultLabels {

inline constexpr std::string_view snapshotPrefix = "tovra-vault-snapshot:";
inline constexpr std::string_view journalPrefix = "tovra-vault-journal:";
inline constexpr std::string_view separator = "#";
inline constexpr std::string_view attachmentPrefix = "tovra-blob:";

static_assert(snapshotPrefix.size() == 21);
static_assert(journalPrefix.size() == 20);
static_assert(separator.size() == 1);
static_assert(attachmentPrefix.size() == 11);

} // namespace tovra::VaultLabels

// The labels of a sync repository's sealed objects: an item's is the item prefix + its kind's
// wire name + the item separator + its ID; an attachment's the blob prefix + its SHA-256 (64
// lower-case hex digits); the descriptor and the settings file have one fixed label each.
// Fixed ASCII, distinct from one another and from the local vault's labels, equal on every
// device: the file names at the storage place come from them.
namespace tovra::RepositoryLabels {
inline constexpr std::string_view itemPrefix = "tovra-repository-item:";
inline constexpr std::string_view itemSeparator = "/";
inline constexpr std::string_view blobPrefix = "tovra-repository-blob:";
inline constexpr std::string_view descriptor = "tovra-repository-descriptor";
inline constexpr std::string_view settings = "tovra-repository-settings";
} // namespace tovra::RepositoryLabels
