/*
 * Holds sign-ins in a map keyed by connection ID and saves the whole map as one JSON object in a
 * single app value. A change alters and copies the map under the lock, then gives the copy to
 * save() after the lock is released, so readers don't wait for the blocking write. The static
 * functions turn the stored value into such a map and back.
 */
#include "TovraNotes/Library/SealedTokenVault.h"

#include "TovraPlatform/AppError.h"
#include "TovraFoundation/JSONValue.h"
#include "TovraPlatform/Continuation.h"
#include "TovraPlatform/Log.h"
#include "TovraStore/NoteStore.h"

namespace tovra {

SealedTokenVault::SealedTokenVault(NoteStore &store, Tokens stored) : m_stored(std::move(stored)), m_store(store)
{
}

std::optional<OAuthTokens> SealedTokenVault::tokens(const QString &connectionID)
{
    std::lock_guard guard(m_lock);
    const auto it = m_stored.find(connectionID);
    return it == m_stored.end() ? std::nullopt : std::optional(it->second);
}

void SealedTokenVault::store(const OAuthTokens &tokens, const QString &connectionID)
{
    Tokens copy;
    {
        std::lock_guard guard(m_lock);
        m_stored.insert_or_assign(connectionID, tokens);
        copy = m_stored;
    }
    save(std::move(copy));
}

// Updates a sign-in only while the map has one for the connection. Otherwise it returns false
// before any save, so tokens that arrive after remove() don't bring the connection back.
bool SealedTokenVault::replace(const OAuthTokens &tokens, const QString &connectionID)
{
    Tokens copy;
    {
        std::lock_guard guard(m_lock);
        const auto it = m_stored.find(connectionID);
        if (it == m_stored.end())
            return false;
        it->second = tokens;
        copy = m_stored;
    }
    save(std::move(copy));
    return true;
}

void SealedTokenVault::remove(const QString &connectionID)
{
    Tokens copy;
    {
        std::lock_guard guard(m_lock);
        m_stored.erase(connectionID);
        copy = m_stored;
    }
    save(std::move(copy));
}

// A std::exception from the write ends here, so replace() returns true once memory has changed,
// even when the write failed.
void SealedTokenVault::save(Tokens copy)
{
    try {
        m_store.tasks().setAppValueSynchronously(appValueKey, encoded(copy));
    } catch (const std::exception &) {
        // Memory keeps the change for this run.
        qCCritical(logVault, "A calendar's sign-in couldn't be saved");
    }
}

QFuture<SealedTokenVault::Tokens> SealedTokenVault::tokens(NoteStore &store)
{
    auto promise = std::make_shared<QPromise<Tokens>>();
    QFuture<Tokens> out = promise->future();
    promise->start();
    tovra::then(store.tasks().appValue(appValueKey), [promise](QFuture<std::optional<QString>> read) {
        // Stays empty unless both the read and the decoding succeed; the promise finishes with a
        // value either way.
        Tokens tokens;
        try {
            tokens = decode(resultOf(read));
        } catch (...) {
            // Unreadable counts as none: the calendars ask to sign in again.
        }
        promise->addResult(std::move(tokens));
        promise->finish();
    });
    return out;
}

// All or nothing: if the second of three entries can't be read as tokens, the result is empty, not
// the first entry alone.
SealedTokenVault::Tokens SealedTokenVault::decode(const std::optional<QString> &value)
{
    Tokens out;
    if (!value)
        return out;
    try {
        const JSONValue json = JSONValue::decode(value->toUtf8());
        const JSONValue::Object *members = json.objectValue();
        if (!members)
            return {};
        for (const auto &[id, entry] : *members) {
            std::optional<OAuthTokens> tokens = OAuthTokens::fromJSON(entry.encoded(false));
            if (!tokens)
                return {};
            out.insert_or_assign(id, std::move(*tokens));
        }
    } catch (const AppError &) {
        return {};
    }
    return out;
}

std::optional<QString> SealedTokenVault::encoded(const Tokens &tokens)
{
    if (tokens.empty())
        return std::nullopt;
    try {
        JSONValue::Object members;
        // Each entry's JSON text is decoded first so that it nests as JSON, not as a quoted
        // string; decode() encodes it again for fromJSON.
        for (const auto &[id, entry] : tokens)
            members.insert_or_assign(id, JSONValue::decode(entry.toJSON()));
        return QString::fromUtf8(JSONValue(std::move(members)).encoded(false));
    } catch (const AppError &) {
        return std::nullopt;
    }
}

} // namespace tovra
