// Whether an action may make a readable copy of notes (print, export, share): always in an
// ordinary library; once agreed per session in an encrypted one; in the high-risk mode's private
// vault only when exports are allowed, with a warning each time. Main thread only.
#pragma once

#include "TovraNotes/Library/HighRiskRole.h"
#include "TovraNotes/Support/Prompter.h"

#include <QtCore/QString>

#include <memory>
#include <optional>

namespace tovra {

class ReadableCopyPolicy {
public:
    using HighRiskRole = tovra::HighRiskRole;
    // Who asks the user; without one every question is answered no.
    void setPrompter(std::shared_ptr<Prompter> prompter) { m_prompter = std::move(prompter); }
    // The same asker, for the commands' panels; may be null.
    Prompter *prompter() const { return m_prompter.get(); }
    // Set by the launch for an encrypted library and for the high-risk mode.
    void setEncryptedLibrary(bool encrypted) { m_encryptedLibrary = encrypted; }
    bool encryptedLibrary() const { return m_encryptedLibrary; }
    // An unlocked encrypted library counts as one too.
    void setVaultOpen(bool open) { m_vaultOpen = open; }
    void setHighRisk(std::optional<HighRiskRole> role) { m_highRisk = role; }
    const std::optional<HighRiskRole> &highRisk() const { return m_highRisk; }
    void setExportsAllowed(bool allowed) { m_exportsAllowed = allowed; }
    // Whether the named action may make a readable copy of notes; asks when it must.
    bool confirm(const QString &action);

private:
    bool ask(const ExportQuestion &question);

    std::shared_ptr<Prompter> m_prompter;
    bool m_encryptedLibrary = false;
    bool m_vaultOpen = false;
    std::optional<HighRiskRole> m_highRisk;
    bool m_exportsAllowed = false;
    bool m_agreed = false;
};

} // namespace tovra
