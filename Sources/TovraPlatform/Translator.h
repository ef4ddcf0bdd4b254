// Translation by this computer's Apertium: the language pairs whose modes are installed, the
// pairs Debian packages (so a missing one can be named), and one `apertium` process per text
// with fixed arguments, the text on stdin, a time limit and an output cap; never a shell.
// The language of a text by CLD2. Calls block; any thread.
#pragma once

#include "TovraPlatform/AppError.h"

#include <QtCore/QLocale>
#include <QtCore/QString>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace tovra {

// One direction of translation, by the codes of Apertium's mode ("eng", "spa").
struct TranslationPair {
    QString source;
    QString target;
    QString mode() const { return source + QLatin1Char('-') + target; }
    friend bool operator==(const TranslationPair &, const TranslationPair &) = default;
};

class TranslationError : public AppError {
public:
    enum class Kind : std::uint8_t {
        missingPair, // not installed here
        failed,      // the program could not start, crashed or said it failed
        timedOut,
        tooLong, // its output passed the cap
    };
    explicit TranslationError(Kind kind);
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

class Translator {
public:
    explicit Translator(QString program = QStringLiteral("apertium"),
                        QString modesFolder = QStringLiteral("/usr/share/apertium/modes"));

    // The language of an Apertium code ("eng", "es", "nob"); AnyLanguage when unknown.
    static QLocale::Language language(const QString &code);
    // The pairs this computer has, from the names of the installed modes; variants
    // ("spa-eng_US") left out.
    std::vector<TranslationPair> installedPairs() const;
    std::optional<TranslationPair> installedPair(QLocale::Language from, QLocale::Language to) const;
    // The Debian package that holds a pair between the two languages (either direction).
    static std::optional<QString> packageFor(QLocale::Language a, QLocale::Language b);
    // The languages of Debian's pair packages.
    static std::vector<QLocale::Language> supportedLanguages();

    // The text translated; throws TranslationError. A pair that isn't installed is missingPair.
    QString translate(const QString &text, const TranslationPair &pair) const;

    std::chrono::milliseconds timeLimit{20000};
    qsizetype outputCap = 4 * 1024 * 1024;

private:
    QString m_program;
    QString m_modesFolder;
};

namespace LanguageRecognizer {
// The text's language when CLD2 is sure of it; none for unrecognised or unreliable text.
std::optional<QLocale::Language> language(const QString &text);
} // namespace LanguageRecognizer

} // namespace tovra
