#include "TovraPlatform/TypeIdentifiers.h"

#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QStringList>

namespace tovra::TypeIdentifiers {

namespace {

struct Declaration {
    const char *identifier;
    std::initializer_list<const char *> parents;
    std::initializer_list<const char *> extensions;
    std::initializer_list<const char *> mimeTypes;
};

const Declaration kDeclarations[] = {
    {"public.item", {}, {}, {}},
    {"public.content", {}, {}, {}},
    {"public.data", {"public.item"}, {}, {"application/octet-stream"}},
    {"public.directory", {"public.item"}, {}, {}},
    {"com.apple.package", {"public.directory"}, {}, {}},
    {"public.composite-content", {"public.content"}, {}, {}},
    {"public.text", {"public.data", "public.content"}, {}, {"text/*"}},
    {"public.plain-text", {"public.text"}, {"txt", "text"}, {"text/plain"}},
    {"public.utf8-plain-text", {"public.plain-text"}, {}, {}},
    {"public.log", {"public.plain-text"}, {"log"}, {}},
    {"public.source-code", {"public.plain-text"}, {}, {}},
    {"public.c-source", {"public.source-code"}, {"c"}, {"text/x-c"}},
    {"public.c-header", {"public.source-code"}, {"h"}, {}},
    {"public.c-plus-plus-source", {"public.source-code"}, {"cpp", "cc", "cxx"}, {"text/x-c++src"}},
    {"public.swift-source", {"public.source-code"}, {"swift"}, {}},
    {"public.script", {"public.source-code"}, {}, {}},
    {"public.shell-script", {"public.script"}, {"sh", "command"}, {"application/x-sh"}},
    {"public.python-script", {"public.script"}, {"py"}, {"text/x-python"}},
    {"com.netscape.javascript-source", {"public.script"}, {"js", "mjs"}, {"text/javascript", "application/javascript"}},
    {"public.css", {"public.plain-text"}, {"css"}, {"text/css"}},
    {"net.daringfireball.markdown", {"public.plain-text"}, {"md", "markdown"}, {"text/markdown"}},
    {"public.comma-separated-values-text", {"public.delimited-values-text"}, {"csv"}, {"text/csv"}},
    {"public.tab-separated-values-text", {"public.delimited-values-text"}, {"tsv"}, {"text/tab-separated-values"}},
    {"public.delimited-values-text", {"public.text"}, {}, {}},
    {"public.json", {"public.text"}, {"json"}, {"application/json"}},
    {"public.yaml", {"public.text"}, {"yaml", "yml"}, {"application/x-yaml"}},
    {"public.xml", {"public.text"}, {"xml"}, {"application/xml", "text/xml"}},
    {"public.html", {"public.text"}, {"html", "htm"}, {"text/html"}},
    {"public.xhtml", {"public.xml"}, {"xhtml", "xht"}, {"application/xhtml+xml"}},
    {"public.rtf", {"public.text"}, {"rtf"}, {"text/rtf", "application/rtf"}},
    {"com.apple.rtfd", {"com.apple.package", "public.composite-content"}, {"rtfd"}, {}},
    {"com.apple.flat-rtfd", {"public.data", "public.composite-content"}, {}, {}},
    {"com.apple.webarchive", {"public.data", "public.composite-content"}, {"webarchive"}, {"application/x-webarchive"}},
    {"public.image", {"public.data", "public.content"}, {}, {"image/*"}},
    {"public.jpeg", {"public.image"}, {"jpg", "jpeg"}, {"image/jpeg"}},
    {"public.png", {"public.image"}, {"png"}, {"image/png"}},
    {"com.compuserve.gif", {"public.image"}, {"gif"}, {"image/gif"}},
    {"public.tiff", {"public.image"}, {"tif", "tiff"}, {"image/tiff"}},
    {"public.heif", {"public.image"}, {"heif", "hif"}, {"image/heif"}},
    {"public.heic", {"public.heif"}, {"heic"}, {"image/heic"}},
    {"com.microsoft.bmp", {"public.image"}, {"bmp"}, {"image/bmp"}},
    {"com.microsoft.ico", {"public.image"}, {"ico"}, {"image/vnd.microsoft.icon"}},
    {"com.adobe.photoshop-image", {"public.image"}, {"psd"}, {"image/vnd.adobe.photoshop"}},
    {"public.jpeg-2000", {"public.image"}, {"jp2"}, {"image/jp2"}},
    {"public.camera-raw-image", {"public.image"}, {}, {}},
    {"com.adobe.raw-image", {"public.camera-raw-image"}, {"dng"}, {"image/x-adobe-dng"}},
    {"com.canon.cr2-raw-image", {"public.camera-raw-image"}, {"cr2"}, {"image/x-canon-cr2"}},
    {"com.nikon.raw-image", {"public.camera-raw-image"}, {"nef"}, {"image/x-nikon-nef"}},
    {"com.sony.arw-raw-image", {"public.camera-raw-image"}, {"arw"}, {"image/x-sony-arw"}},
    {"com.pentax.raw-image", {"public.camera-raw-image"}, {"pef"}, {"image/x-pentax-pef"}},
    {"com.olympus.raw-image", {"public.camera-raw-image"}, {"orf"}, {"image/x-olympus-orf"}},
    {"com.panasonic.rw2-raw-image", {"public.camera-raw-image"}, {"rw2"}, {"image/x-panasonic-rw2"}},
    {"org.webmproject.webp", {"public.image"}, {"webp"}, {"image/webp"}},
    {"public.svg-image", {"public.image", "public.xml"}, {"svg", "svgz"}, {"image/svg+xml"}},
    {"com.adobe.pdf", {"public.data", "public.composite-content"}, {"pdf"}, {"application/pdf"}},
    {"public.archive", {"public.data"}, {}, {}},
    {"public.zip-archive", {"public.archive"}, {"zip"}, {"application/zip"}},
    {"public.audio", {"public.audiovisual-content"}, {}, {"audio/*"}},
    {"public.audiovisual-content", {"public.data", "public.content"}, {}, {}},
    {"public.mp3", {"public.audio"}, {"mp3"}, {"audio/mpeg"}},
    {"public.movie", {"public.audiovisual-content"}, {}, {}},
    {"public.mpeg-4", {"public.movie"}, {"mp4"}, {"video/mp4"}},
    {"org.openxmlformats.wordprocessingml.document", {"public.data", "public.composite-content"}, {"docx"},
     {"application/vnd.openxmlformats-officedocument.wordprocessingml.document"}},
    {"com.microsoft.word.doc", {"public.data", "public.composite-content"}, {"doc"}, {"application/msword"}},
    {"org.oasis-open.opendocument.text", {"public.data", "public.composite-content"}, {"odt"},
     {"application/vnd.oasis.opendocument.text"}},
};

struct Registry {
    QHash<QString, QStringList> parents;
    QHash<QString, QString> byExtension;
    QHash<QString, QString> byMIME;
    QHash<QString, QString> preferredExtension;
    QHash<QString, QString> preferredMIME;

    Registry()
    {
        for (const Declaration &d : kDeclarations) {
            const QString id = QString::fromLatin1(d.identifier);
            QStringList ps;
            for (const char *p : d.parents)
                ps.append(QString::fromLatin1(p));
            parents.insert(id, ps);
            for (const char *e : d.extensions) {
                byExtension.insert(QString::fromLatin1(e), id);
                if (!preferredExtension.contains(id))
                    preferredExtension.insert(id, QString::fromLatin1(e));
            }
            for (const char *m : d.mimeTypes)
                if (!QByteArray(m).endsWith("/*")) {
                    byMIME.insert(QString::fromLatin1(m), id);
                    if (!preferredMIME.contains(id))
                        preferredMIME.insert(id, QString::fromLatin1(m));
                }
        }
    }
};

const Registry &registry()
{
    static const Registry r;
    return r;
}

} // namespace

bool isDeclared(const QString &identifier)
{
    return registry().parents.contains(identifier);
}

bool conforms(const QString &identifier, const QString &other)
{
    const Registry &r = registry();
    QStringList pending{identifier};
    QSet<QString> seen;
    while (!pending.isEmpty()) {
        const QString id = pending.takeLast();
        if (id == other)
            return true;
        if (seen.contains(id))
            continue;
        seen.insert(id);
        pending.append(r.parents.value(id));
    }
    return false;
}

std::optional<QString> forExtension(const QString &extension)
{
    const auto it = registry().byExtension.constFind(extension.toLower());
    if (it == registry().byExtension.cend() || !conforms(*it, QString::fromLatin1(data)))
        return std::nullopt;
    return *it;
}

std::optional<QString> forMIMEType(const QString &mimeType)
{
    const QString bare = mimeType.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
    const auto it = registry().byMIME.constFind(bare);
    if (it == registry().byMIME.cend() || !conforms(*it, QString::fromLatin1(data)))
        return std::nullopt;
    return *it;
}

std::optional<QString> preferredMIMEType(const QString &identifier)
{
    const auto it = registry().preferredMIME.constFind(identifier);
    return it == registry().preferredMIME.cend() ? std::nullopt : std::optional<QString>(*it);
}

std::optional<QString> preferredExtension(const QString &identifier)
{
    const auto it = registry().preferredExtension.constFind(identifier);
    return it == registry().preferredExtension.cend() ? std::nullopt : std::optional<QString>(*it);
}

QString pathExtension(const QString &filename)
{
    const QString name = filename.section(QLatin1Char('/'), -1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || dot == name.size() - 1)
        return {};
    return name.mid(dot + 1);
}

} // namespace tovra::TypeIdentifiers
