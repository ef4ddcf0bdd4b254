/*
 * Keeps an account per email address, with its uploaded keys, its history of device lists and the
 * time each listed key joined, and answers key and list calls from it. Uploads and look-ups are
 * checked for form first, and m_mutex is taken only for the part that touches the accounts.
 * putKey() and removeKey() change the keys, while putList() extends the history and works out the
 * join times. lookUp() joins both: lists and join times from the history, confirmations from the
 * keys. The remaining methods let a test set the clock or state directly and read it back.
 */
#include "FakeSealingDirectory.h"

#include "TovraAuth/Sealing/SealingKeyEncoding.h"
#include "TovraCore/PlainEmail.h"
#include "TovraFoundation/JSONValue.h"

#include <QtCore/QDateTime>

#include <algorithm>

namespace tovra {

namespace {

using Reply = LoopbackHttpServer::Reply;

// Both ways decoding can fail become nullopt, so callers turn them into an ordinary refusal and no
// exception leaves the model.
std::optional<JSONValue> bodyOf(const QByteArray &bytes)
{
    try {
        return JSONValue::decode(bytes, 192);
    } catch (const JSONError &) {
        return std::nullopt;
    } catch (const TooDeeplyNested &) {
        return std::nullopt;
    }
}

// Names come in the object's own order, and callers compare them with a sorted list. Anything but
// an object gives an empty list, which matches none of the expected ones.
std::vector<QString> membersOf(const JSONValue &object)
{
    std::vector<QString> names;
    if (const auto *o = object.objectValue())
        for (const auto &[name, value] : *o)
            names.push_back(name);
    return names;
}

} // namespace

void FakeSealingDirectory::setNow(std::int64_t ms)
{
    std::lock_guard l(m_mutex);
    m_now = ms;
}

// Takes no lock: putKey() and putList() call it while they hold m_mutex. Without setNow() it
// follows the system clock.
std::int64_t FakeSealingDirectory::now() const
{
    return m_now ? *m_now : QDateTime::currentMSecsSinceEpoch();
}

void FakeSealingDirectory::setName(const QString &email, const QString &name)
{
    std::lock_guard l(m_mutex);
    // Creates the account if needed. Until it has a list, lookUp() still leaves it out.
    m_accounts[email].name = name;
}

Reply FakeSealingDirectory::keys(const QString &email)
{
    std::lock_guard l(m_mutex);
    JSONValue::Array keys;
    for (const Key &key : m_accounts[email].keys)
        keys.push_back(key.object);
    return Reply::json(200, JSONValue(JSONValue::Object{{QStringLiteral("keys"), JSONValue(std::move(keys))}}).encoded());
}

Reply FakeSealingDirectory::putKey(const QString &email, const QString &id, const QByteArray &bytes)
{
    const auto idBytes = SealingKeyEncoding::data(id);
    if (!idBytes || idBytes->size() != 16)
        return Reply::refusal("key id");
    const auto body = bodyOf(bytes);
    // Encoding the decoded body again must give the same bytes, so extra spaces or members in
    // another order are refused even though the JSON means the same.
    if (!body || body->encoded() != bytes)
        return Reply::refusal("key upload is not compact JSON with sorted members");
    // The members must match exactly, with confirmation as the one optional extra. An upload that
    // brings its own "id" or "created" is refused, as those are added below.
    std::vector<QString> expected = {"agreement", "name", "signing"};
    if (body->find(QStringLiteral("confirmation")))
        expected = {"agreement", "confirmation", "name", "signing"};
    if (membersOf(*body) != expected)
        return Reply::refusal("key upload members");
    JSONValue::Object object = *body->objectValue();
    if (!SealingKeyEncoding::point(body->find("agreement")->stringValue().value_or(QString()))
        || !SealingKeyEncoding::point(body->find("signing")->stringValue().value_or(QString()))
        || !body->find("name")->isString())
        return Reply::refusal("key upload values");
    if (const JSONValue *c = body->find(QStringLiteral("confirmation")); c && !SealingListConfirmation::fromTransport(*c))
        return Reply::refusal("confirmation");
    std::lock_guard l(m_mutex);
    Account &account = m_accounts[email];
    const auto existing = std::find_if(account.keys.begin(), account.keys.end(), [&](const Key &k) { return k.id == id; });
    // Uploading an id again replaces the key but keeps its first creation time: stored at 1000 and
    // sent again at 5000, it still says 1000. A confirmation missing from the second upload is
    // gone afterwards.
    const JSONValue created = existing != account.keys.end() ? *existing->object.find(QStringLiteral("created"))
                                                             : JSONValue(static_cast<long long>(now()));
    object.insert_or_assign(QStringLiteral("id"), JSONValue(id));
    object.insert_or_assign(QStringLiteral("created"), created);
    if (existing != account.keys.end())
        existing->object = JSONValue(std::move(object));
    else
        account.keys.push_back({id, JSONValue(std::move(object))});
    return Reply::json(200, "{}");
}

// Takes away the key and with it its confirmation. Device lists and join times stay, and a second
// removal gets a 404.
Reply FakeSealingDirectory::removeKey(const QString &email, const QString &id)
{
    std::lock_guard l(m_mutex);
    auto &keys = m_accounts[email].keys;
    const auto found = std::find_if(keys.begin(), keys.end(), [&](const Key &k) { return k.id == id; });
    if (found == keys.end())
        return Reply::json(404, R"({"error":"not_found"})");
    keys.erase(found);
    return Reply::json(200, "{}");
}

Reply FakeSealingDirectory::putList(const QString &email, const QByteArray &bytes)
{
    const auto body = bodyOf(bytes);
    if (!body || membersOf(*body) != std::vector<QString>{"list", "sig"})
        return Reply::refusal("list upload members");
    auto list = SealingDeviceList::fromTransport(*body);
    if (!list || list->account() != email)
        return Reply::refusal("list");
    std::lock_guard l(m_mutex);
    Account &account = m_accounts[email];
    // The first list must have seq 1, and a later one must follow the newest stored list. A
    // conflict returns before anything is changed.
    const bool follows = account.lists.empty() ? list->seq() == 1 : account.lists.back().precedes(*list);
    if (!follows)
        return Reply::json(409, R"({"error":"conflict"})");
    // Built anew from the keys in the list: if k1 joined at 1000 and a list with k1 and k2 arrives
    // at 5000, k1 keeps 1000 and k2 gets 5000. A key that is left out loses its time and counts as
    // new if it returns.
    std::map<QString, std::int64_t> joined;
    for (const auto &key : list->keys()) {
        const auto before = account.joined.find(key.id);
        joined[key.id] = before != account.joined.end() ? before->second : now();
    }
    account.joined = std::move(joined);
    account.lists.push_back(std::move(*list));
    return Reply::json(200, "{}");
}

Reply FakeSealingDirectory::lookUp(const QByteArray &bytes)
{
    const auto body = bodyOf(bytes);
    if (!body || body->encoded() != bytes)
        return Reply::refusal("look-up is not compact JSON with sorted members");
    const auto members = membersOf(*body);
    if (members != std::vector<QString>{"emails"} && members != std::vector<QString>{"emails", "since"})
        return Reply::refusal("look-up members");
    const JSONValue::Array *emails = body->find(QStringLiteral("emails"))->arrayValue();
    if (!emails || emails->empty() || emails->size() > 20)
        return Reply::refusal("emails");
    QStringList addresses;
    for (const JSONValue &e : *emails) {
        const QString address = e.stringValue().value_or(QString());
        // Each address must be greater than the one before as UTF-8 bytes, which rules out
        // duplicates as well as wrong order.
        if (PlainEmail::normalized(address) != address || (!addresses.isEmpty() && addresses.last().toUtf8() >= address.toUtf8()))
            return Reply::refusal("emails are not normalised, distinct and sorted");
        addresses.append(address);
    }
    std::map<QString, std::int64_t> since;
    if (const JSONValue *s = body->find(QStringLiteral("since"))) {
        // An empty "since" is refused, so a client with nothing to report has to leave the member
        // out. Its entries may name only addresses asked for in the same request.
        if (!s->objectValue() || s->objectValue()->empty())
            return Reply::refusal("since");
        for (const auto &[address, seq] : *s->objectValue()) {
            if (!addresses.contains(address) || !seq.integerValue())
                return Reply::refusal("since entry");
            since[address] = *seq.integerValue();
        }
    }
    std::lock_guard l(m_mutex);
    JSONValue::Array people;
    for (const QString &address : addresses) {
        const auto found = m_accounts.find(address);
        // An unknown address and an account without lists are both left out of the answer without
        // an error.
        if (found == m_accounts.end() || found->second.lists.empty())
            continue;
        const Account &account = found->second;
        std::vector<const SealingDeviceList *> sent;
        // With lists 1 to 5 stored, a since of 3 sends 4 and 5, and no entry sends the whole
        // history. A since of 5 would send none, so the newest is sent again; the join times added
        // below need a last list to sit on.
        for (const auto &list : account.lists)
            if (!since.count(address) || list.seq() > since[address])
                sent.push_back(&list);
        if (sent.empty())
            sent.push_back(&account.lists.back());
        JSONValue::Array lists;
        for (const SealingDeviceList *list : sent)
            lists.push_back(list->transport());
        // Join times describe the present state, so they go on the last list sent and not on the
        // older ones. The list is copied to add the member, which leaves the stored one unchanged.
        JSONValue::Object last = *lists.back().objectValue();
        JSONValue::Object joined;
        for (const auto &[id, ms] : account.joined)
            joined.insert_or_assign(id, JSONValue(static_cast<long long>(ms)));
        last.insert_or_assign(QStringLiteral("joined"), JSONValue(std::move(joined)));
        lists.back() = JSONValue(std::move(last));
        JSONValue::Array confirmations;
        // Confirmations come from the keys uploaded now, whether or not the lists name them.
        for (const Key &key : account.keys)
            if (const JSONValue *c = key.object.find(QStringLiteral("confirmation")))
                confirmations.push_back(*c);
        JSONValue::Object person;
        person.insert_or_assign(QStringLiteral("email"), JSONValue(address));
        person.insert_or_assign(QStringLiteral("name"), JSONValue(account.name));
        person.insert_or_assign(QStringLiteral("lists"), JSONValue(std::move(lists)));
        person.insert_or_assign(QStringLiteral("confirmations"), JSONValue(std::move(confirmations)));
        people.push_back(JSONValue(std::move(person)));
    }
    return Reply::json(200,
                       JSONValue(JSONValue::Object{{QStringLiteral("people"), JSONValue(std::move(people))}}).encoded());
}

// Returns a copy, so the caller can use it without the lock. The search does not create an account
// for an unknown address.
std::vector<SealingDeviceList> FakeSealingDirectory::lists(const QString &email) const
{
    std::lock_guard l(m_mutex);
    const auto found = m_accounts.find(email);
    return found == m_accounts.end() ? std::vector<SealingDeviceList>() : found->second.lists;
}

// Skips the order and account checks of putList(), so a test can set up a history that an upload
// could not produce. Join times are left as they were; setJoined() changes those.
void FakeSealingDirectory::replaceLists(const QString &email, std::vector<SealingDeviceList> lists)
{
    std::lock_guard l(m_mutex);
    m_accounts[email].lists = std::move(lists);
}

void FakeSealingDirectory::setJoined(const QString &email, const QString &id, std::int64_t ms)
{
    std::lock_guard l(m_mutex);
    m_accounts[email].joined[id] = ms;
}

// Counts uploaded keys, not the keys named in device lists.
int FakeSealingDirectory::publishedCount(const QString &email) const
{
    std::lock_guard l(m_mutex);
    const auto found = m_accounts.find(email);
    return found == m_accounts.end() ? 0 : int(found->second.keys.size());
}

} // namespace tovra
