// Binary property lists and keyed archives come from outside: any bytes either parse or end in
// the reader's own failure; every getter of a parsed archive answers without looping, even on a
// graph that refers to itself; and what parsed, written again, reads back to the same values.
#include "FuzzSupport.h"

#include "TovraNotability/BinaryPlist.h"
#include "TovraNotability/BinaryPlistWriter.h"

#include <cmath>

using namespace tovra;

namespace {

using W = BinaryPlistWriter::Value;

// Containers are expanded to a small depth and node count: the table may be cyclic.
std::optional<W> rebuild(const BinaryPlist &plist, std::int64_t number, int depth, int &budget)
{
    if (--budget < 0 || depth > 6)
        return std::nullopt;
    const BinaryPlist::Value &v = plist.objects()[std::size_t(number)];
    if (const auto *b = std::get_if<bool>(&v))
        return W::boolean(*b);
    if (const auto *i = std::get_if<std::int64_t>(&v))
        return W::integer(*i);
    if (const auto *r = std::get_if<BinaryPlist::Real>(&v))
        return W::realNumber(r->value);
    if (const auto *d = std::get_if<BinaryPlist::Date>(&v))
        return W::date(d->seconds);
    if (const auto *bytes = std::get_if<QByteArray>(&v))
        return W::data(*bytes);
    if (const auto *text = std::get_if<QString>(&v))
        return W::string(*text);
    if (const auto *uid = std::get_if<BinaryPlist::Uid>(&v))
        return W::uid(uid->value);
    if (const auto *list = std::get_if<BinaryPlist::Array>(&v)) {
        std::vector<W> items;
        for (const std::int64_t m : list->members) {
            auto item = rebuild(plist, m, depth + 1, budget);
            if (!item)
                return std::nullopt;
            items.push_back(std::move(*item));
        }
        return W::array(std::move(items));
    }
    if (const auto *dict = std::get_if<BinaryPlist::Dictionary>(&v)) {
        W::Pairs pairs;
        for (qsizetype i = 0; i < dict->keys.size(); ++i) {
            const auto *key = std::get_if<QString>(&plist.objects()[std::size_t(dict->keys[i])]);
            auto value = rebuild(plist, dict->values[i], depth + 1, budget);
            if (!key || !value)
                return std::nullopt;
            pairs.emplace_back(*key, std::move(*value));
        }
        return W::dictionary(std::move(pairs));
    }
    return std::nullopt; // null has no written form
}

bool sameScalar(const BinaryPlist::Value &a, const BinaryPlist::Value &b)
{
    const auto *ra = std::get_if<BinaryPlist::Real>(&a);
    const auto *rb = std::get_if<BinaryPlist::Real>(&b);
    if (ra && rb && std::isnan(ra->value))
        return std::isnan(rb->value);
    const auto *da = std::get_if<BinaryPlist::Date>(&a);
    const auto *db = std::get_if<BinaryPlist::Date>(&b);
    if (da && db && std::isnan(da->seconds))
        return std::isnan(db->seconds);
    if (std::holds_alternative<BinaryPlist::Array>(a) || std::holds_alternative<BinaryPlist::Dictionary>(a))
        return a.index() == b.index();
    return a == b;
}

void walk(const KeyedArchive &archive)
{
    static const QString keys[] = {QStringLiteral("$class"), QStringLiteral("NS.objects"), QStringLiteral("root"),
                                   QStringLiteral("NS.string")};
    (void)archive.archiver();
    const std::size_t count = std::min<std::size_t>(archive.plist().objects().size(), 2'000);
    for (std::size_t n = 0; n < count; ++n) {
        const auto object = archive.resolve(std::int64_t(n));
        if (!object)
            continue;
        FUZZ_CHECK(std::size_t(object->index()) < archive.plist().objects().size());
        (void)object->isNull();
        (void)object->className();
        (void)object->string();
        (void)object->integer();
        (void)object->real();
        (void)object->boolean();
        (void)object->data();
        (void)object->date();
        for (const auto &member : object->array())
            FUZZ_CHECK(!member.isNull());
        for (const auto &[key, member] : object->dictionary())
            FUZZ_CHECK(!member.isNull());
        for (const QString &key : keys) {
            if (const auto member = (*object)[key])
                FUZZ_CHECK(!member->isNull());
            (void)object->rawMember(key);
        }
    }
    (void)archive.root(QStringLiteral("root"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    BinaryPlist::Limits limits;
    limits.maxObjects = 100'000;
    limits.maxMembers = 100'000;
    try {
        const BinaryPlist plist(input, limits);
        FUZZ_CHECK(!plist.objects().empty());
        FUZZ_CHECK(plist.top() >= 0 && std::size_t(plist.top()) < plist.objects().size());
        int budget = 5'000;
        if (const auto tree = rebuild(plist, plist.top(), 0, budget)) {
            const BinaryPlist again(BinaryPlistWriter::encode(*tree));
            FUZZ_CHECK(sameScalar(again.objects()[0], plist.objects()[std::size_t(plist.top())]));
        }
    } catch (const BinaryPlist::Failure &) {
    }
    try {
        walk(KeyedArchive(input, limits));
    } catch (const BinaryPlist::Failure &) {
    }
    return 0;
}
