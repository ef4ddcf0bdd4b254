/*
 * Decides how the application starts and returns the outcome as a Launch value: ready with a
 * model, locked, failed with a message, or resuming. start finishes pending migration work first
 * and then hands over to opened, which checks for a vault before it opens the database. Store
 * exceptions become failed launches instead of reaching the caller.
 */
#include "TovraNotes/Launch.h"

#include "TovraNotes/AppEnvironment.h"
#include "TovraNotes/AppModel.h"
#include "TovraNotes/DataLocation.h"
#include "TovraNotes/LaunchServices.h"
#include "TovraPlatform/Log.h"
#include "TovraStore/NoteStore.h"
#include "TovraStore/StoreError.h"

#include <typeinfo>

namespace tovra {

Launch Launch::ready(std::shared_ptr<AppModel> model)
{
    Launch launch;
    launch.m_state = State::ready;
    launch.m_model = std::move(model);
    return launch;
}

Launch Launch::locked(QString notice)
{
    Launch launch;
    launch.m_state = State::locked;
    launch.m_message = std::move(notice);
    return launch;
}

Launch Launch::failed(QString message)
{
    Launch launch;
    launch.m_state = State::failed;
    launch.m_message = std::move(message);
    return launch;
}

Launch Launch::resuming()
{
    Launch launch;
    launch.m_state = State::resuming;
    return launch;
}

Launch Launch::start()
{
    // An unset data directory counts as empty too. The check comes before any path is used, so a
    // self-test can't run against the user's own notes.
    if (qEnvironmentVariableIsSet("TOVRANOTES_SELF_TEST") && qEnvironmentVariableIsEmpty("TOVRANOTES_DATA_DIR"))
        return failed(QStringLiteral("Refusing to self-test without TOVRANOTES_DATA_DIR."));

    const QString dir = DataLocation::directory();
    EncryptionMigration migration(dir, DataLocation::databasePath());
    const MigrationOutcome outcome = migration.finishPendingWork(ReadableLeftovers::urls(dir));
    // Asked after the pending work has run, because that work may change what is in the directory.
    // Files found here stop the start before the store is opened.
    if (HighRisk::hasFiles(dir))
        return resuming();
    const QString notice = outcome.notice();
    return opened(notice.isEmpty() ? std::nullopt : std::optional<QString>(notice));
}

Launch Launch::opened(const std::optional<QString> &notice)
{
    const QString dir = DataLocation::directory();
    // With a vault present the plain database isn't opened at all. The locked state carries the
    // notice as its message, empty when there is none.
    if (VaultDirectory::exists(dir))
        return locked(notice.value_or(QString()));

    const QString path = DataLocation::databasePath();
    try {
        auto model = makeModel(NoteStore::open(path), false);
        if (notice)
            model->setNotice(*notice);
        return ready(std::move(model));
    } catch (const StoreError &error) {
        // These two kinds get advice of their own. Other failures are logged and fall through to
        // the general message at the end.
        if (error.kind() == StoreError::Kind::schemaTooNew)
            return failed(QStringLiteral("Your notes were saved by a newer version of TovraNotes (database v%1, "
                                         "this version supports v%2). Update TovraNotes to open them. Nothing was "
                                         "changed.")
                              .arg(error.found())
                              .arg(error.supported()));
        if (error.kind() == StoreError::Kind::alreadyOpen)
            return failed(QStringLiteral("These notes are open in another copy of TovraNotes. Quit it first; two "
                                         "copies writing the same notes could lose changes."));
        qCCritical(logApp, "Store failed to open: %s", kindName(error.kind()));
    } catch (const std::exception &error) {
        // Logs the exception's type and leaves out its text.
        qCCritical(logApp, "Store failed to open: %s", typeid(error).name());
    }
    return failed(QStringLiteral("TovraNotes couldn't open its database at %1. Nothing was changed.").arg(path));
}

std::shared_ptr<AppModel> Launch::makeModel(std::unique_ptr<NoteStore> store, bool)
{
    auto model = std::make_shared<AppModel>(std::move(store));
    // The environment gets a plain pointer; ownership stays with the shared pointer returned here,
    // which the ready Launch then holds.
    AppEnvironment::setModel(model.get());
    return model;
}

} // namespace tovra
