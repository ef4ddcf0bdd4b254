#include "TovraCore/ZipArchive.h"
#include "TovraCore/ZipWriter.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtCore/QtEndian>

#include <gtest/gtest.h>

#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace tovra {
namespace {

using ZipArchive::ZipError;
using Kind = ZipError::Kind;

void put16(QByteArray &out, quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}

void put32(QByteArray &out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

quint32 crcOf(const QByteArray &data)
{
    return quint32(crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size())));
}

QByteArray rawDeflate(const QByteArray &data)
{
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(int(deflateBound(&z, uLong(data.size()))), Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.truncate(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

// One member written byte by byte; every field can be made to lie.
struct Member {
    QByteArray name;
    QByteArray payload; // as stored in the archive
    quint16 method = 0;
    quint16 flags = 0;
    quint32 crc = 0;
    quint32 compressed = 0;
    quint32 uncompressed = 0;
    quint32 external = 0100644u << 16;
    QByteArray localSignature = "PK\x03\x04";
};

Member stored(const QByteArray &name, const QByteArray &data)
{
    return {name, data, 0, 0, crcOf(data), quint32(data.size()), quint32(data.size())};
}

Member deflated(const QByteArray &name, const QByteArray &data)
{
    const QByteArray packed = rawDeflate(data);
    return {name, packed, 8, 0, crcOf(data), quint32(packed.size()), quint32(data.size())};
}

struct End {
    quint16 disk = 0;
    quint16 directoryDisk = 0;
    std::optional<quint16> total;
    std::optional<quint32> directorySize;
    std::optional<quint32> directoryOffset;
};

template <class F>
End end(F &&set)
{
    End e;
    set(e);
    return e;
}

// `base`: where the archive will start in the file (its offsets count from the file's start).
QByteArray build(const std::vector<Member> &members, const End &end = {}, quint32 base = 0)
{
    QByteArray out, directory;
    for (const Member &m : members) {
        const quint32 offset = base + quint32(out.size());
        out.append(m.localSignature.left(4));
        put16(out, 20);
        put16(out, m.flags);
        put16(out, m.method);
        put32(out, 0);
        put32(out, m.crc);
        put32(out, m.compressed);
        put32(out, m.uncompressed);
        put16(out, quint16(m.name.size()));
        put16(out, 3); // a local extra field the central record doesn't have
        out.append(m.name);
        out.append("xyz", 3);
        out.append(m.payload);

        directory.append("PK\x01\x02", 4);
        put16(directory, 0x0314);
        put16(directory, 20);
        put16(directory, m.flags);
        put16(directory, m.method);
        put32(directory, 0);
        put32(directory, m.crc);
        put32(directory, m.compressed);
        put32(directory, m.uncompressed);
        put16(directory, quint16(m.name.size()));
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put32(directory, m.external);
        put32(directory, offset);
        directory.append(m.name);
    }
    const quint32 directoryOffset = base + quint32(out.size());
    out.append(directory);
    out.append("PK\x05\x06", 4);
    put16(out, end.disk);
    put16(out, end.directoryDisk);
    put16(out, end.total.value_or(quint16(members.size())));
    put16(out, end.total.value_or(quint16(members.size())));
    put32(out, end.directorySize.value_or(quint32(directory.size())));
    put32(out, end.directoryOffset.value_or(directoryOffset));
    put16(out, 0);
    return out;
}

class ZipArchiveTest : public ::testing::Test {
protected:
    QTemporaryDir dir;

    QString file(const QByteArray &bytes, const QString &name = QStringLiteral("a.zip"))
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        return path;
    }

    QString target() const { return dir.filePath(QStringLiteral("out")); }
};

// The error a call throws; nullopt when it succeeded.
template <typename F>
std::optional<ZipError> zipError(F &&call)
{
    try {
        call();
    } catch (const ZipError &e) {
        return e;
    }
    return std::nullopt;
}

QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

TEST_F(ZipArchiveTest, FindsTheEndRecordOrSaysNotAZip)
{
    EXPECT_EQ(zipError([&] { ZipArchive::entries(file(QByteArray(21, 'P'))); }), ZipError(Kind::notAZip));
    EXPECT_EQ(zipError([&] { ZipArchive::entries(file(QByteArray(4000, 'x'))); }), ZipError(Kind::notAZip));

    const QByteArray empty = build({});
    ASSERT_EQ(empty.size(), 22);
    EXPECT_TRUE(ZipArchive::entries(file(empty)).empty());
    const auto done = ZipArchive::extract(file(empty), target());
    EXPECT_EQ(done.files, 0);
    EXPECT_EQ(done.bytes, 0);
    EXPECT_TRUE(QDir(target()).exists());

    // A trailing comment may hold stray bytes; the last record wins.
    QByteArray commented = build({stored("a.txt", "hello")});
    commented[commented.size() - 2] = char(300 & 0xFF);
    commented[commented.size() - 1] = char(300 >> 8);
    commented.append(QByteArray(300, 'c'));
    EXPECT_EQ(ZipArchive::entries(file(commented)).size(), 1u);
}

// The comment of an archive holding a second, complete archive whose end record doesn't reach
// the file's end.
QByteArray commentHidingAnArchive()
{
    QByteArray archive = build({stored("listed.txt", "listed")});
    const QByteArray hidden = build({stored("hidden.txt", "hidden")}, {}, quint32(archive.size()));
    const QByteArray comment = hidden + "and text after it";
    archive[archive.size() - 2] = char(comment.size() & 0xFF);
    archive[archive.size() - 1] = char(comment.size() >> 8);
    return archive + comment;
}

TEST_F(ZipArchiveTest, TheLastEndRecordSignatureWinsWhateverFollowsIt)
{
    // Bytes after the record, or a comment length that doesn't match, don't matter: the
    // comment length is never read.
    const QByteArray archive = build({stored("a.txt", "hello")});
    QByteArray shortComment = archive + "12345";
    shortComment[archive.size() - 2] = 4;
    QByteArray longComment = archive + "123";
    longComment[archive.size() - 2] = 4;
    const struct {
        const char *what;
        QByteArray bytes;
        QString listed;
        QByteArray content;
    } rows[] = {
        {"bytes after the record", archive + "trailing bytes", QStringLiteral("a.txt"), "hello"},
        {"a comment shorter than its length", longComment, QStringLiteral("a.txt"), "hello"},
        {"a comment longer than its length", shortComment, QStringLiteral("a.txt"), "hello"},
        {"a record inside the comment", commentHidingAnArchive(), QStringLiteral("hidden.txt"), "hidden"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        const QString path = file(row.bytes);
        const std::vector<ZipArchive::Entry> listed = ZipArchive::entries(path);
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(listed[0].name, row.listed);
        EXPECT_EQ(ZipArchive::read(path, listed[0], 100), row.content);
    }

    // A signature too near the end to hold a record is cut short, not a different archive.
    EXPECT_EQ(zipError([&] { ZipArchive::entries(file(archive + QByteArray("PK\x05\x06" "0123456789", 14))); }),
              ZipError(Kind::damaged, "truncated"));
}

TEST_F(ZipArchiveTest, RefusesStructuresItDoesNotHandle)
{
    const Member one = stored("a.txt", "hello");
    Member huge = one;
    huge.uncompressed = 0xFFFFFFFF;
    Member link = stored("link", "/etc/passwd");
    link.external = 0120777u << 16;
    const struct {
        const char *what;
        QByteArray archive;
        ZipError expected;
    } rows[] = {
        {"second disk", build({one}, end([](End &e) { e.disk = 1; })), ZipError(Kind::unsupported, "a multi-part archive")},
        {"directory on another disk", build({one}, end([](End &e) { e.directoryDisk = 2; })), ZipError(Kind::unsupported, "a multi-part archive")},
        {"0xFFFF entries", build({one}, end([](End &e) { e.total = 0xFFFF; })), ZipError(Kind::unsupported, "Zip64")},
        {"all-ones offset", build({one}, end([](End &e) { e.directoryOffset = 0xFFFFFFFF; })), ZipError(Kind::unsupported, "Zip64")},
        {"all-ones size in a record", build({huge}), ZipError(Kind::unsupported, "Zip64")},
        {"symbolic link", build({one, link}), ZipError(Kind::unsafe, "a symbolic link")},
        {"directory past the file", build({one}, end([](End &e) { e.directoryOffset = 9000; })), ZipError(Kind::damaged, "central directory")},
        {"directory over 64 MiB", build({one}, end([](End &e) { e.directorySize = 67108865; })), ZipError(Kind::damaged, "central directory")},
        {"fewer records than counted", build({one}, end([](End &e) { e.total = 2; })), ZipError(Kind::damaged, "truncated")},
        {"record without signature", build({one}, end([](End &e) { e.directoryOffset = 0; })), ZipError(Kind::damaged, "central directory")},
    };
    for (const auto &row : rows)
        EXPECT_EQ(zipError([&] { ZipArchive::entries(file(row.archive)); }), row.expected) << row.what;
}

TEST_F(ZipArchiveTest, LimitsAllowTheirValueAndRefuseOneMore)
{
    ZipArchive::Limits limits;
    limits.maxEntries = 3;
    limits.maxEntryBytes = 5;
    limits.maxTotalBytes = 12;
    const std::vector<Member> three = {stored("a", "12345"), stored("b", "12345"), stored("c", "12")};
    EXPECT_EQ(ZipArchive::entries(file(build(three)), limits).size(), 3u);

    auto four = three;
    four.push_back(stored("d", ""));
    EXPECT_EQ(zipError([&] { ZipArchive::entries(file(build(four)), limits); }), ZipError(Kind::tooLarge));
    EXPECT_EQ(zipError([&] { ZipArchive::entries(file(build({stored("a", "123456")})), limits); }),
              ZipError(Kind::tooLarge));
    EXPECT_EQ(zipError([&] { ZipArchive::entries(file(build({stored("a", "12345"), stored("b", "12345"), stored("c", "123")})), limits); }),
              ZipError(Kind::tooLarge));
    // Refused while listing: extract writes nothing.
    EXPECT_EQ(zipError([&] { ZipArchive::extract(file(build(four)), target(), limits); }), ZipError(Kind::tooLarge));
    EXPECT_FALSE(QFileInfo::exists(target()));
}

TEST_F(ZipArchiveTest, ACompressionRatioBoundRefusesBombsBeforeAnyByteIsWritten)
{
    // Zeros deflate about 1,000 to 1: under the 16 MiB floor they pass, past it the archive
    // may declare at most 200 times its own size.
    const QString small = file(build({deflated("a", QByteArray(16 << 20, '\0'))}), QStringLiteral("small.zip"));
    const QString bomb = file(build({deflated("a", QByteArray(8 << 20, '\0')), deflated("b", QByteArray(12 << 20, '\0'))}),
                              QStringLiteral("bomb.zip"));
    QByteArray words(17 << 20, ' ');
    quint32 seed = 7;
    for (char &c : words)
        c = "etaoin shrdlu"[(seed = seed * 1103515245u + 12345u) >> 28 & 0x7];
    const QString text = file(build({deflated("t", words)}), QStringLiteral("text.zip"));
    EXPECT_EQ(ZipArchive::entries(small).size(), 1u);
    EXPECT_EQ(ZipArchive::entries(text).size(), 1u) << "17 MiB of letters that pack a few times over";
    EXPECT_EQ(zipError([&] { ZipArchive::entries(bomb); }), ZipError(Kind::tooLarge, QStringLiteral("compression ratio")));
    EXPECT_EQ(zipError([&] { ZipArchive::extract(bomb, target()); }), ZipError(Kind::tooLarge, QStringLiteral("compression ratio")));
    EXPECT_FALSE(QFileInfo::exists(target()));
    ZipArchive::Limits loose;
    loose.maxRatio = 5000;
    EXPECT_EQ(ZipArchive::entries(bomb, loose).size(), 2u);
}

TEST_F(ZipArchiveTest, NameRules)
{
    const struct {
        QByteArray raw;
        QString name;         // when accepted
        const char *refusal;  // otherwise
    } rows[] = {
        {"../x", {}, "a relative path out"},
        {"a/./b", {}, "a relative path out"},
        {"a/..", {}, "a relative path out"},
        {"//", {}, "an absolute path"},
        {"/etc/x", {}, "an absolute path"},
        {"\\etc\\x", {}, "an absolute path"},
        {"", {}, "an absolute path"},
        {"C:\\x", {}, "a drive letter"},
        {"\xf0\x9f\x98\x80:x", {}, "a drive letter"}, // an emoji, then ":"
        {"e\xcc\x81:x", {}, "a drive letter"},         // "e" and its accent are one character
        {QByteArray("a\0b", 3), {}, "a name with NUL"},
        {"a\\b.txt", QStringLiteral("a/b.txt"), nullptr},
        {"x//y/", QStringLiteral("x/y/"), nullptr},
        {".hidden/f", QStringLiteral(".hidden/f"), nullptr},
        {"caf\xc3\xa9.txt", QStringLiteral("café.txt"), nullptr},
        {"\xe9t\xe9.txt", QStringLiteral("été.txt"), nullptr}, // a legacy code page: Latin-1
    };
    for (const auto &row : rows) {
        if (row.refusal) {
            EXPECT_EQ(zipError([&] { ZipArchive::safeName(row.raw); }), ZipError(Kind::unsafe, row.refusal)) << row.raw.toHex().constData();
        } else {
            EXPECT_EQ(ZipArchive::safeName(row.raw), row.name) << row.raw.constData();
        }
    }
    // Folders nested past the limit: the name is fine, the depth is not.
    const QByteArray deep = QByteArray("a/").repeated(128);
    EXPECT_EQ(ZipArchive::entries(file(build({stored(deep, ""), stored(deep + "f", "x")}))).size(), 2u);
    EXPECT_EQ(zipError([&] { ZipArchive::entries(file(build({stored(deep + "a/f", "x")}))); }),
              ZipError(Kind::tooLarge, QStringLiteral("nesting")));
    // Through a listing, with the folder mark.
    const auto list = ZipArchive::entries(file(build({stored("x//y/", ""), stored("a\\b.txt", "b")})));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_TRUE(list[0].isDirectory());
    EXPECT_EQ(list[1].name, QStringLiteral("a/b.txt"));
    EXPECT_EQ(zipError([&] { ZipArchive::entries(file(build({stored("ok", ""), stored("../evil", "x")}))); }),
              ZipError(Kind::unsafe, "a relative path out"));
    EXPECT_EQ(zipError([&] { ZipArchive::extract(file(build({stored("\xf0\x9f\x98\x80:evil", "x")})), target()); }),
              ZipError(Kind::unsafe, "a drive letter"));
    EXPECT_FALSE(QFileInfo::exists(target()));
}

TEST_F(ZipArchiveTest, ReadsStoredAndDeflatedMembersAndRefusesOthers)
{
    const QByteArray text = QByteArray("The quick brown fox. ").repeated(5000);
    Member method12 = stored("b.bz2", "xx");
    method12.method = 12;
    Member locked = stored("locked", "xx");
    locked.flags = 1;
    Member unequal = stored("unequal", "abc");
    unequal.compressed = 2;
    Member badLocal = stored("local", "abc");
    badLocal.localSignature = "PK\x09\x09";
    Member badCrc = stored("crc", "abc");
    badCrc.crc ^= 1;
    const QString path = file(build({deflated("a.txt", text), method12, stored("c.txt", "plain"), locked, unequal,
                                     badLocal, badCrc}));
    const auto list = ZipArchive::entries(path);
    ASSERT_EQ(list.size(), 7u);
    EXPECT_EQ(ZipArchive::read(path, list[0], 1 << 20), text);
    EXPECT_EQ(zipError([&] { ZipArchive::read(path, list[1], 1 << 20); }), ZipError(Kind::unsupported, "compression method 12"));
    EXPECT_EQ(ZipArchive::read(path, list[2], 1 << 20), QByteArray("plain"));
    EXPECT_EQ(zipError([&] { ZipArchive::read(path, list[3], 1 << 20); }),
              ZipError(Kind::unsupported, "password-protected entries"));
    EXPECT_EQ(zipError([&] { ZipArchive::read(path, list[4], 1 << 20); }), ZipError(Kind::damaged, "stored sizes"));
    EXPECT_EQ(zipError([&] { ZipArchive::read(path, list[5], 1 << 20); }), ZipError(Kind::damaged, "local header"));
    EXPECT_EQ(zipError([&] { ZipArchive::read(path, list[6], 1 << 20); }), ZipError(Kind::damaged, "checksum"));
    EXPECT_EQ(zipError([&] { ZipArchive::read(path, list[0], text.size() - 1); }), ZipError(Kind::tooLarge));
}

TEST_F(ZipArchiveTest, ASinkNeverSeesMoreThanDeclared)
{
    // One byte more than declared, with the CRC of the declared part.
    const QByteArray data = QByteArray("0123456789").repeated(20000);
    Member longer = deflated("long", data);
    longer.uncompressed = quint32(data.size() - 1);
    longer.crc = crcOf(data.left(data.size() - 1));
    // A bomb: a few KiB declaring 1 MiB that inflate to 64 MiB.
    Member bomb = deflated("bomb", QByteArray(64 << 20, '\0'));
    bomb.uncompressed = 1 << 20;
    // Cut short: the stream ends before its data does.
    Member cut = deflated("cut", data);
    cut.payload.chop(cut.payload.size() / 2);
    cut.compressed = quint32(cut.payload.size());
    // Bad data in the last (here the only) chunk: a block of the reserved type.
    Member bad = deflated("bad", data);
    bad.payload = QByteArray("\xff\xff\xff", 3);
    bad.compressed = 3;
    const QString path = file(build({longer, bomb, cut, bad}));
    const auto list = ZipArchive::entries(path);
    ASSERT_EQ(list.size(), 4u);
    for (int i = 0; i < 2; ++i) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
        std::uint64_t seen = 0;
        EXPECT_EQ(zipError([&] {
                      ZipArchive::inflate(list[i], fd, std::int64_t(1) << 30,
                                          [&](QByteArrayView chunk) { seen += std::uint64_t(chunk.size()); });
                  }),
                  ZipError(Kind::damaged, "larger than declared"));
        ::close(fd);
        EXPECT_LE(seen, list[i].uncompressedSize);
    }
    EXPECT_EQ(zipError([&] { ZipArchive::read(path, list[2], 1 << 20); }), ZipError(Kind::damaged, "truncated"));
    EXPECT_EQ(zipError([&] { ZipArchive::read(path, list[3], 1 << 20); }), ZipError(Kind::damaged, "inflate"));

    // Extracting the bomb stops there too; what was written stays within the declared size.
    ZipArchive::Limits limits;
    limits.maxEntryBytes = 1 << 20;
    limits.maxTotalBytes = 1 << 20;
    const QString bombOnly = file(build({bomb}), QStringLiteral("bomb.zip"));
    EXPECT_EQ(zipError([&] { ZipArchive::extract(bombOnly, target(), limits); }), ZipError(Kind::damaged, "larger than declared"));
    EXPECT_LE(QFileInfo(target() + QStringLiteral("/bomb")).size(), 1 << 20);
}

TEST_F(ZipArchiveTest, ExtractsBelowANewPrivateFolder)
{
    const QString path = file(build({stored("docs/", ""), deflated("docs/a/b.txt", "bee"), stored("top.txt", "top"),
                                     stored("top.txt", "second"), stored("x/", ""), stored("x", "file over folder"),
                                     stored("photo.jpg/", ""), stored("photo.jpg", "jpeg")}));
    const auto done = ZipArchive::extract(path, target());
    EXPECT_EQ(done.files, 4);
    EXPECT_EQ(done.bytes, 3 + 3 + 16 + 4);
    EXPECT_EQ(contents(target() + "/docs/a/b.txt"), QByteArray("bee"));
    EXPECT_EQ(contents(target() + "/top.txt"), QByteArray("top")); // the first of two same names wins
    EXPECT_EQ(contents(target() + "/x 2"), QByteArray("file over folder"));
    EXPECT_EQ(contents(target() + "/photo 2.jpg"), QByteArray("jpeg"));
    struct stat info{};
    ASSERT_EQ(::stat(QFile::encodeName(target()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(QFile::encodeName(target() + "/docs/a").constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(QFile::encodeName(target() + "/top.txt").constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Into a folder that exists: the file system's error, nothing written.
    EXPECT_THROW(ZipArchive::extract(path, target()), std::system_error);
    EXPECT_FALSE(QFileInfo::exists(target() + "/top 2.txt"));

    // A checksum failure leaves the written file for the caller.
    Member badCrc = stored("bad.txt", "abc");
    badCrc.crc ^= 1;
    const QString other = dir.filePath("other");
    EXPECT_EQ(zipError([&] { ZipArchive::extract(file(build({badCrc}), "bad.zip"), other); }),
              ZipError(Kind::damaged, "checksum"));
    EXPECT_EQ(contents(other + "/bad.txt"), QByteArray("abc"));
}

TEST(ZipArchiveNames, NumberedKeepsTheExtension)
{
    EXPECT_EQ(ZipArchive::numbered("/t/photo.jpg", 2), QStringLiteral("/t/photo 2.jpg"));
    EXPECT_EQ(ZipArchive::numbered("/t/README", 3), QStringLiteral("/t/README 3"));
    EXPECT_EQ(ZipArchive::numbered("/t/.profile", 2), QStringLiteral("/t/.profile 2"));
    EXPECT_EQ(ZipArchive::numbered("/t.d/a.tar.gz", 2), QStringLiteral("/t.d/a.tar 2.gz"));
}

TEST(ZipWriter, WritesTheFieldsAReaderNeeds)
{
    EXPECT_EQ(ZipWriter::archive({}, QDateTime::currentDateTime()), QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));

    const QDateTime at(QDate(2024, 3, 9), QTime(10, 15, 59));
    const auto [time, date] = ZipWriter::dosTime(at);
    EXPECT_EQ(time, 10 * 2048 + 15 * 32 + 29); // 10:15:58
    EXPECT_EQ(date, (2024 - 1980) * 512 + 3 * 32 + 9);
    EXPECT_EQ(ZipWriter::dosTime(QDateTime(QDate(1975, 6, 15), QTime(8, 0))).second, 6 * 32 + 15);
    EXPECT_EQ(ZipWriter::dosTime(QDateTime(QDate(2200, 1, 2), QTime(8, 0))).second, (2107 - 1980) * 512 + 32 + 2);

    const QByteArray zip = ZipWriter::archive({{"Images/", {}}, {"Grüße.txt", "hallo"}}, at);
    // First local header: UTF-8 flag, stored, CRC 0, size 0, name length in bytes.
    EXPECT_EQ(qFromLittleEndian<quint16>(zip.constData() + 6), 2048);
    EXPECT_EQ(qFromLittleEndian<quint32>(zip.constData() + 14), 0u);
    const qsizetype second = 30 + 7;
    EXPECT_EQ(qFromLittleEndian<quint16>(zip.constData() + second + 26), 11); // "Grüße.txt" is 11 bytes
    const qsizetype directory = zip.indexOf("PK\x01\x02");
    EXPECT_EQ(qFromLittleEndian<quint32>(zip.constData() + directory + 38), 040755u << 16);
    const qsizetype next = zip.indexOf("PK\x01\x02", directory + 4);
    EXPECT_EQ(qFromLittleEndian<quint32>(zip.constData() + next + 38), 0100644u << 16);
}

TEST(ZipWriter, RefusesWhatWouldNeedZip64)
{
    std::vector<ZipWriter::Entry> entries(ZipWriter::maxEntries, ZipWriter::Entry{"a", {}});
    const QByteArray zip = ZipWriter::archive(entries, QDateTime::currentDateTime());
    EXPECT_EQ(qFromLittleEndian<quint16>(zip.constData() + zip.size() - 12), 65534);
    entries.push_back({"b", {}});
    EXPECT_THROW(ZipWriter::archive(entries, QDateTime::currentDateTime()), ZipWriter::TooLarge);
    EXPECT_THROW(ZipWriter::archive({{QString(70000, QLatin1Char('n')), {}}}, QDateTime::currentDateTime()),
                 ZipWriter::TooLarge);
}

TEST_F(ZipArchiveTest, WrittenArchivesReadBack)
{
    const std::vector<ZipWriter::Entry> written = {
        {"library.json", R"({"format":"x"})"}, {"notes/", {}}, {"notes/ä b.json", QByteArray(70000, 'q')}};
    const QString path = file(ZipWriter::archive(written, QDateTime::currentDateTime()));
    const auto list = ZipArchive::entries(path);
    ASSERT_EQ(list.size(), written.size());
    for (std::size_t i = 0; i < written.size(); ++i) {
        EXPECT_EQ(list[i].name, written[i].name);
        EXPECT_EQ(list[i].crc, crcOf(written[i].data));
        EXPECT_EQ(ZipArchive::read(path, list[i], 1 << 20), written[i].data);
    }
    EXPECT_EQ(ZipArchive::extract(path, target()).files, 2);
    EXPECT_EQ(contents(target() + QStringLiteral("/notes/ä b.json")).size(), 70000);
}

// A device that takes `room` bytes and then refuses, as a full disk does.
class FullDevice : public QIODevice {
public:
    explicit FullDevice(qint64 room) : m_room(room) { open(QIODevice::WriteOnly); }
    QByteArray taken;

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        if (taken.size() + size > m_room)
            return -1;
        taken.append(data, size);
        return size;
    }
    bool isSequential() const override { return true; }

private:
    qint64 m_room;
};

TEST_F(ZipArchiveTest, StreamedArchivesMatchAndReadBack)
{
    const QDateTime at(QDate(2024, 3, 9), QTime(10, 15, 59));
    const std::vector<ZipWriter::Entry> written = {
        {"Note/", {}}, {"Note/Session.plist", QByteArray(300000, 's')}, {"Note/Images/ä.png", "png"}, {"Note/empty", {}}};
    // Streamed to a file: the same bytes as in memory, and ZipArchive reads every member.
    const QString path = dir.filePath(QStringLiteral("s.zip"));
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    {
        ZipWriter::Stream stream(out, at);
        for (const auto &entry : written)
            stream.add(entry.name, entry.data);
        stream.finish();
        stream.finish(); // once only
        EXPECT_EQ(stream.size(), out.size());
    }
    out.close();
    QFile back(path);
    ASSERT_TRUE(back.open(QIODevice::ReadOnly));
    EXPECT_EQ(back.readAll(), ZipWriter::archive(written, at));

    const auto list = ZipArchive::entries(path);
    ASSERT_EQ(list.size(), written.size());
    for (std::size_t i = 0; i < written.size(); ++i) {
        EXPECT_EQ(list[i].name, written[i].name);
        if (!written[i].isDirectory()) {
            EXPECT_EQ(ZipArchive::read(path, list[i], 1 << 20), written[i].data);
        }
    }
}

TEST(ZipWriter, StreamStopsAtALimitOrARefusedWrite)
{
    const QDateTime at = QDateTime::currentDateTime();
    {
        FullDevice device(1 << 20);
        ZipWriter::Stream stream(device, at);
        stream.add(QStringLiteral("a"), "first");
        const QByteArray before = device.taken;
        // Refused before any of the member's bytes are written.
        EXPECT_THROW(stream.add(QString(70000, QLatin1Char('n')), {}), ZipWriter::TooLarge);
        EXPECT_EQ(device.taken, before);
        stream.finish();
        EXPECT_THROW(stream.add(QStringLiteral("late"), {}), ZipWriter::TooLarge) << "nothing after the directory";
    }
    {
        FullDevice device(100);
        ZipWriter::Stream stream(device, at);
        stream.add(QStringLiteral("a"), "small");
        EXPECT_THROW(stream.add(QStringLiteral("b"), QByteArray(200, 'b')), ZipWriter::WriteFailed);
    }
    {
        FullDevice device(1 << 22);
        ZipWriter::Stream stream(device, at);
        for (int i = 0; i < ZipWriter::maxEntries; ++i)
            stream.add(QStringLiteral("a"), {});
        EXPECT_THROW(stream.add(QStringLiteral("a"), {}), ZipWriter::TooLarge);
    }
}

} // namespace
} // namespace tovra
