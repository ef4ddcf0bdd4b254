// Brings stored documents of older schema versions forward to the current one, one
// version at a time, before they are validated. Pure; any thread.
#pragma once

#include "TovraPlatform/AppError.h"

#include "TovraCore/DocumentSchema.h"
#include "TovraFoundation/JSONValue.h"

#include <exception>
#include <functional>
#include <map>

namespace tovra {

struct DocumentMigrations {
    // A migration failure with its English message. Equal when the messages are.
    class MigrationError : public AppError {
    public:
        explicit MigrationError(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
        const QString &message() const { return m_message; }
        const char *what() const noexcept override { return m_utf8.constData(); }
        friend bool operator==(const MigrationError &a, const MigrationError &b) { return a.m_message == b.m_message; }

    private:
        QString m_message;
        QByteArray m_utf8;
    };

    // Turns a document of version v into one of v + 1. May throw.
    using Step = std::function<JSONValue(JSONValue)>;
    using Steps = std::map<int, Step>;

    // The 18 steps under source versions 1 to 18; each leaves the document as it is, since
    // validation accepts every older form and fills in the current one.
    static const Steps &steps();

    // The document brought from version `from` to `to`. Throws MigrationError (or a step's
    // own error, unchanged). The caller's value is never modified.
    static JSONValue migrate(JSONValue document, int from, int to = DocumentSchema::currentVersion,
                             const Steps &steps = DocumentMigrations::steps(),
                             int latest = DocumentSchema::currentVersion);
};

} // namespace tovra
