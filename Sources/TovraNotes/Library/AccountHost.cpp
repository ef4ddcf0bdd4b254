/*
 * Answers the account service's questions about an open library by passing each call on to the
 * library model, its presentation, vault, storage or store. It keeps no state beyond the model
 * reference, so each answer is as current as the model.
 */
#include "TovraNotes/Library/AccountHost.h"

#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Library/PresentationController.h"
#include "TovraNotes/Library/SettingsSync.h"
#include "TovraNotes/Library/VaultSession.h"

namespace tovra {

// The model becomes the QObject parent, which lets of() find this host again.
ModelAccountHost::ModelAccountHost(AppModel &model) : AccountHost(&model), m_model(model) {}

ModelAccountHost &ModelAccountHost::of(AppModel &model)
{
    // Only direct children are searched, so a second call gets the same host.
    if (auto *host = model.findChild<ModelAccountHost *>(QString(), Qt::FindDirectChildrenOnly))
        return *host;
    return *new ModelAccountHost(model);
}

bool ModelAccountHost::highRisk() const
{
    // Either source is enough; a library without a vault is judged by its readable copies alone.
    return m_model.presentation().readableCopies().highRisk().has_value() ||
           (m_model.vault() && m_model.vault()->highRisk());
}

bool ModelAccountHost::encrypted() const
{
    return m_model.vault() != nullptr;
}

StorageService &ModelAccountHost::storage()
{
    return m_model.storage();
}

NoteStore &ModelAccountHost::store()
{
    return m_model.store();
}

void ModelAccountHost::attachSettings(SettingsSync &sync)
{
    sync.attach(m_model);
}

void ModelAccountHost::showNotice(const QString &text)
{
    m_model.presentation().setNotice(text);
}

void ModelAccountHost::showError(const QString &text)
{
    m_model.presentation().setErrorMessage(text);
}

} // namespace tovra
