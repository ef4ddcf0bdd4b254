/*
 * Tests the private vault first, so neither an ordinary library nor an earlier yes can skip its
 * question; the other cases fall through to the agreement kept in m_agreed.
 */
#include "TovraNotes/Library/ReadableCopyPolicy.h"

namespace tovra {

bool ReadableCopyPolicy::ask(const ExportQuestion &question)
{
    return m_prompter && m_prompter->askAboutExport(question);
}

bool ReadableCopyPolicy::confirm(const QString &action)
{
    if (m_highRisk == HighRiskRole::privateVault) {
        if (m_exportsAllowed)
            return ask({ExportQuestion::Kind::warning, action});
        // Whatever is answered here, the action stays refused.
        ask({ExportQuestion::Kind::exportsOff, {}});
        return false;
    }
    if ((!m_encryptedLibrary && !m_vaultOpen) || m_agreed)
        return true;
    if (!ask({ExportQuestion::Kind::readableCopy, {}}))
        return false;
    m_agreed = true;
    return true;
}

} // namespace tovra
