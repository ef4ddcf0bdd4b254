#include "TovraAI/Translation.h"

#include "TovraPlatform/LanguageNames.h"
#include "TovraPlatform/Translator.h"
#include "TovraPlatform/Unicode.h"

#include <algorithm>

namespace tovra {

ApertiumTranslation::ApertiumTranslation() : m_translator(std::make_unique<Translator>()) {}
ApertiumTranslation::~ApertiumTranslation() = default;

std::vector<QLocale::Language> ApertiumTranslation::supportedLanguages()
{
    return Translator::supportedLanguages();
}

TranslationService::Status ApertiumTranslation::status(QLocale::Language from, QLocale::Language to)
{
    if (m_translator->installedPair(from, to))
        return Status::installed;
    return Translator::packageFor(from, to) ? Status::supported : Status::unsupported;
}

QString ApertiumTranslation::package(QLocale::Language from, QLocale::Language to)
{
    return Translator::packageFor(from, to).value_or(QString());
}

std::optional<QLocale::Language> ApertiumTranslation::recognize(const QString &text)
{
    return LanguageRecognizer::language(text);
}

QString ApertiumTranslation::translate(const QString &text, QLocale::Language from, QLocale::Language to)
{
    const std::optional<TranslationPair> pair = m_translator->installedPair(from, to);
    if (!pair)
        throw TranslationError(TranslationError::Kind::missingPair);
    return m_translator->translate(text, *pair);
}

namespace Translation {

QString displayName(QLocale::Language language)
{
    return languageName(language, QLocale());
}

std::vector<QLocale::Language> sorted(std::vector<QLocale::Language> languages)
{
    std::stable_sort(languages.begin(), languages.end(), [](QLocale::Language a, QLocale::Language b) {
        return QString::compare(displayName(a), displayName(b), Qt::CaseSensitive) < 0;
    });
    return languages;
}

QString sample(const std::vector<Block> &blocks)
{
    QStringList texts;
    for (std::size_t i = 0; i < blocks.size() && i < std::size_t(sampleBlocks); ++i)
        texts.push_back(blocks[i].plainText());
    return Unicode::graphemePrefix(texts.join(QLatin1Char('\n')), sampleLength);
}

std::optional<QLocale::Language> suggestion(std::optional<QLocale::Language> recognized,
                                            const QStringList &preferredLanguages)
{
    if (recognized.value_or(QLocale::English) != QLocale::English)
        return QLocale::English;
    for (const QString &name : preferredLanguages) {
        const QLocale::Language language = QLocale(name).language();
        if (language != QLocale::English && language != QLocale::C && language != QLocale::AnyLanguage)
            return language;
    }
    return std::nullopt;
}

std::optional<QLocale::Language> initialTarget(const std::vector<QLocale::Language> &languages,
                                               std::optional<QLocale::Language> suggestion)
{
    if (languages.empty())
        return std::nullopt;
    if (suggestion)
        for (QLocale::Language language : languages)
            if (language == *suggestion)
                return language;
    return languages.front();
}

std::optional<std::vector<QString>> translateInstalled(TranslationService &service, const std::vector<QString> &texts,
                                                       QLocale::Language from, QLocale::Language to)
{
    std::vector<QString> out;
    out.reserve(texts.size());
    for (const QString &text : texts) {
        try {
            out.push_back(service.translate(text, from, to));
        } catch (const std::exception &) { // one failing text fails them all; the sheet words it
            return std::nullopt;
        }
    }
    return out;
}

} // namespace Translation

} // namespace tovra
