/*
 * Keeps a guarded pointer that reads null once the model is destroyed, and a flag that can only
 * turn from false to true.
 */
#include "TovraNotes/Library/AppEnvironment.h"

#include "TovraNotes/Library/AppModel.h"

namespace tovra {

namespace {
QPointer<AppModel> currentModel;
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

bool EncryptedLibrary::active()
{
    return encryptedActive;
}

void EncryptedLibrary::setActive()
{
    encryptedActive = true;
}

} // namespace tovra
