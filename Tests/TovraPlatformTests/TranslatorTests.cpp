#include "TovraPlatform/Translator.h"

#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

namespace tovra {
namespace {

class Translation : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char *mode : {"eng-spa.mode", "spa-eng.mode", "spa-eng_US.mode", "README", "-x-eng.mode"})
            touch(modes() + QLatin1Char('/') + QString::fromLatin1(mode), "");
    }
    QString modes() const { return m_dir.path(); }
    // A stand-in for the translation program.
    QString program(const char *name, const char *body)
    {
        const QString path = m_dir.filePath(QString::fromLatin1(name));
        touch(path, QByteArray("#!/bin/sh\n") + body + "\n");
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }
    static void touch(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    static TranslationError::Kind failure(const Translator &translator, const TranslationPair &pair)
    {
        try {
            translator.translate(QStringLiteral("Hello"), pair);
        } catch (const TranslationError &error) {
            return error.kind();
        }
        ADD_FAILURE() << "translated";
        return TranslationError::Kind::failed;
    }

private:
    QTemporaryDir m_dir;
};

TEST_F(Translation, PairsComeFromTheInstalledModes)
{
    const Translator translator(QStringLiteral("apertium"), modes());
    EXPECT_EQ(translator.installedPairs(),
              (std::vector<TranslationPair>{{QStringLiteral("eng"), QStringLiteral("spa")},
                                            {QStringLiteral("spa"), QStringLiteral("eng")}}));
    EXPECT_EQ(translator.installedPair(QLocale::English, QLocale::Spanish)->mode(), QStringLiteral("eng-spa"));
    EXPECT_FALSE(translator.installedPair(QLocale::English, QLocale::German));
    EXPECT_EQ(Translator::packageFor(QLocale::Catalan, QLocale::English), QStringLiteral("apertium-eng-cat"));
    EXPECT_EQ(Translator::packageFor(QLocale::Basque, QLocale::English), QStringLiteral("apertium-eu-en"));
    EXPECT_FALSE(Translator::packageFor(QLocale::Japanese, QLocale::English));
}

TEST_F(Translation, TheProgramRunsWithFixedArgumentsAndLimits)
{
    const TranslationPair engSpa{QStringLiteral("eng"), QStringLiteral("spa")};
    // The arguments and the text as the program sees them.
    Translator echo(program("echo-args", "printf '%s|' \"$@\"; cat"), modes());
    EXPECT_EQ(echo.translate(QStringLiteral("Hello; $(rm -rf x) «ok»"), engSpa),
              QStringLiteral("-u|-f|txt|eng-spa|Hello; $(rm -rf x) «ok»"));
    // A pair that isn't installed never reaches the command line.
    EXPECT_EQ(failure(echo, {QStringLiteral("-x"), QStringLiteral("eng")}), TranslationError::Kind::missingPair);
    EXPECT_EQ(failure(echo, {QStringLiteral("eng"), QStringLiteral("deu")}), TranslationError::Kind::missingPair);

    Translator failing(program("failing", "echo broken >&2; exit 3"), modes());
    EXPECT_EQ(failure(failing, engSpa), TranslationError::Kind::failed);
    Translator missing(QStringLiteral("/nonexistent/apertium"), modes());
    EXPECT_EQ(failure(missing, engSpa), TranslationError::Kind::failed);

    Translator slow(program("slow", "exec sleep 30"), modes());
    slow.timeLimit = std::chrono::milliseconds(300);
    EXPECT_EQ(failure(slow, engSpa), TranslationError::Kind::timedOut);

    Translator chatty(program("chatty", "exec yes translated"), modes());
    chatty.outputCap = 64 * 1024;
    EXPECT_EQ(failure(chatty, engSpa), TranslationError::Kind::tooLong);
}

TEST(LanguageRecognizer, NamesTheLanguageOfClearText)
{
    EXPECT_EQ(LanguageRecognizer::language(
                  QStringLiteral("The weather was lovely this morning, so we walked down to the harbour and watched "
                                 "the ferries come in.")),
              QLocale::English);
    EXPECT_EQ(LanguageRecognizer::language(QStringLiteral(
                  "El tiempo era estupendo esta mañana, así que bajamos al puerto a ver llegar los barcos.")),
              QLocale::Spanish);
    EXPECT_EQ(LanguageRecognizer::language(QStringLiteral("xq zzv 123 ##")), std::nullopt);
    EXPECT_EQ(LanguageRecognizer::language(QString()), std::nullopt);
}

TEST(Apertium, TranslatesEnglishToSpanish)
{
    Translator apertium;
    apertium.timeLimit = std::chrono::minutes(2); // a loaded machine starts Apertium's pipeline slowly
    const auto pair = apertium.installedPair(QLocale::English, QLocale::Spanish);
    ASSERT_TRUE(pair) << "scripts/install-deps installs apertium-eng-spa";
    const QString text = QStringLiteral("The house is big and the garden is green.");
    const QString spanish = apertium.translate(text, *pair).trimmed();
    EXPECT_FALSE(spanish.isEmpty());
    EXPECT_NE(spanish, text);
}

} // namespace
} // namespace tovra
