// A paper note as the members of a .note package and the stored ZIP of them.
#include "TovraNotability/BinaryPlistWriter.h"
#include "TovraNotability/NotabilityExport.h"
#include "TovraCore/TextSanitizer.h"
#include "TovraCore/ZipWriter.h"

#include <QtCore/QBuffer>
#include <QtCore/QTextBoundaryFinder>

namespace tovra::NotabilityExport {
namespace {

using Value = KeyedArchiveWriter::Value;
using Fields = KeyedArchiveWriter::Fields;

// The 11,323 days from 1970-01-01 to 2001-01-01 UTC in milliseconds: Qt counts from the first
// date, NSDate from the second.
constexpr std::int64_t referenceEpochMillis = 978'307'200'000;

// The finder starts at 0 and steps from one cluster end to the next, returning -1 after the last.
// An "e" with a combining accent counts once, and empty text gives 0.
std::int64_t graphemes(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    std::int64_t count = 0;
    while (finder.toNextBoundary() >= 0)
        ++count;
    return count;
}

// Strips tabs and space separators only; line breaks at the ends stay, unlike with
// QString::trimmed. The second loop stops at `from`, so a text of blanks alone gives an empty
// string.
QString trimmedBlanks(const QString &text)
{
    qsizetype from = 0, to = text.size();
    const auto blank = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    while (from < to && blank(text[from]))
        ++from;
    while (to > from && blank(text[to - 1]))
        --to;
    return text.mid(from, to - from);
}

// Writes the seconds since 2001 as a real number: 00:00:01.500 on 2001-01-01 UTC becomes 1.5, and
// earlier times come out negative. Dividing after the cast to double keeps the milliseconds.
Value date(KeyedArchiveWriter &w, const QDateTime &time)
{
    return w.object(QStringLiteral("NSDate"), QStringList{QStringLiteral("NSDate"), QStringLiteral("NSObject")},
                    [&](std::int64_t) {
                        return Fields{{QStringLiteral("NS.time"),
                                       Value::realNumber(double(time.toMSecsSinceEpoch() - referenceEpochMillis) / 1000)}};
                    });
}

} // namespace

// Built on the first call and kept for the life of the program, so the reference stays valid. Its
// empty "recordings" dictionary agrees with the false noteHasRecordingKey in metadataPlist();
// change the two together.
const QByteArray &emptyRecordingsLibrary()
{
    static const QByteArray text(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n"
        "<dict>\n"
        "\t<key>application version</key>\n"
        "\t<string>6314</string>\n"
        "\t<key>library-format-version</key>\n"
        "\t<string>1.0</string>\n"
        "\t<key>recordings</key>\n"
        "\t<dict/>\n"
        "</dict>\n"
        "</plist>\n");
    return text;
}

// The result is put before every member name with a "/", so it must hold no separator and must not
// be empty. Each replaced character becomes one space and runs aren't joined: "Week 1/2: intro"
// gives "Week 1 2  intro", with two spaces before "intro".
QString folderName(const QString &title)
{
    QString name = TextSanitizer::sanitize(title);
    for (QChar &c : name) {
        if (c == u'/' || c == u':' || c == u'\\' || c == u'\n' || c == u'\t' || c == QChar(0x2028))
            c = u' ';
    }
    name = trimmedBlanks(name);
    // Runs after the blanks are trimmed, so the dot of " .plan" is found as well. A title of dots
    // alone ends up empty and becomes "Untitled".
    while (name.startsWith(QLatin1Char('.')))
        name.remove(0, 1);
    // size() counts UTF-16 units and is only a quick first test; the cut itself falls after the
    // 100th grapheme, so no surrogate pair or accented letter is split. A name of 120 units in 60
    // graphemes never reaches the count and stays whole.
    if (name.size() > 100) {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
        int count = 0;
        while (finder.toNextBoundary() >= 0) {
            if (++count == 100) {
                name.truncate(finder.position());
                break;
            }
        }
    }
    // The cut may have left a blank at the end, so the name is trimmed once more.
    name = name.trimmed();
    return name.isEmpty() ? QStringLiteral("Untitled") : name;
}

// The nested objects are made inside the root's callback and then named in its fields. `name`,
// `products` and `modified` are each created once and used in more than one place, so the note's
// name and its package path are the same text.
QByteArray metadataPlist(const Input &input, const QString &folder, const QUuid &uuid)
{
    KeyedArchiveWriter w(QStringLiteral("NSKeyedArchiver"));
    const Value root = w.object(
        QStringLiteral("SessionInfo"), QStringList{QStringLiteral("SessionInfo"), QStringLiteral("NSObject")},
        [&](std::int64_t) {
            // Created in this order, so that the members are numbered as the peer writes them.
            const Value created = date(w, input.created);
            const Value modified = date(w, input.modified);
            const Value perType = w.object(
                QStringLiteral("NSMutableDictionary"),
                QStringList{QStringLiteral("NSMutableDictionary"), QStringLiteral("NSDictionary"), QStringLiteral("NSObject")},
                [&](std::int64_t) {
                    // NS.keys and NS.objects are paired by position. The 5 below must equal the
                    // number of keys listed here; each type gets the same modification date.
                    std::vector<Value> keys;
                    for (int key : {1, 2, 16, 8, 4})
                        keys.push_back(w.number(key));
                    return Fields{{QStringLiteral("NS.keys"), Value::array(keys)},
                                  {QStringLiteral("NS.objects"), Value::array(std::vector<Value>(5, modified))}};
                });
            const Value products =
                w.object(QStringLiteral("NSArray"), QStringList{QStringLiteral("NSArray"), QStringLiteral("NSObject")},
                         [](std::int64_t) { return Fields{{QStringLiteral("NS.objects"), Value::array({})}}; });
            const Value name = w.string(folder);
            // Qt writes identifiers in lower case, hence the conversion.
            const Value id = w.string(uuid.toString(QUuid::WithoutBraces).toUpper());
            const Value subject = w.string(QStringLiteral("unsortedNotesKey"));
            const Value tags = w.string(QString());
            return Fields{{QStringLiteral("uuidKey"), id},
                          {QStringLiteral("associatedProductsKey"), products},
                          {QStringLiteral("notePackagePath"), name},
                          {NotabilityFormat::Key::noteSubject, subject},
                          {NotabilityFormat::Key::noteName, name},
                          {NotabilityFormat::Key::noteTags, tags},
                          {NotabilityFormat::Key::noteModified, modified},
                          {NotabilityFormat::Key::noteCreated, created},
                          {QStringLiteral("noteLastChangeDatePerTypeKey"), perType},
                          {QStringLiteral("galleryPublishHistoryKey"), products},
                          {QStringLiteral("noteHasRecordingKey"), Value::boolean(false)}};
        });
    return w.encoded({{QStringLiteral("root"), root}});
}

// Collects curves and pictures page by page, checks the totals, encodes the archives and lists the
// members in the order they will be stored. Objects that can't be converted are counted and left
// out, while exceeding a total fails the whole export.
Files files(const Input &input, const QString &folder, const MakeUUID &makeUUID)
{
    const Layout layout = Layout::of(input.paper);
    std::vector<NotabilityFormat::Curve> curves;
    std::vector<NotabilityFormat::Image> images;
    // Runs parallel to `images`: entry k of both belongs to the same picture, so the two must be
    // pushed together. The pointers lead into input.pictures, which has to stay unchanged until
    // the members are built.
    std::vector<const Picture *> pictures;
    Summary summary;
    for (std::size_t i = 0; i < input.paper.pages.size(); ++i) {
        // Scales and tops are taken by page index, so the layout must have come from this same
        // paper.
        const Placement placement{layout.scales[i], layout.tops[i]};
        for (const PaperObject &object : input.paper.pages[i].objects) {
            if (const InkStroke *stroke = object.ink()) {
                // Only points held inline in the stroke are decoded. With any other storage
                // `bytes` stays empty and the stroke is counted as skipped below.
                const auto *inlinePoints = std::get_if<InkStroke::Inline>(&stroke->points);
                const auto bytes = inlinePoints ? InkCodec::decodeBase64(inlinePoints->text) : std::nullopt;
                std::optional<InkCodec::Points> points;
                if (bytes) {
                    // A codec error leaves `points` empty, so one undecodable stroke is skipped
                    // and the rest of the note is still exported.
                    try {
                        points = InkCodec::decode(*bytes, stroke->count, stroke->channels);
                    } catch (const InkCodec::CodecError &) {
                    }
                }
                if (!points) {
                    ++summary.skipped;
                    continue;
                }
                // No curve for a decoded stroke means it is left out without raising `skipped`.
                if (auto c = curve(*stroke, *points, placement))
                    curves.push_back(std::move(*c));
            } else if (const PaperShape *shape = object.shape()) {
                // One shape can add several curves, so the summary's curve count may be higher
                // than the number of objects on the pages.
                for (NotabilityFormat::Curve &c : shapeCurves(*shape, placement))
                    curves.push_back(std::move(c));
            } else if (const PaperImage *image = object.image()) {
                const auto picture = input.pictures.find(image->resourceID);
                if (picture == input.pictures.end()) {
                    ++summary.skipped;
                    continue;
                }
                // The index passed is the size before the push: 0 for the first placed picture, 1
                // for the next. Skipped pictures leave no gap in it.
                images.push_back(placeImage(*image, picture->second, placement, std::int64_t(images.size())));
                pictures.push_back(&picture->second);
            }
        }
    }
    const QString text = typedText(input.paper);
    // Coordinates lie flat as x, y, x, y, so 8 values are 4 points.
    for (const NotabilityFormat::Curve &c : curves)
        summary.points += std::int64_t(c.points.size() / 2);
    summary.curves = std::int64_t(curves.size());
    // Checked before anything is encoded, and against the totals of all pages rather than page by
    // page.
    if (summary.curves > maxCurves || summary.points > maxPoints)
        throw Failure(QStringLiteral("more ink than a Notability note holds here"));
    summary.pictures = std::int64_t(images.size());
    summary.textLength = graphemes(text);

    // The session draws its identifiers before the metadata draws its one. Swapping the two lines
    // would change the output for a generator that returns a fixed sequence.
    const QByteArray session = sessionPlist(input, folder, layout, curves, images, text, makeUUID);
    const QByteArray metadata = metadataPlist(input, folder, makeUUID());
    using W = BinaryPlistWriter::Value;
    const QByteArray index = BinaryPlistWriter::encode(W::dictionary({{QStringLiteral("version"), W::integer(7)},
                                                                      {QStringLiteral("minCompatibleVersion"), W::integer(7)},
                                                                      {QStringLiteral("pages"), W::dictionary({})}}));
    const QString f = folder + QLatin1Char('/');
    Files out;
    out.summary = summary;
    auto &m = out.members;
    // Members with empty data and a name ending in "/" stand for folders. The top folder itself
    // comes last, and the thumbnail is present only when the input has one.
    m.push_back({f + QStringLiteral("Assets/"), {}});
    m.push_back({f + NotabilityFormat::sessionFile, session});
    if (input.thumbnail)
        m.push_back({f + NotabilityFormat::thumbnailFile, *input.thumbnail});
    m.push_back({f + NotabilityFormat::recordingsFolder, {}});
    m.push_back({f + NotabilityFormat::recordingsLibraryFile, emptyRecordingsLibrary()});
    m.push_back({f + NotabilityFormat::metadataFile, metadata});
    m.push_back({f + NotabilityFormat::imagesFolder, {}});
    // The member name is the path placeImage() stored in the image, so the session's reference and
    // the file in the archive agree.
    for (std::size_t k = 0; k < images.size(); ++k)
        m.push_back({f + images[k].relativePath, pictures[k]->png});
    m.push_back({f + NotabilityFormat::pdfsFolder, {}});
    m.push_back({f + QStringLiteral("HandwritingIndex/"), {}});
    m.push_back({f + NotabilityFormat::handwritingIndexFile, index});
    m.push_back({f, {}});
    return out;
}

// The size is checked before the first byte goes to the device, so a note refused for it writes
// nothing. The sum covers the members' data alone, without their names and the ZIP's own headers.
Summary write(const Input &input, const MakeUUID &makeUUID, QIODevice &device)
{
    const QString folder = folderName(input.title);
    Files made = files(input, folder, makeUUID);
    std::int64_t total = 0;
    for (const Member &member : made.members)
        total += member.data.size();
    if (total > maxPackageBytes)
        throw Failure(QStringLiteral("too large for a .note"));
    ZipWriter::Stream zip(device, input.modified);
    for (Member &member : made.members) {
        zip.add(member.name, member.data);
        member.data = {}; // the members written are not held twice
    }
    // A ZIP's central directory follows its members, so this has to come after the last add();
    // without it readers could not list the archive.
    zip.finish();
    return made.summary;
}

// The buffer writes straight into out.data, which is why `out` is declared first and outlives it.
// If write() throws, the partly filled note is dropped with it.
Note note(const Input &input, const MakeUUID &makeUUID)
{
    Note out;
    QBuffer buffer(&out.data);
    buffer.open(QIODevice::WriteOnly);
    out.summary = write(input, makeUUID, buffer);
    return out;
}

} // namespace tovra::NotabilityExport
