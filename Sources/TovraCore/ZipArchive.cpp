#include "TovraCore/ZipArchive.h"

#include "TovraPlatform/Inflate.h"
#include "TovraPlatform/Unicode.h"

#include <QtCore/QFile>
#include <QtCore/QSet>
#include <QtCore/QStringDecoder>
#include <QtCore/QtEndian>

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace tovra::ZipArchive {

namespace {

constexpr qint64 kTailBytes = 22 + 65535;
constexpr qint64 kMaxDirectoryBytes = 67108864;
constexpr qint64 kReadChunk = 1048576;
constexpr qint64 kInflateRead = 65536;
constexpr std::uint32_t kAllOnes = 0xFFFFFFFF;

ZipError damaged(const char *phrase) { return ZipError(ZipError::Kind::damaged, QString::fromLatin1(phrase)); }
ZipError unsupported(const QString &phrase) { return ZipError(ZipError::Kind::unsupported, phrase); }
ZipError unsafe(const char *phrase) { return ZipError(ZipError::Kind::unsafe, QString::fromLatin1(phrase)); }

[[noreturn]] void throwErrno(const char *what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

// A descriptor closed on every path.
class FD {
public:
    explicit FD(int fd = -1) : m_fd(fd) {}
    FD(const FD &) = delete;
    FD &operator=(const FD &) = delete;
    FD(FD &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    FD &operator=(FD &&other) noexcept
    {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    ~FD()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }

private:
    int m_fd;
};

FD openArchive(const QString &archive)
{
    FD fd(::open(QFile::encodeName(archive).constData(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        throwErrno("Couldn't open the archive");
    return fd;
}

// Up to `length` bytes at `offset`; fewer only at the end of the file.
QByteArray readAt(int fd, qint64 offset, qint64 length)
{
    QByteArray out(length, Qt::Uninitialized);
    qint64 got = 0;
    while (got < length) {
        const ssize_t n = ::pread(fd, out.data() + got, size_t(length - got), off_t(offset + got));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throwErrno("Couldn't read the archive");
        }
        if (n == 0)
            break;
        got += n;
    }
    out.truncate(got);
    return out;
}

// A cursor over an in-memory buffer; every field little-endian.
class Reader {
public:
    explicit Reader(QByteArrayView buffer) : m_buffer(buffer) {}
    QByteArrayView bytes(qint64 n)
    {
        if (n < 0 || n > m_buffer.size() - m_at)
            throw damaged("truncated");
        const QByteArrayView out = m_buffer.sliced(m_at, n);
        m_at += n;
        return out;
    }
    std::uint16_t u16() { return qFromLittleEndian<quint16>(bytes(2).data()); }
    std::uint32_t u32() { return qFromLittleEndian<quint32>(bytes(4).data()); }

private:
    QByteArrayView m_buffer;
    qint64 m_at = 0;
};

void writeAll(int fd, QByteArrayView chunk)
{
    qint64 done = 0;
    while (done < chunk.size()) {
        const ssize_t n = ::write(fd, chunk.data() + done, size_t(chunk.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throwErrno("Couldn't write an extracted file");
        }
        done += n;
    }
}

// The folder `name` inside `parent`, made 0700 when missing; never through a link.
FD subfolder(int parent, const QByteArray &name)
{
    if (::mkdirat(parent, name.constData(), 0700) != 0 && errno != EEXIST)
        throwErrno("Couldn't create an extracted folder");
    FD fd(::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0)
        throwErrno("Couldn't open an extracted folder");
    return fd;
}

// The file for a member: the name itself, else the first free numbered name.
FD createFile(int parent, const QString &component, const QString &entryName)
{
    const auto cantWrite = [&] {
        return ZipError(ZipError::Kind::damaged, QStringLiteral("couldn't write ") + entryName);
    };
    for (int n = 1; n <= 999; ++n) {
        const QString candidate = n == 1 ? component : numbered(component, n);
        FD fd(::openat(parent, QFile::encodeName(candidate).constData(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd.get() >= 0)
            return fd;
        if (errno == ENOSPC || errno == EDQUOT) // the disk's fault, not the archive's
            throwErrno("Couldn't create an extracted file");
        if (errno != EEXIST)
            throw cantWrite();
    }
    throw cantWrite();
}

} // namespace

ZipError::ZipError(Kind kind, QString phrase) : m_kind(kind), m_phrase(std::move(phrase))
{
    static const char *const names[] = {"unsupported", "unsafe", "damaged", "not a zip", "too large"};
    std::string what = std::string("ZIP archive: ") + names[int(kind)];
    if (!m_phrase.isEmpty())
        what += ": " + m_phrase.toStdString();
    setWhat(std::move(what));
}

std::optional<qsizetype> endRecordAt(QByteArrayView tail)
{
    // Bytes after the record and its comment, or a comment length that doesn't match, are
    // common in archives other tools wrote; the comment length is never read.
    const qsizetype at = tail.lastIndexOf(QByteArrayView("PK\x05\x06", 4));
    return at < 0 ? std::nullopt : std::optional(at);
}

QString safeName(QByteArrayView raw)
{
    if (raw.contains('\0'))
        throw unsafe("a name with NUL");
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString name = utf8.decode(raw);
    if (utf8.hasError())
        name = QString::fromLatin1(raw);
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')))
        throw unsafe("an absolute path");
    // The second character, however many units the first one takes.
    const qsizetype first = Unicode::graphemePrefix(name, 1).size();
    if (Unicode::graphemePrefix(name.sliced(first), 1) == QLatin1String(":"))
        throw unsafe("a drive letter");
    const QStringList parts = name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        throw unsafe("a relative path out");
    for (const QString &part : parts)
        if (part == QLatin1String(".") || part == QLatin1String(".."))
            throw unsafe("a relative path out");
    QString out = parts.join(QLatin1Char('/'));
    if (name.endsWith(QLatin1Char('/')))
        out += QLatin1Char('/');
    return out;
}

QString numbered(const QString &path, int number)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString folder = path.left(slash + 1);
    const QString file = path.mid(slash + 1);
    const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
    const QString suffix = QLatin1Char(' ') + QString::number(number);
    if (dot <= 0) // no extension; a leading dot names a hidden file
        return folder + file + suffix;
    return folder + file.left(dot) + suffix + file.mid(dot);
}

std::vector<Entry> entries(const QString &archive, const Limits &limits)
{
    const FD fd = openArchive(archive);
    struct stat info{};
    if (::fstat(fd.get(), &info) != 0)
        throwErrno("Couldn't read the archive");
    const qint64 size = info.st_size;
    if (size < 22)
        throw ZipError(ZipError::Kind::notAZip);
    const qint64 tailLength = std::min(size, kTailBytes);
    const QByteArray tail = readAt(fd.get(), size - tailLength, tailLength);
    const auto at = endRecordAt(tail);
    if (!at)
        throw ZipError(ZipError::Kind::notAZip);

    Reader end(QByteArrayView(tail).sliced(*at));
    end.bytes(4);
    const std::uint16_t disk = end.u16();
    const std::uint16_t directoryDisk = end.u16();
    end.u16(); // entries on this disk
    const std::uint16_t total = end.u16();
    const std::uint32_t directorySize = end.u32();
    const std::uint32_t directoryOffset = end.u32();
    if (disk != 0 || directoryDisk != 0)
        throw unsupported(QStringLiteral("a multi-part archive"));
    if (total == 0xFFFF || directorySize == kAllOnes || directoryOffset == kAllOnes)
        throw unsupported(QStringLiteral("Zip64"));
    if (total > limits.maxEntries)
        throw ZipError(ZipError::Kind::tooLarge);
    if (directorySize > kMaxDirectoryBytes || qint64(directoryOffset) + qint64(directorySize) > size)
        throw damaged("central directory");
    const QByteArray directory = readAt(fd.get(), directoryOffset, directorySize);
    if (directory.size() != qint64(directorySize))
        throw damaged("truncated");

    Reader reader(directory);
    std::vector<Entry> out;
    out.reserve(total);
    std::int64_t declared = 0;
    for (int i = 0; i < total; ++i) {
        if (reader.bytes(4) != QByteArrayView("PK\x01\x02", 4))
            throw damaged("central directory");
        Entry e;
        reader.u16(); // version made by
        reader.u16(); // version needed
        e.flags = reader.u16();
        e.method = reader.u16();
        reader.u32(); // time and date
        e.crc = reader.u32();
        const std::uint32_t compressed = reader.u32();
        const std::uint32_t uncompressed = reader.u32();
        const std::uint16_t nameLength = reader.u16();
        const std::uint16_t extraLength = reader.u16();
        const std::uint16_t commentLength = reader.u16();
        reader.u16(); // disk number start
        reader.u16(); // internal attributes
        const std::uint32_t external = reader.u32();
        const std::uint32_t offset = reader.u32();
        const QByteArrayView rawName = reader.bytes(nameLength);
        reader.bytes(qint64(extraLength) + commentLength);
        if (compressed == kAllOnes || uncompressed == kAllOnes || offset == kAllOnes)
            throw unsupported(QStringLiteral("Zip64"));
        if ((external >> 28) == 0xA)
            throw unsafe("a symbolic link");
        e.name = safeName(rawName);
        if (e.name.count(QLatin1Char('/')) - (e.name.endsWith(QLatin1Char('/')) ? 1 : 0) > limits.maxDepth)
            throw ZipError(ZipError::Kind::tooLarge, QStringLiteral("nesting"));
        e.compressedSize = compressed;
        e.uncompressedSize = uncompressed;
        e.localOffset = offset;
        declared += uncompressed;
        if (declared > limits.maxTotalBytes || std::int64_t(uncompressed) > limits.maxEntryBytes)
            throw ZipError(ZipError::Kind::tooLarge);
        if (declared > std::max<std::int64_t>(limits.ratioFloorBytes, std::int64_t(limits.maxRatio) * size))
            throw ZipError(ZipError::Kind::tooLarge, QStringLiteral("compression ratio"));
        out.push_back(std::move(e));
    }
    return out;
}

std::uint64_t inflate(const Entry &entry, int fd, std::int64_t budget, const Sink &sink)
{
    if (entry.flags & 1)
        throw unsupported(QStringLiteral("password-protected entries"));
    if (entry.method != 0 && entry.method != 8)
        throw unsupported(QStringLiteral("compression method ") + QString::number(entry.method));
    if (std::int64_t(entry.uncompressedSize) > budget)
        throw ZipError(ZipError::Kind::tooLarge);

    const QByteArray local = readAt(fd, qint64(entry.localOffset), 30);
    if (local.size() < 30)
        throw damaged("truncated");
    Reader header(local);
    if (header.bytes(4) != QByteArrayView("PK\x03\x04", 4))
        throw damaged("local header");
    header.bytes(22);
    const std::uint16_t localName = header.u16();
    const std::uint16_t localExtra = header.u16();
    qint64 at = qint64(entry.localOffset) + 30 + localName + localExtra;

    std::uint64_t produced = 0;
    uLong crc = crc32(0, nullptr, 0);
    const auto deliver = [&](QByteArrayView chunk) {
        produced += std::uint64_t(chunk.size());
        if (produced > entry.uncompressedSize)
            throw damaged("larger than declared");
        crc = crc32(crc, reinterpret_cast<const Bytef *>(chunk.data()), uInt(chunk.size()));
        sink(chunk);
    };
    std::uint64_t remaining = entry.compressedSize;
    const auto nextChunk = [&] {
        const QByteArray chunk = readAt(fd, at, qint64(std::min<std::uint64_t>(remaining, kReadChunk)));
        if (chunk.isEmpty())
            throw damaged("truncated");
        at += chunk.size();
        remaining -= std::uint64_t(chunk.size());
        return chunk;
    };

    if (entry.method == 0) {
        if (entry.compressedSize != entry.uncompressedSize)
            throw damaged("stored sizes");
        while (remaining > 0)
            deliver(nextChunk());
    } else {
        // Small reads, so a stream that lies about its sizes is caught within a bounded output.
        QByteArray input;
        const Inflate::Result result = Inflate::stream(
            [&]() -> QByteArrayView {
                if (remaining == 0)
                    return {};
                input = readAt(fd, at, qint64(std::min<std::uint64_t>(remaining, kInflateRead)));
                if (input.isEmpty())
                    throw damaged("truncated");
                at += input.size();
                remaining -= std::uint64_t(input.size());
                return input;
            },
            qint64(entry.uncompressedSize), deliver);
        if (result.failure == Inflate::Failure::tooLarge)
            throw damaged("larger than declared");
        if (result.failure)
            throw damaged(result.inputEnded ? "truncated" : "inflate");
    }
    if (produced != entry.uncompressedSize || crc != entry.crc)
        throw damaged("checksum");
    return entry.uncompressedSize;
}

QByteArray read(const QString &archive, const Entry &entry, std::int64_t limit)
{
    const FD fd = openArchive(archive);
    QByteArray out;
    out.reserve(qsizetype(std::min<std::int64_t>(std::int64_t(entry.uncompressedSize), std::max<std::int64_t>(limit, 0))));
    inflate(entry, fd.get(), limit, [&](QByteArrayView chunk) { out.append(chunk); });
    return out;
}

Extracted extract(const QString &archive, const QString &destination, const Limits &limits)
{
    const std::vector<Entry> list = entries(archive, limits);
    const FD fd = openArchive(archive);
    const QByteArray root = QFile::encodeName(destination);
    if (::mkdir(root.constData(), 0700) != 0)
        throwErrno("Couldn't create the extraction folder");
    const FD top(::open(root.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (top.get() < 0)
        throwErrno("Couldn't open the extraction folder");

    Extracted done;
    QSet<QByteArray> handled;
    for (const Entry &e : list) {
        QStringList parts = e.name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        const QString file = e.isDirectory() ? QString() : parts.takeLast();
        // Each component is opened below the one before, never through a link, so nothing
        // lands outside the destination whatever the names.
        FD folder;
        int parent = top.get();
        for (const QString &part : parts) {
            folder = subfolder(parent, QFile::encodeName(part));
            parent = folder.get();
        }
        if (e.isDirectory())
            continue;
        const QByteArray key = e.name.toUtf8();
        if (handled.contains(key))
            continue;
        handled.insert(key);
        const FD out = createFile(parent, file, e.name);
        const std::uint64_t size = inflate(e, fd.get(), limits.maxTotalBytes - done.bytes,
                                           [&](QByteArrayView chunk) { writeAll(out.get(), chunk); });
        done.bytes += std::int64_t(size);
        ++done.files;
    }
    return done;
}

} // namespace tovra::ZipArchive
