/*
 * Stores, finds and deletes secrets through libsecret's blocking calls and turns their outcomes
 * into Status numbers. The public functions follow one path: connection() gives the service or a
 * status to return, Attributes builds the table to match on, ErrorHolder catches the GError and
 * statusOf() translates it. Nothing is kept here between calls but the constant schema. Qt's
 * `signals` macro is set aside around the include because GLib's D-Bus headers have a field of
 * that name.
 */
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

#include "TovraPlatform/SecretService.h"

#include <memory>

namespace tovra::SecretService {

namespace {

// With SECRET_SCHEMA_NONE the schema's name takes part in matching, so items filed under another
// schema name are not found even if service and account agree. The entry with a null name ends the
// attribute list.
const SecretSchema *schema()
{
    static const SecretSchema s = {
        "app.tovranotes.Secret",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &s;
}

struct ErrorHolder {
    GError *error = nullptr;
    ~ErrorHolder() { g_clear_error(&error); }
};

// The table copies neither keys nor values: it points into `service` and `account`, so both byte
// arrays must stay alive and unchanged as long as the table is used. A null `a` leaves the account
// out, and a search then matches every account of the service.
struct Attributes {
    GHashTable *table;
    QByteArray service;
    QByteArray account;
    Attributes(const QString &s, const QString *a) : table(g_hash_table_new(g_str_hash, g_str_equal)), service(s.toUtf8())
    {
        g_hash_table_insert(table, const_cast<char *>("service"), service.data());
        if (a) {
            account = a->toUtf8();
            g_hash_table_insert(table, const_cast<char *>("account"), account.data());
        }
    }
    ~Attributes() { g_hash_table_unref(table); }
};

// A cancelled call is a G_IO_ERROR as well, so it is picked out before the rest of that domain
// becomes notAvailable. A null error gives ok, so a caller whose call failed without an error must
// choose the status itself, as connection() and store() do.
int statusOf(const GError *error)
{
    if (!error)
        return ok;
    if (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR || error->domain == G_SPAWN_ERROR) {
        if (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CANCELLED)
            return userCanceled;
        return notAvailable;
    }
    if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED)
        return interactionNotAllowed;
    if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_NO_SUCH_OBJECT)
        return itemNotFound;
    return failed;
}

// The process's connection to the service, with a session for passing secrets.
::SecretService *connection(int *status)
{
    ErrorHolder e;
    ::SecretService *service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &e.error);
    *status = service ? ok : statusOf(e.error);
    if (!service && *status == ok)
        *status = notAvailable;
    // The caller owns this reference and must drop it with g_object_unref.
    return service;
}

} // namespace

Lookup read(const QString &service, const QString &account, bool mayUnlock)
{
    Lookup out;
    int status = ok;
    ::SecretService *svc = connection(&status);
    if (!svc)
        return {status, {}};
    Attributes attributes(service, &account);
    ErrorHolder e;
    // Without SECRET_SEARCH_ALL the search returns one match at most, so looking at the first item
    // of the list is enough.
    const auto flags = SecretSearchFlags(SECRET_SEARCH_LOAD_SECRETS | (mayUnlock ? SECRET_SEARCH_UNLOCK : 0));
    GList *items = secret_service_search_sync(svc, schema(), attributes.table, flags, nullptr, &e.error);
    if (e.error) {
        g_object_unref(svc);
        return {statusOf(e.error), {}};
    }
    if (!items) {
        out.status = itemNotFound;
    } else {
        auto *item = SECRET_ITEM(items->data);
        if (secret_item_get_locked(item)) {
            // An item still locked after a search that could unlock it is taken as a dismissed
            // prompt.
            out.status = mayUnlock ? userCanceled : interactionNotAllowed;
        } else if (SecretValue *value = secret_item_get_secret(item)) {
            gsize length = 0;
            const gchar *bytes = secret_value_get(value, &length);
            out.status = ok;
            // A deep copy, since `bytes` belongs to `value`, which is dropped next. The explicit
            // length keeps zero bytes inside the secret.
            out.secret = QByteArray(bytes, qsizetype(length));
            secret_value_unref(value);
        } else {
            out.status = failed;
        }
    }
    g_list_free_full(items, g_object_unref);
    g_object_unref(svc);
    return out;
}

int store(const QString &label, const QString &service, const QString &account, const QByteArray &secret)
{
    int status = ok;
    ::SecretService *svc = connection(&status);
    if (!svc)
        return status;
    Attributes attributes(service, &account);
    SecretValue *value = secret_value_new(secret.constData(), gssize(secret.size()), "application/octet-stream");
    ErrorHolder e;
    const QByteArray name = label.toUtf8();
    const gboolean stored = secret_service_store_sync(svc, schema(), attributes.table, SECRET_COLLECTION_DEFAULT,
                                                      name.constData(), value, nullptr, &e.error);
    secret_value_unref(value);
    g_object_unref(svc);
    if (stored)
        return ok;
    // statusOf() would turn a missing error into ok, so a store that failed without one is
    // reported as failed.
    return e.error ? statusOf(e.error) : failed;
}

int remove(const QString &service, const QString &account)
{
    int status = ok;
    ::SecretService *svc = connection(&status);
    if (!svc)
        return status;
    Attributes attributes(service, &account);
    ErrorHolder e;
    const gboolean removed = secret_service_clear_sync(svc, schema(), attributes.table, nullptr, &e.error);
    g_object_unref(svc);
    // The call returns false both on an error and when nothing matched, so the error has to be
    // looked at first; only after that does false mean itemNotFound.
    if (e.error)
        return statusOf(e.error);
    return removed ? ok : itemNotFound;
}

Accounts accounts(const QString &service)
{
    int status = ok;
    ::SecretService *svc = connection(&status);
    if (!svc)
        return {status, {}};
    Attributes attributes(service, nullptr);
    ErrorHolder e;
    GList *items = secret_service_search_sync(svc, schema(), attributes.table, SECRET_SEARCH_ALL, nullptr, &e.error);
    g_object_unref(svc);
    if (e.error)
        return {statusOf(e.error), {}};
    Accounts out;
    for (GList *l = items; l; l = l->next) {
        GHashTable *found = secret_item_get_attributes(SECRET_ITEM(l->data));
        // An item without the attribute is left out here, while items() lists it with an empty
        // account.
        if (const auto *account = static_cast<const char *>(g_hash_table_lookup(found, "account")))
            out.accounts.append(QString::fromUtf8(account));
        g_hash_table_unref(found);
    }
    g_list_free_full(items, g_object_unref);
    return out;
}

Items items(const QString &service)
{
    int status = ok;
    ::SecretService *svc = connection(&status);
    if (!svc)
        return {status, {}};
    Attributes attributes(service, nullptr);
    ErrorHolder e;
    GList *found = secret_service_search_sync(svc, schema(), attributes.table,
                                              SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS),
                                              nullptr, &e.error);
    g_object_unref(svc);
    if (e.error)
        return {statusOf(e.error), {}};
    Items out;
    for (GList *l = found; l; l = l->next) {
        auto *item = SECRET_ITEM(l->data);
        ItemInfo info;
        GHashTable *attrs = secret_item_get_attributes(item);
        if (const auto *account = static_cast<const char *>(g_hash_table_lookup(attrs, "account")))
            info.account = QString::fromUtf8(account);
        g_hash_table_unref(attrs);
        // Only the length is taken; the bytes stay in the library's own (wiped on free) memory.
        if (SecretValue *value = secret_item_get_secret(item)) {
            gsize length = 0;
            secret_value_get(value, &length);
            info.size = qint64(length);
            secret_value_unref(value);
        }
        info.created = qint64(secret_item_get_created(item));
        info.modified = qint64(secret_item_get_modified(item));
        out.items.append(info);
    }
    g_list_free_full(found, g_object_unref);
    return out;
}

int removeAll(const QString &service)
{
    int status = ok;
    ::SecretService *svc = connection(&status);
    if (!svc)
        return status;
    Attributes attributes(service, nullptr);
    ErrorHolder e;
    // The returned flag is dropped: false without an error means that nothing matched, which is ok
    // here but itemNotFound in remove().
    secret_service_clear_sync(svc, schema(), attributes.table, nullptr, &e.error);
    g_object_unref(svc);
    return e.error ? statusOf(e.error) : ok;
}

} // namespace tovra::SecretService
