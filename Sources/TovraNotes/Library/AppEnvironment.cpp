#include "TovraNotes/Library/AppEnvironment.h"

#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Session/EditorSession.h"

namespace tovra {

namespace {
QPointer<AppModel> currentModel;
QPointer<EditorSession> currentSession;
bool encryptedActive = false;
} // namespace

AppModel *AppEnvironment::model()
{
    return currentModel.data();
}

void AppEnvironment::setModel(AppModel *model)
{
    currentModel = model;
}

EditorSession *AppEnvironment::activeSession()
{
    return currentSession.data();
}

void AppEnvironment::setActiveSession(EditorSession *session)
{
    currentSession = session;
}

bool EncryptedLibrary::active()
{
    return encryptedActive;
}

void EncryptedLibrary::setActive()
{
    encryptedActive = true;
}

} // namespace tovra
