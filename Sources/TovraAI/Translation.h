// Translation as the assistant sheet uses it: the languages offered, the recognised language
// of a note, whether a pair can be translated here (installed, or supported once its package
// is installed) and one text at a time translated. `ApertiumTranslation` is this computer's;
// tests put in their own. Calls block; any thread.
#pragma once

#include "TovraCore/Blocks.h"

#include <QtCore/QLocale>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace tovra {

class Translator;

class TranslationService {
public:
    enum class Status { installed, supported, unsupported };
    virtual ~TranslationService() = default;
    virtual std::vector<QLocale::Language> supportedLanguages() = 0;
    virtual Status status(QLocale::Language from, QLocale::Language to) = 0;
    // What to install for a supported pair ("apertium-eng-spa").
    virtual QString package(QLocale::Language from, QLocale::Language to) = 0;
    virtual std::optional<QLocale::Language> recognize(const QString &text) = 0;
    // Throws on any failure.
    virtual QString translate(const QString &text, QLocale::Language from, QLocale::Language to) = 0;
};

class ApertiumTranslation final : public TranslationService {
public:
    ApertiumTranslation();
    ~ApertiumTranslation() override;
    std::vector<QLocale::Language> supportedLanguages() override;
    Status status(QLocale::Language from, QLocale::Language to) override;
    QString package(QLocale::Language from, QLocale::Language to) override;
    std::optional<QLocale::Language> recognize(const QString &text) override;
    QString translate(const QString &text, QLocale::Language from, QLocale::Language to) override;

private:
    std::unique_ptr<Translator> m_translator;
};

namespace Translation {

constexpr int sampleBlocks = 50;
constexpr qsizetype sampleLength = 2000;

// How a language is named on screen: in the current locale's words ("Deutsch" in German).
QString displayName(QLocale::Language language);
// By display name, plain comparison; equal names keep their order.
std::vector<QLocale::Language> sorted(std::vector<QLocale::Language> languages);
// The plain text of the first 50 blocks, a line feed between them, cut to 2,000 characters.
QString sample(const std::vector<Block> &blocks);
// English for a text in another language; for English (or an unknown language) the first
// preferred language that isn't English, or none.
std::optional<QLocale::Language> suggestion(std::optional<QLocale::Language> recognized,
                                            const QStringList &preferredLanguages);
// The offered language matching the suggestion, else the first; none for no languages.
std::optional<QLocale::Language> initialTarget(const std::vector<QLocale::Language> &languages,
                                               std::optional<QLocale::Language> suggestion);
// Every text in order through one service, or none when any fails; no texts give an empty list.
std::optional<std::vector<QString>> translateInstalled(TranslationService &service, const std::vector<QString> &texts,
                                                       QLocale::Language from, QLocale::Language to);

} // namespace Translation

} // namespace tovra
