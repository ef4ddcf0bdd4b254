// The rules a credential of the high-risk mode must pass: its two kinds, the reasons for
// refusing one with their user texts, and the pure checks that find them. Stateless; any thread.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>

#include <iosfwd>
#include <optional>
#include <utility>

namespace tovra {

class SecureCredential;

enum class CredentialKind { numeric, alphanumeric };

QString rawText(CredentialKind kind);
// Nothing unless "numeric" or "alphanumeric".
std::optional<CredentialKind> credentialKind(const QString &raw);

enum class CredentialProblem {
    tooShort,
    tooLong,
    notDigits,
    repeated,
    sequential,
    keyboardPattern,
    date,
    common,
    singleWord,
    sameAsPrimary,
    reversedPrimary,
    nearPrimary,
    extendsPrimary,
    differentKinds,
};

// The case name.
QString rawText(CredentialProblem problem);
// The user text of a problem.
QString explanation(CredentialProblem problem);
void PrintTo(CredentialProblem problem, std::ostream *os);

using CredentialProblems = QList<CredentialProblem>;

struct CredentialPolicy {
    static constexpr int minimumDigits = 12;
    static constexpr int minimumCharacters = 10;
    static constexpr int maximumCharacters = 128;

    // Characters are user-perceived characters (grapheme clusters).
    using Characters = QList<QString>;

    static QString normalized(const QString &text);
    static Characters characters(const QString &text);

    // In order of detection, without duplicates.
    static CredentialProblems problems(const QString &credential, CredentialKind kind);
    // The rules applied to a held credential; its bytes are copied and the copy wiped.
    static CredentialProblems problems(const SecureCredential &credential);
    // How the second credential stands to the first.
    static CredentialProblems relationProblems(const QString &alternative, const QString &primary);
    static double strengthBits(const QString &credential, CredentialKind kind);

    // The building blocks, exposed for their own tests.
    static bool isRepeated(const Characters &chars);
    static bool isDoubled(const Characters &chars);
    static bool isSequential(const Characters &chars);
    static int keypadCoverage(const Characters &chars);
    static std::pair<int, int> longestConstantStep(const QList<int> &digits);
    static bool containsDate(const QList<int> &digits);
    static bool hasYearsSideBySide(const QList<int> &digits);
    static bool validDate(int year, int month, int day);
    static QStringList leetReadings(const Characters &core);
    static int editDistance(const Characters &a, const Characters &b);
    static const QList<Characters> &keyboardLines();
};

} // namespace tovra
