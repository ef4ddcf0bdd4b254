// What the high-risk setup sheet holds and decides, apart from its widgets: the two
// credentials and their repetitions, a generated credential shown until it is typed back or
// replaced, the problem lists that follow each keystroke, and when the mode may be turned on.
#pragma once

#include "TovraNotes/Library/HighRiskModel.h"
#include "TovraNotes/Library/HighRiskSamples.h"
#include "TovraSecurityMode/CredentialPolicy.h"

#include <QtCore/QString>

#include <functional>
#include <optional>
#include <vector>

namespace tovra {

struct HighRiskSetupForm {
    CredentialKind kind = CredentialKind::alphanumeric;
    QString primary, primaryAgain, alternative, alternativeAgain;
    std::optional<QString> shownPrimary, shownAlternative;
    bool addsSamples = false;
    std::vector<HighRiskSamples::Note> samples;
    bool hasCloudCopies = false;
    std::optional<CloudCopyChoice> cloudCopy;
    bool understandsLoss = false, understandsCopies = false, understandsSync = false;
    bool destroys = false, understandsDestruction = false;
    bool working = false;
    bool checking = false;
    std::optional<QString> failure;
    std::optional<QString> checkReport;

    // "PIN" or "passcode".
    QString noun() const;
    // The policy's problems; with a PIN of 11 characters or fewer, "too short" comes first.
    CredentialProblems problems(const QString &text) const;
    CredentialProblems primaryProblems() const;
    CredentialProblems alternativeProblems() const;
    bool ready() const;
    bool canTurnOn() const { return ready() && !checking; }

    // A change of kind clears the four fields and any shown credential.
    void setKind(CredentialKind next);
    // Typing over a shown credential, or typing it back, hides it.
    void setCredential(bool isPrimary, const QString &text);
    void setRepetition(bool isPrimary, const QString &text);
    // A generated credential: set, its repetition cleared, shown. A generator failure changes nothing.
    void useRandom(bool isPrimary, const std::function<QString(CredentialKind, const std::optional<QString> &)> &generate);
    // Takes the credentials out (the fields empty at once) with what turning on needs.
    HighRiskModel::Enabling take();
};

} // namespace tovra
