// The secret the store marks its own checked documents with, kept in the keyring so it never
// sits in the library file. Any thread.
#pragma once

#include <QtCore/QByteArray>

#include <chrono>
#include <memory>

namespace tovra {

class KeychainStore;

namespace DocumentMarkKey {

// Reads the key, making and saving a new one when there is none, on a thread of its own so
// a slow or hung keyring holds the caller at most `limit`. Empty when the keyring is missing,
// refuses, fails or is slower: the store then checks every document in full, as before. The
// thread holds `keychain` until it is done, which may be after the caller, or the process's
// statics, went.
QByteArray load(std::shared_ptr<KeychainStore> keychain, std::chrono::milliseconds limit);

} // namespace DocumentMarkKey
} // namespace tovra
