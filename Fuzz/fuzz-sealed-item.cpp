// What an encrypted repository at a storage place hands back. The first byte picks the reader:
// 0 the item header, 1 the agreed-slots record, 2 the placeholder test, 3 the classification
// of a repository's manifest, 4 a sealed item's plaintext through the change feed and read,
// 5 arbitrary sealed bytes at every kind of sealed path.
#include "FuzzSupport.h"

#include "TovraCrypto/Envelope.h"
#include "TovraCrypto/VaultKeyManager.h"
#include "TovraFoundation/ID.h"
#include "TovraSync/RepositoryFormat.h"
#include "TovraVault/EncryptingStorageProvider.h"

#include <QtCore/QStringList>

#include <map>

using namespace tovra;

namespace {

// A repository in memory; revisions count writes.
class MemoryPlace final : public StorageProvider {
public:
    StorageProviderKind kind() const override { return StorageProviderKind::folder; }
    ProviderAccount validate() override { return {}; }
    std::optional<RemoteFile> read(const QString &path) override
    {
        const auto found = m_files.find(path);
        if (found == m_files.end())
            return std::nullopt;
        return RemoteFile{path, found->second.first, found->second.second};
    }
    // The write condition is ignored, so a write here never conflicts: it replaces what the path
    // held. The revision is the running write count as text, so two writes never share one, even
    // at different paths.
    RemoteRevision write(const QString &path, const QByteArray &data, const WriteCondition &) override
    {
        const RemoteRevision revision(QString::number(++m_writes));
        m_files[path] = {data, revision};
        return revision;
    }
    std::vector<RemoteEntry> list(const QString &prefix) override
    {
        // A prefix stands for a folder, which is why the slash is added: "blobs" lists "blobs/a"
        // but not "blobs2/a". An empty prefix lists the whole map, in path order.
        std::vector<RemoteEntry> out;
        for (const auto &[path, file] : m_files)
            if (prefix.isEmpty() || path.startsWith(prefix + u'/'))
                out.push_back({path, file.second, file.first.size()});
        return out;
    }
    // The cursor passed in is ignored: a caller gets the full listing as changed, whatever it saw
    // before.
    RemoteChanges changes(const std::optional<QString> &) override { return {list(QString()), {}, "c", true}; }

private:
    // Path to the stored bytes and the revision of their last write.
    std::map<QString, std::pair<QByteArray, RemoteRevision>> m_files;
    int m_writes = 0;
};

// Fixed test keys: the fuzzer must reach the opened plaintext.
const VaultKeyManager::Held &held()
{
    // Built once per process and then shared. The bytes case 4 seals and the provider that opens
    // them must use the same keys, or the input would never get past decryption.
    static const VaultKeyManager::Held keys = VaultKeyManager::createHeld(
        QByteArray(32, '\x5a'), QUuid::fromString(QStringLiteral("5e1f0000-0000-4000-8000-000000000001")));
    return keys;
}

std::shared_ptr<EncryptingStorageProvider> provider(std::shared_ptr<MemoryPlace> place)
{
    // The callback reports an empty Known each time it is asked, so no remembered state carries
    // over from one input to the next.
    return std::make_shared<EncryptingStorageProvider>(place, held().keys, held().manifest,
                                                       [] { return EncryptingStorageProvider::Known{}; });
}

// Only the documented refusals may leave a read.
template <typename F>
void refusedOrDone(F &&f)
{
    // An exception of another type passes through and leaves the fuzz entry point, which ends the
    // run as a finding. A refusal also abandons the rest of the callable, so steps that must each
    // run need their own call.
    try {
        f();
    } catch (const StorageError &) {
    } catch (const SyncError &) {
    } catch (const EncryptedRepositoryError &) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Without a first byte there is no reader to pick, and size - 1 below would wrap around.
    if (size == 0)
        return 0;
    const QByteArray input = fuzz::bytes(data + 1, size - 1);
    // The remainder maps each byte value to a reader, so no input is wasted: a first byte of 7
    // picks case 1.
    switch (data[0] % 6) {
    case 0: {
        const auto [version, payload] = EncryptingStorageProvider::unversioned(input);
        // A header counts only when the four bytes TNI1 are followed by at least eight more. Such
        // input must be rebuilt byte for byte from its two parts. Anything else, such as TNI1 with
        // three bytes after it, must come back whole as the payload with version 0.
        if (input.startsWith("TNI1") && input.size() >= 12)
            FUZZ_CHECK(EncryptingStorageProvider::versioned(payload, version) == input);
        else
            FUZZ_CHECK(version == 0 && payload == input);
        break;
    }
    case 1: {
        const auto parsed = EncryptingStorageProvider::parseAgreed(QString::fromUtf8(input));
        // The record is rebuilt from the parsed result in the form "passphrase=id,id;recovery=id".
        // The input itself may hold parts the parser drops, so the comparison is between the two
        // parsed values, not between texts.
        QStringList parts;
        for (const auto &[name, ids] : parsed) {
            FUZZ_CHECK(name == u"passphrase" || name == u"recovery" || name == u"pairing");
            QStringList texts;
            for (const QUuid &id : ids) {
                FUZZ_CHECK(!id.isNull());
                texts.append(id.toString(QUuid::WithoutBraces));
            }
            parts.append(name + u'=' + texts.join(u','));
        }
        FUZZ_CHECK(EncryptingStorageProvider::parseAgreed(parts.join(u';')) == parsed);
        break;
    }
    case 2:
        // Being a placeholder must not hinge on the exact length: one more trailing space may not
        // change the answer.
        if (EncryptingStorageProvider::isDecoy(input))
            FUZZ_CHECK(EncryptingStorageProvider::isDecoy(input + " "));
        break;
    case 3: {
        // The input stands in for the manifest's bytes. Even none at all, from a one-byte input,
        // must not be classed as an empty or a plaintext repository.
        const auto state = EncryptingStorageProvider::stateOf(input, false, held().keys);
        FUZZ_CHECK(state != EncryptingStorageProvider::RepositoryState::empty
                   && state != EncryptingStorageProvider::RepositoryState::plaintext);
        break;
    }
    case 4: {
        // The plaintext sealed under one item's name: the feed must tie what it shows to that name.
        auto place = std::make_shared<MemoryPlace>();
        auto p = provider(place);
        const QString id = QStringLiteral("5e1f0000-0000-4000-8000-000000000003");
        const auto sealed = p->label(ItemEnvelope::path(SyncKind::note, id));
        FUZZ_CHECK(sealed);
        // The bytes go straight to the place and not through the provider's own write, so
        // plaintext that the provider would not produce itself gets sealed too. The name in the
        // seal comes from the same label as the path.
        place->write(sealed->encrypted,
                     Envelope::seal(input, EnvelopeType::item, held().keys.name(sealed->label), held().keys,
                                    QUuid::fromString(QStringLiteral("5e1f0000-0000-4000-8000-000000000004"))),
                     WriteCondition::any());
        refusedOrDone([&] {
            // A path the feed reports must lead back to the one sealed file, whatever path the
            // plaintext suggests. Reading it must give the input without its header: for TNI1,
            // eight bytes and "abc", the data is "abc".
            for (const RemoteEntry &entry : p->changes(std::nullopt).changed) {
                FUZZ_CHECK(p->label(entry.path)->encrypted == sealed->encrypted);
                const auto file = p->read(entry.path);
                FUZZ_CHECK(file && file->data == EncryptingStorageProvider::unversioned(input).second);
            }
        });
        break;
    }
    case 5: {
        auto place = std::make_shared<MemoryPlace>();
        auto p = provider(place);
        const QString id = QStringLiteral("5e1f0000-0000-4000-8000-000000000002");
        // One path of each kind: an item, the repository descriptor, the settings file and a blob
        // whose name is 64 zeros. The input is stored as it is, without sealing, so the envelope
        // reader meets raw bytes.
        for (const QString &path : {ItemEnvelope::path(SyncKind::tag, id), RepositoryDescriptor::path,
                                    QStringLiteral("settings.json"), QStringLiteral("blobs/") + QString(64, u'0')}) {
            place->write(p->label(path)->encrypted, input, WriteCondition::any());
            // Each read has its own guard, so a refusal at one path doesn't keep the later ones
            // from being tried.
            refusedOrDone([&] { p->read(path); });
        }
        // Run after the loop, so that the feed meets all four files at once.
        refusedOrDone([&] { p->changes(std::nullopt); });
        break;
    }
    }
    return 0;
}
