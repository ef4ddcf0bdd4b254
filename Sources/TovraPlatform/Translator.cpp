/*
 * Translates text by running an external program once per call and reading its standard output,
 * with translation pairs taken from the names of the mode files in a folder. Mode codes come in
 * two- and three-letter forms, so lookups by language turn both sides into QLocale languages
 * through language() before comparing. A caller finds a pair with installedPair() and hands it to
 * translate(), which checks it against the folder again; packageFor() and supportedLanguages()
 * consult only the fixed package table, whatever is installed.
 */
#include "TovraPlatform/Translator.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>

namespace tovra {

namespace {

const char *translationErrorName(TranslationError::Kind kind)
{
    // With no default case, a compiler can warn about a kind that isn't listed; until it is
    // listed, it would be reported as tooLong.
    switch (kind) {
    case TranslationError::Kind::missingPair: return "TranslationError.missingPair";
    case TranslationError::Kind::failed: return "TranslationError.failed";
    case TranslationError::Kind::timedOut: return "TranslationError.timedOut";
    case TranslationError::Kind::tooLong: break;
    }
    return "TranslationError.tooLong";
}

// Debian 12's Apertium pair packages and the codes of their modes.
struct DebianPairPackage {
    const char *package;
    const char *a;
    const char *b;
};
constexpr DebianPairPackage kDebianPairPackages[] = {
    {"apertium-afr-nld", "afr", "nld"}, {"apertium-arg-cat", "arg", "cat"}, {"apertium-bel-rus", "bel", "rus"},
    {"apertium-br-fr", "br", "fr"},     {"apertium-cat-ita", "cat", "ita"}, {"apertium-cat-srd", "cat", "srd"},
    {"apertium-dan-nor", "dan", "nor"}, {"apertium-en-gl", "en", "gl"},     {"apertium-eng-cat", "eng", "cat"},
    {"apertium-eng-spa", "eng", "spa"}, {"apertium-eo-ca", "eo", "ca"},     {"apertium-eo-en", "eo", "en"},
    {"apertium-eo-es", "eo", "es"},     {"apertium-eo-fr", "eo", "fr"},     {"apertium-es-gl", "es", "gl"},
    {"apertium-es-pt", "es", "pt"},     {"apertium-es-ro", "es", "ro"},     {"apertium-eu-en", "eu", "en"},
    {"apertium-eu-es", "eu", "es"},     {"apertium-fra-cat", "fra", "cat"}, {"apertium-fra-frp", "fra", "frp"},
    {"apertium-hbs-eng", "hbs", "eng"}, {"apertium-hbs-mkd", "hbs", "mkd"}, {"apertium-hbs-slv", "hbs", "slv"},
    {"apertium-ind-zlm", "ind", "zlm"}, {"apertium-isl-eng", "isl", "eng"}, {"apertium-isl-swe", "isl", "swe"},
    {"apertium-mkd-bul", "mkd", "bul"}, {"apertium-mkd-eng", "mkd", "eng"}, {"apertium-nno-nob", "nno", "nob"},
    {"apertium-oc-ca", "oc", "ca"},     {"apertium-oc-es", "oc", "es"},     {"apertium-oci-fra", "oci", "fra"},
    {"apertium-pol-szl", "pol", "szl"}, {"apertium-por-cat", "por", "cat"}, {"apertium-pt-gl", "pt", "gl"},
    {"apertium-rus-ukr", "rus", "ukr"}, {"apertium-spa-arg", "spa", "arg"}, {"apertium-spa-ast", "spa", "ast"},
    {"apertium-spa-cat", "spa", "cat"}, {"apertium-spa-ita", "spa", "ita"}, {"apertium-srd-ita", "srd", "ita"},
    {"apertium-swe-dan", "swe", "dan"}, {"apertium-swe-nor", "swe", "nor"}, {"apertium-urd-hin", "urd", "hin"},
};

bool isModeCode(const QString &code)
{
    static const QRegularExpression pattern(QStringLiteral("^[a-z]{2,3}$"));
    return pattern.match(code).hasMatch();
}

} // namespace

TranslationError::TranslationError(Kind kind)
    : AppError(translationErrorName(kind)), m_kind(kind)
{
}

Translator::Translator(QString program, QString modesFolder)
    : m_program(std::move(program)), m_modesFolder(std::move(modesFolder))
{
}

QLocale::Language Translator::language(const QString &code)
{
    // Serbo-Croatian has no locale language of its own.
    if (code == QLatin1String("hbs"))
        return QLocale::Serbian;
    // "nor" names no written standard, so it is matched as Bokmål, the same language that "nob"
    // gives.
    if (code == QLatin1String("nor"))
        return QLocale::NorwegianBokmal;
    // A code Qt doesn't know comes back as AnyLanguage, which supportedLanguages() leaves out.
    return QLocale::codeToLanguage(code);
}

std::vector<TranslationPair> Translator::installedPairs() const
{
    std::vector<TranslationPair> out;
    // The folder is read on every call, so a newly installed mode is seen at once. Sorting by name
    // keeps the choice in installedPair() stable.
    const QStringList modes = QDir(m_modesFolder).entryList({QStringLiteral("*.mode")}, QDir::Files, QDir::Name);
    for (const QString &file : modes) {
        // Dropping the five characters of ".mode" turns "eng-spa.mode" into "eng" and "spa"; a
        // name with three parts, such as "a-b-c.mode", is skipped.
        const QStringList codes = file.chopped(5).split(QLatin1Char('-'));
        if (codes.size() == 2 && isModeCode(codes[0]) && isModeCode(codes[1]))
            out.push_back({codes[0], codes[1]});
    }
    return out;
}

std::optional<TranslationPair> Translator::installedPair(QLocale::Language from, QLocale::Language to) const
{
    // Direction counts here. If both "en-es" and "eng-spa" are present, the first by name wins,
    // and it keeps the file's own codes, which translate() needs to find it again.
    for (const TranslationPair &pair : installedPairs())
        if (language(pair.source) == from && language(pair.target) == to)
            return pair;
    return std::nullopt;
}

std::optional<QString> Translator::packageFor(QLocale::Language a, QLocale::Language b)
{
    for (const DebianPairPackage &p : kDebianPairPackages) {
        const QLocale::Language x = language(QString::fromLatin1(p.a));
        const QLocale::Language y = language(QString::fromLatin1(p.b));
        // Either order matches, so English to Spanish and Spanish to English both give
        // "apertium-eng-spa".
        if ((x == a && y == b) || (x == b && y == a))
            return QString::fromLatin1(p.package);
    }
    return std::nullopt;
}

std::vector<QLocale::Language> Translator::supportedLanguages()
{
    std::vector<QLocale::Language> out;
    for (const DebianPairPackage &p : kDebianPairPackages)
        for (const char *code : {p.a, p.b}) {
            const QLocale::Language l = language(QString::fromLatin1(code));
            // "en" and "eng" are both English, so it is listed once, where it first appears in the
            // table.
            if (l != QLocale::AnyLanguage && std::find(out.begin(), out.end(), l) == out.end())
                out.push_back(l);
        }
    return out;
}

// Blocks the calling thread: starting and running each get their own time limit, and a killed
// process gets up to two seconds more to end.
QString Translator::translate(const QString &text, const TranslationPair &pair) const
{
    // Only an installed mode reaches the command line, so nothing in it is taken as an option.
    const std::vector<TranslationPair> installed = installedPairs();
    if (std::find(installed.begin(), installed.end(), pair) == installed.end())
        throw TranslationError(TranslationError::Kind::missingPair);
    QProcess process;
    process.setProgram(m_program);
    process.setArguments({QStringLiteral("-u"), QStringLiteral("-f"), QStringLiteral("txt"), pair.mode()});
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(QIODevice::ReadWrite);
    if (!process.waitForStarted(int(timeLimit.count())))
        throw TranslationError(TranslationError::Kind::failed);
    process.write(text.toUtf8());
    // Closing the channel sends end of input once the buffered text is written, which happens
    // during the waits below.
    process.closeWriteChannel();
    QDeadlineTimer deadline(timeLimit);
    QByteArray output;
    // Always throws, so the loop never goes on after it.
    const auto stop = [&process](TranslationError::Kind kind) {
        process.kill();
        process.waitForFinished(2000);
        throw TranslationError(kind);
    };
    while (process.state() != QProcess::NotRunning) {
        if (deadline.hasExpired())
            stop(TranslationError::Kind::timedOut);
        // Short waits let the loop recheck the deadline and drain standard error even when no
        // translation arrives; with 50 ms left, it waits only 50.
        process.waitForReadyRead(int(std::min<qint64>(deadline.remainingTime(), 200)));
        output += process.readAllStandardOutput();
        process.readAllStandardError(); // unread, it would fill its pipe
        // The cap counts UTF-8 bytes, not characters, and output of exactly that size passes.
        if (output.size() > outputCap)
            stop(TranslationError::Kind::tooLong);
    }
    // Picks up what is still buffered if the process had already ended when the loop tested its
    // state.
    output += process.readAllStandardOutput();
    if (output.size() > outputCap)
        throw TranslationError(TranslationError::Kind::tooLong);
    // Output from a crashed or failed run is dropped, not returned as a partial translation.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw TranslationError(TranslationError::Kind::failed);
    return QString::fromUtf8(output);
}

} // namespace tovra
