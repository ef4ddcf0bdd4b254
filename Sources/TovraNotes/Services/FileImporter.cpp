/*
 * Supplies the groundwork for importing files: it tells what a path is, finds the files and
 * pictures to take, unpacks and deletes scratch folders, and words the results for the user.
 * Classification has two steps, with kind going by folder status and suffix and sniff by the first
 * bytes of a document. Paths are compared through key, which root and resolvedKey both use, so two
 * spellings of one existing file match. Failures travel as exceptions until reason or
 * archiveReason turns them into text. An Item then derives its summary, note count and problem
 * flag from its outcome, notice and leftOut list.
 */
#include "TovraNotes/Services/FileImporter.h"

#include "TovraCore/Blocks.h"
#include "TovraCore/HTMLTokenizer.h"
#include "TovraCore/ZipArchive.h"
#include "TovraPlatform/PrivateScratch.h"
#include "TovraStore/ResourceRecord.h"
#include "TovraStore/StoreError.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QCollator>
#include <QtCore/QMimeDatabase>
#include <QtCore/QRegularExpression>
#include <QtCore/QUrl>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

namespace tovra {

namespace {

// A folder under `parent` opened for listing, made 0700 first (through its own descriptor, so a
// link swapped in can't redirect the change); -1 for anything that isn't a folder.
int openFolderAt(int parent, const char *name)
{
    // O_PATH needs no read permission on the folder itself, so one unpacked with mode 000 can
    // still be opened here. With O_NOFOLLOW a link is opened as the link, which the S_ISDIR test
    // then rejects.
    const int handle = ::openat(parent, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (handle < 0)
        return -1;
    struct stat st;
    if (::fstat(handle, &st) != 0 || !S_ISDIR(st.st_mode)) {
        ::close(handle);
        return -1;
    }
    // fchmod doesn't accept an O_PATH descriptor, so the mode is changed through its /proc entry.
    // This has to precede the openat of ".", which needs read and search permission.
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(handle);
    ::chmod(self.constData(), 0700);
    const int listing = ::openat(handle, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(handle);
    return listing;
}

// Unlinks every entry of the open folder that isn't a folder; the names of its subfolders.
std::vector<QByteArray> clearFiles(int folder)
{
    std::vector<QByteArray> subfolders;
    // A second descriptor for the same folder, because closedir closes the one it was given while
    // the caller goes on using `folder`.
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0)
        return subfolders;
    DIR *dir = ::fdopendir(listing);
    if (!dir) {
        ::close(listing);
        return subfolders;
    }
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        struct stat st;
        // Without following links, a link to a folder counts as a file and is itself unlinked; its
        // target isn't touched. If the stat fails, unlinkat is tried anyway, and without
        // AT_REMOVEDIR it won't remove a folder.
        if (::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
            subfolders.push_back(name);
        else
            ::unlinkat(folder, name.constData(), 0);
    }
    ::closedir(dir);
    return subfolders;
}

// Removes `name` under `parent` without following a link and without recursion: one folder is
// open at a time however deep the tree, each folder is listed once, and the way back up is
// the folder's own "..".
void removeImportEntryAt(int parent, const QByteArray &name)
{
    int current = openFolderAt(parent, name.constData());
    // Not a folder, or one that can't be opened: a file or link is unlinked here, and a folder
    // stays.
    if (current < 0) {
        ::unlinkat(parent, name.constData(), 0);
        return;
    }
    struct Level {
        QByteArray name;
        std::vector<QByteArray> subfolders; // not entered yet
    };
    // The path from the top folder down to the open one, with `current` always the descriptor of
    // the last level. For a/b/c it grows to three levels, then c, b and a are removed in that
    // order.
    std::vector<Level> levels{{name, clearFiles(current)}};
    for (;;) {
        Level &level = levels.back();
        if (!level.subfolders.empty()) {
            QByteArray child = std::move(level.subfolders.back());
            // Taken off the list before it is tried, so a subfolder that can't be opened isn't
            // tried again and the loop comes to an end.
            level.subfolders.pop_back();
            const int next = openFolderAt(current, child.constData());
            if (next < 0) // can't be entered: it stays, and so do the folders above it
                continue;
            ::close(current);
            current = next;
            // May move the vector's storage, which leaves `level` dangling; the continue fetches
            // it anew.
            levels.push_back({std::move(child), clearFiles(current)});
            continue;
        }
        // The top folder is removed through the caller's `parent` descriptor, not through "..",
        // and that ends the walk.
        if (levels.size() == 1) {
            ::close(current);
            ::unlinkat(parent, name.constData(), AT_REMOVEDIR);
            return;
        }
        // Opened before `current` is closed, since the way up starts from it. The emptied folder
        // is then removed by name from its parent, before its level and that name are popped.
        const int up = ::openat(current, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(current);
        if (up < 0)
            return;
        ::unlinkat(up, level.name.constData(), AT_REMOVEDIR);
        levels.pop_back();
        current = up;
    }
}

// Letters without regard to case (by the collator), runs of digits by their value: 2 before 10.
// The collator's own numeric mode needs a locale that has one, which the C locale lacks.
int finderOrder(const QString &a, const QString &b)
{
    // One collator per thread, set up at the first comparison and reused for the rest of a sort.
    static thread_local const QCollator letters = [] {
        QCollator collator;
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        return collator;
    }();
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        const bool digitA = a[i].isDigit();
        const bool digitB = b[j].isDigit();
        qsizetype endA = i;
        qsizetype endB = j;
        // Each run extends as long as characters stay on the same side of the digit test, so
        // "page10.png" splits into "page", "10" and ".png".
        while (endA < a.size() && a[endA].isDigit() == digitA)
            ++endA;
        while (endB < b.size() && b[endB].isDigit() == digitB)
            ++endB;
        const QStringView runA = QStringView(a).mid(i, endA - i);
        const QStringView runB = QStringView(b).mid(j, endB - j);
        int order = 0;
        if (digitA && digitB) {
            qsizetype zeroA = 0;
            qsizetype zeroB = 0;
            // Stops one short of the end, so "000" keeps a single 0 to compare.
            while (zeroA < runA.size() - 1 && runA[zeroA] == QLatin1Char('0'))
                ++zeroA;
            while (zeroB < runB.size() - 1 && runB[zeroB] == QLatin1Char('0'))
                ++zeroB;
            const QStringView valueA = runA.mid(zeroA);
            const QStringView valueB = runB.mid(zeroB);
            // With leading zeros gone, the longer run is the larger number, so no conversion is
            // needed and long runs can't overflow. "2" against "10" is length 1 against 2 and
            // comes first; equal lengths compare digit by digit.
            order = valueA.size() != valueB.size() ? (valueA.size() < valueB.size() ? -1 : 1) : valueA.compare(valueB);
        } else {
            order = letters.compare(runA, runB);
        }
        if (order != 0)
            return order;
        i = endA;
        j = endB;
    }
    // All shared runs were equal, so the string that has ended comes first: "a" against "a1" gives
    // 0 - 1 = -1. Zero doesn't mean identical, as "page01" and "Page1" also tie.
    return (i < a.size()) - (j < b.size());
}

QString countedImportNotes(int notes)
{
    return QString::number(notes) + (notes == 1 ? QStringLiteral(" note") : QStringLiteral(" notes"));
}

} // namespace

FileImporter::FileImporter(NoteStore &store) : FileImporter(store, Limits{}) {}

FileImporter::FileImporter(NoteStore &store, Limits limits) : m_store(&store), m_limits(limits) {}

// Doesn't read the file's content. The tests run in order, and the first match decides.
FileImporter::Kind FileImporter::kind(const QString &path)
{
    using Case = Kind::Case;
    const QFileInfo info(path);
    const QString extension = info.suffix().toLower();
    // An .rtfd is a folder that acts as one document, so it goes on to the suffix table. Any other
    // folder stops here, even one named like a file, such as "x.note".
    if (info.isDir() && extension != QLatin1String("rtfd"))
        return {Case::folder, std::nullopt};
    static const QStringList markdown = {QStringLiteral("md"), QStringLiteral("markdown"), QStringLiteral("mdown"),
                                         QStringLiteral("mkd")};
    static const QStringList html = {QStringLiteral("html"), QStringLiteral("htm"), QStringLiteral("xhtml")};
    static const std::pair<const char *, DocumentType> documents[] = {
        {"docx", DocumentType::officeOpenXML}, {"doc", DocumentType::word97}, {"rtf", DocumentType::rtf},
        {"rtfd", DocumentType::rtfd},          {"odt", DocumentType::openDocument},
    };
    if (markdown.contains(extension))
        return {Case::markdown, std::nullopt};
    if (html.contains(extension))
        return {Case::html, std::nullopt};
    for (const auto &[suffix, type] : documents)
        if (extension == QLatin1String(suffix))
            return {Case::document, type};
    static const std::pair<const char *, Case> named[] = {
        {"pdf", Case::pdf}, {"enex", Case::enex}, {"zip", Case::zip}, {"note", Case::note}};
    for (const auto &[suffix, kind] : named)
        if (extension == QLatin1String(suffix))
            return {kind, std::nullopt};
    if (extension.isEmpty())
        return {Case::other, std::nullopt};
    // A made-up name with just the last suffix, so the rest of the real name can't sway the match:
    // "a.tar.gz" is looked up as "x.gz".
    const QMimeType type = QMimeDatabase().mimeTypeForFile(QStringLiteral("x.") + extension, QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault())
        return {Case::other, std::nullopt};
    const auto is = [&type](const char *name) {
        return type.name() == QLatin1String(name) || type.inherits(QLatin1String(name));
    };
    // Tested before text because a type can be both; SVG is an image type that also descends from
    // plain text through XML.
    if (type.name().startsWith(QLatin1String("image/")))
        return {Case::image, std::nullopt};
    if (is("text/plain") || is("application/json"))
        return {Case::text, std::nullopt};
    return {Case::other, std::nullopt};
}

// The form in which paths are compared and stored in the batch: absolute, cleaned and with links
// resolved.
QString FileImporter::key(const QString &path)
{
    QString out = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // Empty for a path that doesn't exist, in which case the cleaned absolute path serves as the
    // key.
    const QString real = QFileInfo(out).canonicalFilePath();
    if (!real.isEmpty())
        out = real;
    while (out.size() > 1 && out.endsWith(QLatin1Char('/')))
        out.chop(1);
    return out;
}

QString FileImporter::reason(const std::exception_ptr &error)
{
    if (const auto message = ifError<ImportError>(error, [](const ImportError &e) { return e.message(); }))
        return *message;
    if (ifError<StoreError>(error, [](const StoreError &e) { return e.kind() == StoreError::Kind::resourceTooLarge; })
            .value_or(false))
        return QStringLiteral("Larger than TovraNotes keeps in a note (250 MB)");
    return QStringLiteral("Couldn't be read");
}

QString FileImporter::archiveReason(const std::exception_ptr &error)
{
    if (const auto folder = ifError<PrivateScratch::OutOfSpace>(error, [](const PrivateScratch::OutOfSpace &e) { return e.folder(); }))
        return QStringLiteral("There isn't enough free space in ") + *folder + QStringLiteral(" to unpack it");
    using ZipKind = ZipArchive::ZipError::Kind;
    // Gives an optional inside an optional. The outer one is empty if the error isn't a ZipError,
    // the inner one if its kind has no wording of its own; both cases fall through to the general
    // sentence.
    const auto text = ifError<ZipArchive::ZipError>(error, [](const ZipArchive::ZipError &e) -> std::optional<QString> {
        switch (e.kind()) {
        case ZipKind::unsupported:
            return QStringLiteral("Uses ") + e.phrase() + QStringLiteral(", which TovraNotes can't open");
        case ZipKind::unsafe:
            return QStringLiteral("Holds files that could land outside it; not opened");
        case ZipKind::tooLarge:
            // These phrases are matched literally, so they must agree with what ZipArchive puts in
            // its errors. A phrase that matches neither gets the message about files and bytes.
            if (e.phrase() == QLatin1String("compression ratio"))
                return QStringLiteral("Unpacks to more than 200 times its own size; not opened");
            if (e.phrase() == QLatin1String("nesting"))
                return QStringLiteral("Holds folders nested more than 128 deep; not opened");
            return QStringLiteral("Too large to open (more than 5,000 files or 4 GB)");
        case ZipKind::damaged:
        case ZipKind::notAZip:
            break;
        }
        return std::nullopt;
    });
    if (text && *text)
        return **text;
    return QStringLiteral("Couldn't be opened as a .zip archive");
}

QString FileImporter::scratchFolder()
{
    const QString folder = PrivateScratch::makeFolder(QStringLiteral("Import"), PrivateScratch::Place::disk);
    if (folder.isEmpty())
        throw std::system_error(EACCES, std::generic_category(), "Couldn't make a private scratch folder");
    return folder;
}

void FileImporter::extract(const QString &archive, const QString &destination, const Limits &limits)
{
    const QString parent = QFileInfo(destination).absolutePath();
    // errno may be 0 after a failed mkpath, and a system_error with code 0 would read as success,
    // so EIO stands in.
    if (!QDir().mkpath(parent))
        throw std::system_error(errno ? errno : EIO, std::generic_category(), "making the scratch folder");
    ZipArchive::Limits bounds;
    bounds.maxEntries = limits.maxFiles;
    bounds.maxTotalBytes = limits.maxArchiveBytes;
    // 1 << 30 is 1,073,741,824 bytes, the cap for a single entry; the total and the number of
    // entries are capped by the caller's limits.
    bounds.maxEntryBytes = std::int64_t(1) << 30;
    PrivateScratch::writing(PrivateScratch::Place::disk, [&] { ZipArchive::extract(archive, destination, bounds); });
}

QString FileImporter::refusal(const QString &name, const QString &reason)
{
    QString text = reason;
    // Lowers the first letter because the reason continues a sentence, except where it starts with
    // the app's name. "Too large to convert" for a.docx becomes "Couldn't import a.docx: too large
    // to convert."
    if (!text.isEmpty() && !text.startsWith(QLatin1String("TovraNotes")))
        text[0] = text[0].toLower();
    if (!text.endsWith(QLatin1Char('.')))
        text += QLatin1Char('.');
    // Both values go into one arg call, so a file name that contains "%2" is inserted as it is and
    // not filled in again.
    return QStringLiteral("Couldn't import %1: %2").arg(name, text);
}

void FileImporter::remove(const QString &folder)
{
    if (folder.isEmpty())
        return;
    // cleanPath drops a trailing slash, without which fileName() would be empty. Links aren't
    // resolved here, so if `folder` is a link, the link is removed and not what it points to.
    const QFileInfo info(QDir::cleanPath(QFileInfo(folder).absoluteFilePath()));
    const int parent = ::open(QFile::encodeName(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0)
        return;
    removeImportEntryAt(parent, QFile::encodeName(info.fileName()));
    ::close(parent);
}

// Lists regular files and .rtfd folders below `folder`, leaving out links and anything whose name
// starts with a dot. A folder that can't be opened gives an empty list.
QStringList FileImporter::files(const QString &folder, int limit)
{
    namespace fs = std::filesystem;
    QStringList taken;
    std::error_code error;
    const fs::path top(QFile::encodeName(folder).toStdString());
    // skip_permission_denied: a subfolder that can't be read is passed over.
    fs::recursive_directory_iterator walk(top, fs::directory_options::skip_permission_denied, error);
    if (error)
        return taken;
    // The limit ends the walk itself, before the sort, so in a larger folder the order of the
    // directory decides which files are taken.
    for (const fs::recursive_directory_iterator end; walk != end && taken.size() < limit; walk.increment(error)) {
        if (error)
            break;
        const fs::directory_entry &entry = *walk;
        const QString name = QFile::decodeName(QByteArray::fromStdString(entry.path().filename().string()));
        std::error_code statError;
        const fs::file_status status = entry.symlink_status(statError);
        const bool folderEntry = !statError && fs::is_directory(status);
        if (name.startsWith(QLatin1Char('.')) || name == QLatin1String("__MACOSX") || statError
            || fs::is_symlink(status)) {
            // Skipping the entry alone isn't enough for a folder: the iterator would still go down
            // into it and list its contents.
            if (folderEntry)
                walk.disable_recursion_pending();
            continue;
        }
        const QString path = QFile::decodeName(QByteArray::fromStdString(entry.path().string()));
        if (fs::is_regular_file(status)) {
            taken << path;
        } else if (folderEntry && name.toLower().endsWith(QLatin1String(".rtfd"))) {
            walk.disable_recursion_pending(); // a document of its own, taken whole
            taken << path;
        }
    }
    // Whole paths are compared, and names that tie, such as "1.md" and "01.md", keep the order in
    // which they were found.
    std::stable_sort(taken.begin(), taken.end(), [](const QString &a, const QString &b) { return finderOrder(a, b) < 0; });
    return taken;
}

std::optional<QString> FileImporter::root(const QString &file, const QStringList &roots)
{
    const QString fileKey = key(file);
    std::optional<QString> best;
    qsizetype bestLength = -1;
    for (const QString &candidate : roots) {
        const QString rootKey = key(candidate);
        const QString prefix = rootKey.endsWith(QLatin1Char('/')) ? rootKey : rootKey + QLatin1Char('/');
        // The deepest root wins: with "/a" and "/a/b", the file "/a/b/c.html" belongs to "/a/b".
        // Of two roots with the same key the first stays, and a path equal to a root isn't inside
        // it.
        if (fileKey.startsWith(prefix) && rootKey.size() > bestLength) {
            best = candidate;
            bestLength = rootKey.size();
        }
    }
    return best;
}

// The src values in document order, as the tokenizer gives them and with repeats; convertHTML
// resolves them and skips those it already has.
QStringList FileImporter::imageSources(const QString &html)
{
    QStringList out;
    HTMLTokenizer tokens(html);
    while (const std::optional<HTMLToken> token = tokens.next()) {
        if (token->kind != HTMLToken::Kind::startTag || token->name != QLatin1String("img"))
            continue;
        const QString source = token->attributes.value(QStringLiteral("src"));
        if (!source.isEmpty())
            out << source;
    }
    return out;
}

// Turns a relative reference into a key, or nothing if it names a scheme or an absolute path.
// "pics/a%20b.png?x=1" in /n gives /n/pics/a b.png. A ".." may lead out of the folder, so
// convertHTML checks the result against its root.
std::optional<QString> FileImporter::resolvedKey(const QString &reference, const QString &folder)
{
    QString text = reference.trimmed();
    // Cut before percent-decoding, so an encoded "%23" or "%3F" survives as part of the file name.
    const qsizetype cut = text.indexOf(QRegularExpression(QStringLiteral("[#?]")));
    if (cut >= 0)
        text.truncate(cut);
    if (text.isEmpty() || text.startsWith(QLatin1Char('/')) || text.startsWith(QLatin1Char('\\')))
        return std::nullopt;
    const QUrl parsed(text, QUrl::StrictMode);
    if (parsed.isValid() && !parsed.scheme().isEmpty())
        return std::nullopt;
    // Catches what strict parsing rejects and so gives no scheme for, such as "C:\x.png".
    if (text.contains(QLatin1Char(':')))
        return std::nullopt;
    const QByteArray decoded = QByteArray::fromPercentEncoding(text.toUtf8());
    QString path = QString::fromUtf8(decoded);
    // "caf%E9.png" decodes to a byte that isn't valid UTF-8, so the name is looked up with its
    // percent signs. A replacement character already in the reference doesn't count as a failure.
    if (path.contains(QChar::ReplacementCharacter) && !text.contains(QChar::ReplacementCharacter))
        path = text; // not UTF-8 once decoded: the reference as written
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Checked again because decoding can produce a leading slash from "%2F" or "%5C", and
    // QDir::filePath returns an absolute path unchanged, ignoring the folder.
    if (path.startsWith(QLatin1Char('/')) || path.contains(QChar(0)))
        return std::nullopt;
    return key(QDir(folder).filePath(path));
}

BlockKind FileImporter::blockFor(const ResourceRecord &record)
{
    if (record.kind == ResourceKind::image) {
        ImageAttributes image;
        image.resourceID = record.id;
        return BlockKind::image(std::move(image));
    }
    AttachmentAttributes attachment;
    attachment.resourceID = record.id;
    attachment.filename = record.filename;
    return BlockKind::attachment(std::move(attachment));
}

std::optional<FileImporter::Kind> FileImporter::sniff(const QString &path)
{
    using Case = Kind::Case;
    // An .rtfd folder has no first bytes to read, so its type from the suffix stands.
    if (QFileInfo(path).isDir())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::system_error(EIO, std::generic_category(), "opening the file");
    const QByteArray head = file.read(1024);
    // An empty file isn't an error; it matches none of the tests and returns nothing.
    if (head.isNull() && file.error() != QFileDevice::NoError)
        throw std::system_error(EIO, std::generic_category(), "reading the file");
    if (head.startsWith("{\\rtf"))
        return Kind{Case::document, DocumentType::rtf};
    // Both package formats begin with the same zip signature, so the suffix picks between them;
    // any suffix other than odt is taken as Office Open XML.
    if (head.startsWith("PK\x03\x04"))
        return Kind{Case::document, QFileInfo(path).suffix().toLower() == QLatin1String("odt") ? DocumentType::openDocument
                                                                                              : DocumentType::officeOpenXML};
    if (head.startsWith("\xD0\xCF\x11\xE0"))
        return Kind{Case::document, DocumentType::word97};
    // Looks for the markup anywhere in the first 1024 bytes, since blank lines or an XML
    // declaration may come before it.
    const QString text = QString::fromUtf8(head).toLower();
    if (text.contains(QLatin1String("<html")) || text.contains(QLatin1String("<!doctype html")))
        return Kind{Case::html, std::nullopt};
    return std::nullopt;
}

std::int64_t FileImporter::size(const QString &path)
{
    const QFileInfo info(path);
    // A missing file reports 0, so it passes size limits and the error comes from the later
    // attempt to open it.
    return info.exists() ? info.size() : 0;
}

QString FileImporter::Item::summary() const
{
    if (!leftOut.isEmpty()) {
        // Builds a copy without leftOut and asks it for the rest, so the recursion goes one step
        // per extra part. The braces fill the fields by position, so a change in their order must
        // be carried over here and in the notice branch.
        const QString told = Item{id, name, outcome, noteID, notice, {}}.summary();
        if (std::holds_alternative<Failed>(outcome))
            return told;
        return told + QStringLiteral(" Left out when the import stopped: ") + leftOut.join(QStringLiteral(", "))
             + QLatin1Char('.');
    }
    if (!notice.isEmpty())
        return Item{id, name, outcome, noteID, {}, {}}.summary() + QLatin1Char(' ') + notice;
    if (const auto *notebook = std::get_if<Notebook>(&outcome)) {
        // One note and two failures in "Work" give: Imported into the notebook “Work” (1 note, 2
        // couldn't be read). Refused entries follow the closing bracket as texts of their own.
        QString text = QStringLiteral("Imported into the notebook \u201C") + notebook->name + QStringLiteral("\u201D (")
                     + countedImportNotes(notebook->notes);
        if (notebook->failed >= 1)
            text += QStringLiteral(", ") + QString::number(notebook->failed) + QStringLiteral(" couldn't be read");
        if (notebook->incomplete)
            text += QStringLiteral("; the file ends early or is damaged");
        text += QLatin1Char(')');
        for (const QString &refused : notebook->refused)
            text += QLatin1Char(' ') + refused;
        return text;
    }
    if (const auto *library = std::get_if<Library>(&outcome)) {
        QString text = QStringLiteral("Imported as a TovraNotes library (") + countedImportNotes(library->notes);
        if (library->existing >= 1)
            text += QStringLiteral(", ") + QString::number(library->existing) + QStringLiteral(" already here");
        if (library->failed >= 1)
            text += QStringLiteral(", ") + QString::number(library->failed) + QStringLiteral(" couldn't be read");
        return text + QLatin1Char(')');
    }
    if (const auto *failed = std::get_if<Failed>(&outcome))
        return failed->reason;
    switch (std::get<Simple>(outcome)) {
    case Simple::converted:
        return QStringLiteral("Converted into a note");
    case Simple::attached:
        return QStringLiteral("Added to a note as an attachment");
    case Simple::keptAsAttachment:
        return QStringLiteral("Couldn't be converted; kept in a note as an attachment");
    }
    return {};
}

int FileImporter::Item::notesIn() const
{
    if (const auto *notebook = std::get_if<Notebook>(&outcome))
        return notebook->notes;
    if (const auto *library = std::get_if<Library>(&outcome))
        return library->notes;
    // A file kept as an attachment counts as one note too, as the fallback also makes a note; a
    // failure counts as none.
    return std::holds_alternative<Simple>(outcome) ? 1 : 0;
}

bool FileImporter::Item::isProblem() const
{
    if (!notice.isEmpty() || !leftOut.isEmpty())
        return true;
    if (const auto *notebook = std::get_if<Notebook>(&outcome))
        return notebook->notes == 0 || notebook->failed > 0 || notebook->incomplete || !notebook->refused.isEmpty();
    // Finding every note already here is fine: 0 new and 3 existing isn't a problem, while 0 and 0
    // is.
    if (const auto *library = std::get_if<Library>(&outcome))
        return library->failed > 0 || (library->notes == 0 && library->existing == 0);
    if (std::holds_alternative<Failed>(outcome))
        return true;
    // The one simple outcome that counts as a problem, since the user expected a conversion and
    // got an attachment.
    return std::get<Simple>(outcome) == Simple::keptAsAttachment;
}

} // namespace tovra
