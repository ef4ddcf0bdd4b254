// What every device binding store does, whatever holds its keys: run over the software store
// and the TPM's.
#pragma once

#include "SecurityModeTestSupport.h"

#include "TovraSecurityMode/DeviceBinding.h"
#include "TovraSecurityMode/DeviceCheck.h"

#include "TovraCrypto/HashToCurve.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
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
    QStringList records = secrets.accounts();
    records.removeAll(DeviceBinding::storageKeysAccount());
    EXPECT_EQ(records, QStringList{"binding.hrsm.x"});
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

// The lines of a device check that depend on what holds the keys.
struct KeyHolderLines {
    const char *device;    // in the first line, after the computer's name
    const char *agreement; // the timing line's start
    const char *oldBlob;   // whether the destroyed key's old blob still works
};

// A whole device check over the store and its keys: every step as it should go, and nothing left.
inline void deviceCheckPasses(const std::shared_ptr<MemorySecretStore> &store,
                              const std::shared_ptr<DeviceBindingStore> &bindings, const KeyHolderLines &expected)
{
    QTemporaryDir temp;
    store->write("left over", "attempts");
    const QString folder = temp.path() + "/check";
    QDir().mkpath(folder);
    const auto report = HRSMDeviceCheck::run(store, bindings, folder, 3, Argon2Parameters{65536, 3, 1, 0x13},
                                             std::chrono::milliseconds(0), std::make_shared<FakeClock>(),
                                             std::make_shared<CheapKeyDerivation>());
    const QString text = report.text();
    EXPECT_TRUE(report.completed) << text.toStdString();
    EXPECT_TRUE(report.lines.first().contains(QLatin1String(expected.device))) << report.lines.first().toStdString();
    EXPECT_TRUE(text.contains("First unlock after setup (private credential): opened the private vault"));
    EXPECT_TRUE(text.contains("Ordinary unlock (private credential): opened the private vault"));
    EXPECT_TRUE(text.contains("Destroying unlock (second credential): opened the other vault"));
    EXPECT_TRUE(text.contains("The two unlocks changed the same items and attributes: yes"));
    EXPECT_TRUE(text.contains("Device keys renewed by the destruction: 1 of 2"));
    EXPECT_TRUE(text.contains(QLatin1String(expected.oldBlob))) << text.toStdString();
    EXPECT_TRUE(text.contains("Private credential after the destruction: refused"));
    EXPECT_TRUE(text.contains(QLatin1String(expected.agreement))) << text.toStdString();
    EXPECT_TRUE(text.contains("(3 in a row)"));
    EXPECT_TRUE(text.contains("boot_id reads: yes"));
    EXPECT_FALSE(text.contains("hrsm.")); // device key labels are never printed
    EXPECT_EQ(report.lines.last(), "Removed afterwards: everything");
    EXPECT_TRUE(store->accounts().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(folder));
}

} // namespace tovra::test
