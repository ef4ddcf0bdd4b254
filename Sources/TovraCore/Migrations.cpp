/*
 * Carries a document up the schema versions by running one step per version. The chain is built
 * once, on first use, and read-only afterwards.
 */
#include "TovraCore/Migrations.h"

namespace tovra {

const DocumentMigrations::Steps &DocumentMigrations::steps()
{
    static const Steps chain = [] {
        Steps s;
        // The key is the version a step starts from, so the last one is currentVersion - 1.
        for (int v = 1; v < DocumentSchema::currentVersion; ++v)
            s.emplace(v, [](JSONValue document) { return document; });
        return s;
    }();
    return chain;
}

JSONValue DocumentMigrations::migrate(JSONValue document, int from, int to, const Steps &steps, int latest)
{
    if (from < 1)
        throw MigrationError(QStringLiteral("Invalid source schema version %1").arg(from));
    if (to < from || latest < to)
        throw MigrationError(QStringLiteral("Cannot migrate document from v%1 to v%2 (latest known: v%3)")
                                 .arg(from)
                                 .arg(to)
                                 .arg(latest));
    // From 3 to 5 this runs steps 3 and 4; with equal versions it runs none.
    for (int v = from; v != to; ++v) {
        const auto it = steps.find(v);
        if (it == steps.end() || !it->second)
            throw MigrationError(QStringLiteral("Missing migration step v%1\u2192v%2").arg(v).arg(v + 1));
        document = it->second(std::move(document));
    }
    return document;
}

} // namespace tovra
