/*
 * Holds the rules behind the setup sheet without touching a widget: what is wrong with each
 * credential, whether everything needed is there, and when a generated credential stops being
 * shown. Edits arrive through the setters; the problem lists and ready() are worked out from the
 * current strings on each call, so no stored verdict can go stale. take() ends the flow by handing
 * the credentials over and emptying them here.
 */
#include "TovraNotes/Views/HighRisk/HighRiskSetupForm.h"

namespace tovra {

QString HighRiskSetupForm::noun() const
{
    return kind == CredentialKind::numeric ? QStringLiteral("PIN") : QStringLiteral("passcode");
}

CredentialProblems HighRiskSetupForm::problems(const QString &text) const
{
    CredentialProblems list = CredentialPolicy::problems(text, kind);
    // The count is taken on the normalized text, not on the field as typed, and the contains()
    // test keeps tooShort from being listed twice when the policy has already found it.
    if (kind == CredentialKind::numeric
        && CredentialPolicy::characters(CredentialPolicy::normalized(text)).size() < CredentialPolicy::minimumDigits
        && !list.contains(CredentialProblem::tooShort))
        list.prepend(CredentialProblem::tooShort);
    return list;
}

CredentialProblems HighRiskSetupForm::primaryProblems() const
{
    return primary.isEmpty() ? CredentialProblems{} : problems(primary);
}

CredentialProblems HighRiskSetupForm::alternativeProblems() const
{
    if (alternative.isEmpty())
        return {};
    CredentialProblems list = problems(alternative);
    // Only the second credential is compared with the first, so a clash is listed under the second
    // even when the last edit was to the private one.
    if (!primary.isEmpty())
        list += CredentialPolicy::relationProblems(alternative, primary);
    return list;
}

bool HighRiskSetupForm::ready() const
{
    // An empty credential has an empty problem list, so emptiness needs its own test. Two
    // conditions count only where they apply: with destroys off, understandsDestruction may stay
    // false, and without cloud copies no choice is needed.
    return !primary.isEmpty() && !alternative.isEmpty() && primaryProblems().isEmpty()
        && alternativeProblems().isEmpty() && primary == primaryAgain && alternative == alternativeAgain
        && understandsLoss && understandsCopies && understandsSync && (!destroys || understandsDestruction)
        && (!hasCloudCopies || cloudCopy) && !working;
}

void HighRiskSetupForm::setKind(CredentialKind next)
{
    if (next == kind)
        return;
    kind = next;
    primary.clear();
    primaryAgain.clear();
    alternative.clear();
    alternativeAgain.clear();
    shownPrimary.reset();
    shownAlternative.reset();
}

void HighRiskSetupForm::setCredential(bool isPrimary, const QString &text)
{
    (isPrimary ? primary : alternative) = text;
    std::optional<QString> &shown = isPrimary ? shownPrimary : shownAlternative;
    if (shown && text != *shown)
        shown.reset();
}

void HighRiskSetupForm::setRepetition(bool isPrimary, const QString &text)
{
    (isPrimary ? primaryAgain : alternativeAgain) = text;
    std::optional<QString> &shown = isPrimary ? shownPrimary : shownAlternative;
    if (shown && text == (isPrimary ? primary : alternative))
        shown.reset();
}

void HighRiskSetupForm::useRandom(bool isPrimary,
                                  const std::function<QString(CredentialKind, const std::optional<QString> &)> &generate)
{
    const QString &other = isPrimary ? alternative : primary;
    QString made;
    try {
        // Runs before the first assignment: an assignment moved ahead of it would leave a
        // half-changed form after a throw.
        made = generate(kind, other.isEmpty() ? std::nullopt : std::optional(other));
    } catch (const std::exception &) {
        return;
    }
    (isPrimary ? primary : alternative) = made;
    (isPrimary ? primaryAgain : alternativeAgain).clear();
    (isPrimary ? shownPrimary : shownAlternative) = made;
}

HighRiskModel::Enabling HighRiskSetupForm::take()
{
    HighRiskModel::Enabling request;
    request.primary = primary;
    request.alternative = alternative;
    request.kind = kind;
    request.destructionArmed = destroys;
    request.cloudCopy = cloudCopy;
    // Copied, not moved, so the notes are still in the form if turning on fails.
    if (addsSamples)
        request.samples = samples;
    primary.clear();
    primaryAgain.clear();
    alternative.clear();
    alternativeAgain.clear();
    shownPrimary.reset();
    shownAlternative.reset();
    return request;
}

} // namespace tovra
