#include "TovraText/Attributes.h"

#include <QtCore/QHash>

#include <algorithm>
#include <mutex>
#include <unordered_map>

namespace tovra {

namespace {

struct KeyName {
    AttributeKey key;
    const char *name;
};

constexpr KeyName kKeyNames[] = {
    {AttributeKey::Block, "tovra.block"},
    {AttributeKey::Marks, "tovra.marks"},
    {AttributeKey::Link, "tovra.link"},
    {AttributeKey::TextColor, "tovra.textColor"},
    {AttributeKey::Highlight, "tovra.highlight"},
    {AttributeKey::FontFamily, "tovra.fontFamily"},
    {AttributeKey::FontSize, "tovra.fontSize"},
    {AttributeKey::ListMarker, "tovra.listMarker"},
    {AttributeKey::CodeLabel, "tovra.codeLabel"},
    {AttributeKey::FloatInset, "tovra.floatInset"},
    {AttributeKey::DetectedLanguage, "tovra.detectedLanguage"},
    {AttributeKey::FoldHover, "tovra.foldHover"},
    {AttributeKey::Display, "tovra.display"},
    {AttributeKey::SyntaxColor, "tovra.syntaxColor"},
    {AttributeKey::Attachment, "tovra.attachment"},
};

std::size_t mix(std::size_t seed, std::size_t v)
{
    return seed ^ (v + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

} // namespace

QString attributeKeyName(AttributeKey key)
{
    for (const auto &k : kKeyNames)
        if (k.key == key)
            return QString::fromLatin1(k.name);
    return QString();
}

std::optional<AttributeKey> attributeKeyFromName(const QString &name)
{
    for (const auto &k : kKeyNames)
        if (name == QLatin1String(k.name))
            return k.key;
    return std::nullopt;
}

bool operator==(const AttributeValue &a, const AttributeValue &b)
{
    if (a.m_v.index() != b.m_v.index())
        return false;
    if (auto *x = std::get_if<AttributeValue::Object>(&a.m_v)) {
        const auto &y = std::get<AttributeValue::Object>(b.m_v);
        if (x->get() == y.get())
            return true;
        if (!*x || !y)
            return false;
        return (*x)->equals(*y);
    }
    return a.m_v == b.m_v;
}

std::size_t AttributeValue::hash() const
{
    std::size_t h = m_v.index();
    std::visit(
        [&](const auto &v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, QString>)
                h = mix(h, qHash(v));
            else if constexpr (std::is_same_v<T, Object>)
                h = mix(h, v ? v->hash() : 0);
            else if constexpr (std::is_same_v<T, double>)
                h = mix(h, std::hash<double>{}(v == 0 ? 0.0 : v));
            else
                h = mix(h, std::hash<T>{}(v));
        },
        m_v);
    return h;
}

QString AttributeValue::debugText() const
{
    return std::visit(
        [](const auto &v) -> QString {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, bool>)
                return v ? QStringLiteral("true") : QStringLiteral("false");
            else if constexpr (std::is_same_v<T, std::int64_t>)
                return QString::number(v);
            else if constexpr (std::is_same_v<T, double>)
                return QString::number(v);
            else if constexpr (std::is_same_v<T, QString>)
                return QLatin1Char('"') + v + QLatin1Char('"');
            else
                return v ? v->debugText() : QStringLiteral("null");
        },
        m_v);
}

struct AttributeSet::Data {
    std::vector<Entry> entries;
    std::size_t hash = 0;
};

namespace {

bool sameEntries(const std::vector<AttributeSet::Entry> &a, const std::vector<AttributeSet::Entry> &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].first != b[i].first || a[i].second != b[i].second)
            return false;
    return true;
}

// Sets alive anywhere, by content hash. Dead entries are swept as their buckets are visited.
class Interner {
public:
    std::shared_ptr<const AttributeSet::Data> intern(std::vector<AttributeSet::Entry> entries)
    {
        std::size_t h = 0;
        for (const auto &[k, v] : entries)
            h = mix(mix(h, std::size_t(k)), v.hash());
        std::lock_guard lock(m_mutex);
        auto &bucket = m_table[h];
        for (auto it = bucket.begin(); it != bucket.end();) {
            if (auto live = it->lock()) {
                if (sameEntries(live->entries, entries))
                    return live;
                ++it;
            } else {
                it = bucket.erase(it);
            }
        }
        auto data = std::make_shared<AttributeSet::Data>();
        data->entries = std::move(entries);
        data->hash = h;
        bucket.push_back(data);
        if (++m_insertions % 4096 == 0)
            sweep();
        return data;
    }

private:
    void sweep()
    {
        for (auto it = m_table.begin(); it != m_table.end();) {
            auto &bucket = it->second;
            bucket.erase(std::remove_if(bucket.begin(), bucket.end(), [](const auto &w) { return w.expired(); }),
                         bucket.end());
            it = bucket.empty() ? m_table.erase(it) : std::next(it);
        }
    }

    std::mutex m_mutex;
    std::unordered_map<std::size_t, std::vector<std::weak_ptr<const AttributeSet::Data>>> m_table;
    std::size_t m_insertions = 0;
};

Interner &interner()
{
    static Interner *i = new Interner; // lives for the process; sets may outlive static destruction
    return *i;
}

const std::shared_ptr<const AttributeSet::Data> &emptyData()
{
    static const std::shared_ptr<const AttributeSet::Data> e = interner().intern({});
    return e;
}

} // namespace

AttributeSet::AttributeSet() : m_data(emptyData()) {}

AttributeSet::AttributeSet(std::vector<Entry> entries)
{
    // Builders that already write keys in order skip the sort and the copy.
    if (std::adjacent_find(entries.begin(), entries.end(),
                           [](const Entry &a, const Entry &b) { return a.first >= b.first; })
        == entries.end()) {
        m_data = interner().intern(std::move(entries));
        return;
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.first < b.first; });
    // Keep the last entry of each key.
    std::vector<Entry> unique;
    unique.reserve(entries.size());
    for (auto &e : entries) {
        if (!unique.empty() && unique.back().first == e.first)
            unique.back() = std::move(e);
        else
            unique.push_back(std::move(e));
    }
    m_data = interner().intern(std::move(unique));
}

bool AttributeSet::isEmpty() const { return m_data->entries.empty(); }
qsizetype AttributeSet::size() const { return qsizetype(m_data->entries.size()); }
const std::vector<AttributeSet::Entry> &AttributeSet::entries() const { return m_data->entries; }
std::size_t AttributeSet::hash() const { return m_data->hash; }

const AttributeValue *AttributeSet::value(AttributeKey key) const
{
    for (const auto &[k, v] : m_data->entries) {
        if (k == key)
            return &v;
        if (k > key)
            break;
    }
    return nullptr;
}

AttributeSet AttributeSet::with(AttributeKey key, AttributeValue value) const
{
    // Built in key order, the key's old entry replaced: no sort and no second copy after.
    const std::vector<Entry> &old = m_data->entries;
    std::vector<Entry> e;
    e.reserve(old.size() + 1);
    auto it = old.begin();
    for (; it != old.end() && it->first < key; ++it)
        e.push_back(*it);
    e.emplace_back(key, std::move(value));
    if (it != old.end() && it->first == key)
        ++it;
    e.insert(e.end(), it, old.end());
    return AttributeSet(std::move(e));
}

AttributeSet AttributeSet::without(AttributeKey key) const
{
    if (!contains(key))
        return *this;
    std::vector<Entry> e;
    e.reserve(m_data->entries.size());
    for (const auto &entry : m_data->entries)
        if (entry.first != key)
            e.push_back(entry);
    return AttributeSet(std::move(e));
}

AttributeSet AttributeSet::merged(const AttributeSet &other) const
{
    if (other.isEmpty())
        return *this;
    std::vector<Entry> e = m_data->entries;
    e.insert(e.end(), other.entries().begin(), other.entries().end());
    return AttributeSet(std::move(e));
}

QString AttributeSet::debugText() const
{
    QString out = QStringLiteral("{");
    bool first = true;
    for (const auto &[k, v] : m_data->entries) {
        if (!first)
            out += QStringLiteral(", ");
        first = false;
        out += attributeKeyName(k).mid(6) + QLatin1Char('=') + v.debugText();
    }
    out += QLatin1Char('}');
    return out;
}

} // namespace tovra
