// Word processor files from outside: the first byte picks how the rest is read: as RTF, as the
// main XML part of a DOCX or ODT package (with a styles part from its second half), or as a
// whole package file. Whatever is read must leave a document within the readers' limits.
#include "FuzzSupport.h"

#include "TovraCore/ZipWriter.h"
#include "TovraStore/OfficeDocument.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QGuiApplication>
#include <QtGui/QTextDocument>

using namespace tovra;

namespace {

QGuiApplication &application()
{
    static int argc = 1;
    static char name[] = "fuzz-office";
    static char *argv[] = {name, nullptr};
    static QGuiApplication *app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QGuiApplication(argc, argv);
    }();
    return *app;
}

const QString &scratchFile()
{
    static QTemporaryDir dir;
    static const QString path = dir.path() + QStringLiteral("/input");
    return path;
}

void readPackage(const QByteArray &package, OfficeDocument::Format format)
{
    {
        QFile file(scratchFile());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(package) != package.size())
            return;
    }
    QTextDocument document;
    try {
        OfficeDocument::read(scratchFile(), format, document);
    } catch (const OfficeDocument::ReadError &) {
        return;
    }
    FUZZ_CHECK(document.blockCount() <= OfficeDocument::maxParagraphs + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    application();
    if (size < 1)
        return 0;
    const QByteArray input = fuzz::bytes(data + 1, size - 1);
    const QDateTime when(QDate(2024, 1, 1), QTime(0, 0));
    const QByteArray first = input.left(input.size() / 2 + 1);
    const QByteArray second = input.mid(input.size() / 2 + 1);
    switch (data[0] % 5) {
    case 0: {
        QTextDocument document;
        try {
            OfficeDocument::readRTF(input, document, [](const QString &) { return std::optional<QByteArray>("x"); });
        } catch (const OfficeDocument::ReadError &) {
            return 0;
        }
        FUZZ_CHECK(document.blockCount() <= OfficeDocument::maxParagraphs + 1);
        return 0;
    }
    case 1:
        readPackage(ZipWriter::archive({{QStringLiteral("word/document.xml"), first},
                                        {QStringLiteral("word/styles.xml"), second},
                                        {QStringLiteral("word/numbering.xml"), second},
                                        {QStringLiteral("word/_rels/document.xml.rels"), second}},
                                       when),
                    OfficeDocument::Format::docx);
        return 0;
    case 2:
        readPackage(ZipWriter::archive({{QStringLiteral("content.xml"), first}, {QStringLiteral("styles.xml"), second}},
                                       when),
                    OfficeDocument::Format::odt);
        return 0;
    case 3:
        readPackage(input, OfficeDocument::Format::docx);
        return 0;
    default:
        readPackage(input, OfficeDocument::Format::odt);
        return 0;
    }
}
