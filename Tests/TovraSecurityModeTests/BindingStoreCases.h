// What every device binding store does, whatever holds its keys: run over the software store
// and the TPM's.
#pragma once

#include "SecurityModeTestSupport.h"

#include "TovraSecurityMode/DeviceBinding.h"

#include "TovraCrypto/HashToCurve.h"

#include <gtest/gtest.h>

#include <functional>

namespace tovra::test {

// storedForm checks the item of label "hrsm.x" while it holds a key of the store's own.
inline void bindingStoreContract(DeviceBindingStore &bindings, MemorySecretStore &secrets,
                                 const std::function<void()> &storedForm)
{
    EXPECT_EQ(bindings.load("hrsm.x"), nullptr);
    for (bool renew : {false, true})
        EXPECT_EQ(thrown<SecurityModeError>([&] { bindings.rewrite("hrsm.x", renew); }),
                  SecurityModeError::of(SecurityModeError::Kind::bindingMissing));

    const auto first = bindings.create("hrsm.x");
    const auto second = bindings.create("hrsm.x");
    EXPECT_EQ(secrets.accounts(), QStringList{"binding.hrsm.x"});
    storedForm();
    EXPECT_EQ(bindings.load("hrsm.x")->publicKey(), second->publicKey());
    EXPECT_NE(first->publicKey(), second->publicKey());

    const auto peer = SoftwareBindingStore::throwaway();
    const QByteArray agreed = second->sharedSecret(peer->publicKey());
    EXPECT_EQ(agreed.size(), 32);
    EXPECT_EQ(agreed, peer->sharedSecret(second->publicKey()));

    EXPECT_EQ(bindings.rewrite("hrsm.x", false)->publicKey(), second->publicKey());
    const auto renewed = bindings.rewrite("hrsm.x", true);
    EXPECT_NE(renewed->publicKey(), second->publicKey());
    EXPECT_NE(renewed->sharedSecret(peer->publicKey()), agreed);
    EXPECT_EQ(bindings.load("hrsm.x")->publicKey(), renewed->publicKey());
    storedForm();

    // Bytes that are no key: load fails, a plain rewrite finds nothing, a renewal replaces them.
    secrets.write(QByteArray(32, '\0'), "binding.hrsm.x");
    EXPECT_ANY_THROW(bindings.load("hrsm.x"));
    EXPECT_EQ(thrown<SecurityModeError>([&] { bindings.rewrite("hrsm.x", false); }),
              SecurityModeError::of(SecurityModeError::Kind::bindingMissing));
    EXPECT_NE(bindings.rewrite("hrsm.x", true), nullptr);
    EXPECT_NE(bindings.load("hrsm.x"), nullptr);
    storedForm();

    bindings.destroy("hrsm.x");
    bindings.destroy("hrsm.x");
    EXPECT_EQ(bindings.load("hrsm.x"), nullptr);
}

} // namespace tovra::test
