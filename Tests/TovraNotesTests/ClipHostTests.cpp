// The browser host as the browser runs it: the built executable, frames on standard input.
#include "TovraClipper/NativeMessaging.h"
#include "TovraClipper/WebClip.h"
#include "TovraFoundation/JSONValue.h"
#include "TovraNotes/Services/BrowserHosts.h"
#include "TovraNotes/Services/ClipHost.h"
#include "TovraNotes/Shell/ClipWake.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

using namespace tovra;

namespace {

// The f and a in this ID matter: one row below sends it through toUpper() and expects a refusal,
// which an ID of digits alone could not show.
const QString noteID = QStringLiteral("0190f0a0-0000-7000-8000-000000000001");

// Only the four length bytes of a frame, in the machine's own byte order, so a test can announce a
// length that no body matches. QByteArray copies the bytes, so the pointer to the parameter does
// not outlive the call.
QByteArray header(std::uint32_t length) { return QByteArray(reinterpret_cast<const char *>(&length), 4); }

QByteArray request(const QByteArray &json) { return NativeMessaging::frame(json); }

// A complete clip with a single variable part, its version. Each call carries the same noteID, so
// two of these in one run aim at the same inbox file.
QByteArray clipRequest(int version = 1)
{
    return request(QStringLiteral(R"({"type":"clip","clip":{"version":%1,"noteID":"%2","mode":"article",)"
                                  R"("url":"https://example.org/","title":"T","images":[],"tags":[],)"
                                  R"("capturedAt":"2026-01-01T00:00:00Z","html":"<p>x</p>"}})")
                       .arg(version)
                       .arg(noteID)
                       .toUtf8());
}

// Like clipRequest, but for any address. Backslashes are doubled before quotes are escaped; the
// other way round, the backslash added for a quote would itself be doubled and the JSON string
// would end early. The two-argument arg() fills both places in one pass, so a percent sign and
// digit inside an address is not taken for a placeholder.
QByteArray clipOf(const QString &url)
{
    QString escaped = url;
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return request(QStringLiteral(R"({"type":"clip","clip":{"version":1,"noteID":"%1","mode":"article",)"
                                  R"("url":"%2","title":"T","images":[],"tags":[],)"
                                  R"("capturedAt":"2026-01-01T00:00:00Z","html":"<p>x</p>"}})")
                       .arg(noteID, escaped)
                       .toUtf8());
}

// The status stays -1 until a run fills it in, which neither expected status, 0 or 1, can match.
struct HostRun {
    int status = -1;
    std::vector<QString> replies; // each reply's "type" and "message"
};

// Runs the host once, from start to exit: all input is written up front and the replies are split
// only after the process has ended. The default arguments are the manifest path and extension ID
// that Firefox passes; the Callers test passes Chrome's single origin instead.
HostRun host(const QString &dataDirectory, const QByteArray &input,
         const QStringList &arguments = {QStringLiteral("/x/manifest.json"), QStringLiteral("clipper@tovranotes.app")})
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TOVRANOTES_DATA_DIR"), dataDirectory);
    // The offscreen platform lets the executable start on a machine without a display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/tovranotes"), arguments);
    EXPECT_TRUE(process.waitForStarted());
    process.write(input);
    // End of input is what tells the host that no more requests follow. With the channel left open
    // it could go on waiting for a frame until the timeout below.
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(120000));
    HostRun run;
    run.status = process.exitCode();
    QByteArray output = process.readAllStandardOutput();
    // Hands out at most n bytes and removes them from the front of the output, so successive calls
    // walk through header, body, next header. At the end it returns fewer bytes than asked, or
    // none.
    auto read = [&output](qsizetype n) {
        QByteArray piece = output.left(n);
        output.remove(0, piece.size());
        return piece;
    };
    while (std::optional<QByteArray> reply = NativeMessaging::next(NativeMessaging::maxReply, read)) {
        const JSONValue value = JSONValue::decode(*reply);
        QString text = value.find("type")->stringValue().value_or(QString());
        // A reply with a message becomes "error: No clip."; one without stays a bare "saved" or
        // "hello".
        if (const JSONValue *message = value.find("message"))
            text += ": " + message->stringValue().value_or(QString());
        run.replies.push_back(text);
    }
    return run;
}

} // namespace

// Two kinds of failure are kept apart. A broken frame ends the process with status 1 and no reply,
// since the start of the next frame is unknown. A whole frame with bad content gets an error
// reply, and the status stays 0.
TEST(ClipHost, FramesAndRequests)
{
    QTemporaryDir data;
    const QString unreadable = QStringLiteral("error: The message couldn't be read.");
    QByteArray deep(10000, '[');
    struct Row {
        const char *what;
        QByteArray input;
        int status;
        std::vector<QString> replies;
    };
    // 68,157,440 is 65 * 1024 * 1024, and the row before it announces one byte more. The length 0
    // row expects two replies, so an empty frame must not stop the request behind it. The last row
    // gets "opened" although no row stores a clip under that ID.
    const std::vector<Row> rows{
        {"empty input", {}, 0, {}},
        {"a 2-byte header", QByteArray(2, '\1'), 1, {}},
        {"68,157,441 announced", header(68157441), 1, {}},
        {"0xFFFFFFFF announced", header(0xFFFFFFFF), 1, {}},
        {"68,157,440 announced, body cut", header(68157440) + "{}", 1, {}},
        {"length 0, then hello", header(0) + request(R"({"type":"hello"})"), 0, {unreadable, "hello"}},
        {"invalid UTF-8", request("{\"type\":\"\xff\"}"), 0, {unreadable}},
        {"nested 10,000 deep", request(deep), 0, {unreadable}},
        {"no type", request(R"({"clip":1})"), 0, {unreadable}},
        {"unknown type", request(R"({"type":"save"})"), 0, {"error: Unknown request."}},
        {"clip without clip", request(R"({"type":"clip"})"), 0, {"error: No clip."}},
        {"version 2", clipRequest(2), 0, {"error: Update TovraNotes or the extension so they match."}},
        {"open a number", request(R"({"type":"open","noteID":5})"), 0, {"error: No such note."}},
        {"open uppercase", request(QStringLiteral(R"({"type":"open","noteID":"%1"})").arg(noteID.toUpper()).toUtf8()),
         0, {"error: No such note."}},
        {"open", request(QStringLiteral(R"({"type":"open","noteID":"%1"})").arg(noteID).toUtf8()), 0, {"opened"}},
    };
    for (const Row &row : rows) {
        const HostRun run = host(data.path(), row.input);
        EXPECT_EQ(run.status, row.status) << row.what;
        EXPECT_EQ(run.replies, row.replies) << row.what;
    }
    // This can wait until after the loop because the rows share one folder and only the version 2
    // row carries a clip object.
    EXPECT_FALSE(QFileInfo::exists(data.filePath("Clips/Inbox/" + noteID + ".json"))) << "version 2 wrote nothing";
}

// The steps build on one folder and their order matters: once the vault file exists, even hello is
// refused, so deposits and the notebook list come first.
TEST(ClipHost, DepositsClipsAndRefusesForAnEncryptedLibrary)
{
    QTemporaryDir data;
    HostRun run = host(data.path(), clipRequest() + clipRequest());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.replies, (std::vector<QString>{"saved", "saved"}));
    const QString file = data.filePath("Clips/Inbox/" + noteID + ".json");
    // Two requests with one noteID both answer "saved" yet leave a single file.
    EXPECT_EQ(QDir(data.filePath("Clips/Inbox")).entryList(QDir::Files), QStringList{noteID + ".json"});
    // The mask keeps the owner, group and other bits and drops Qt's separate bits for the current
    // user (0x0700). What remains must be 0600 for the file and, below, 0700 for its folder.
    EXPECT_EQ(QFile::permissions(file) & 0x7077, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(QFile::permissions(data.filePath("Clips/Inbox")) & 0x7077,
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_TRUE(std::holds_alternative<WebClip>(WebClip::read([&] {
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }())));

    QFile list(data.filePath("Clips/notebooks.json"));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write(R"([{"id":"n","name":"Work","isDefault":true}])");
    list.close();
    // Called directly because HostRun keeps only type and message, which would lose the notebooks.
    const JSONValue hello = ClipHost::handle(R"({"type":"hello"})", data.path(), {});
    EXPECT_EQ(hello.find("notebooks")->arrayValue()->size(), 1u);

    QDir(data.path()).mkpath("vault");
    // Opening and closing creates an empty file: its presence alone marks the library as
    // encrypted. The unreadable "nope" still gets the parse error, so parsing comes before that
    // check.
    QFile vault(data.filePath("vault/vault.json"));
    ASSERT_TRUE(vault.open(QIODevice::WriteOnly));
    vault.close();
    run = host(data.path(), request("nope") + request(R"({"type":"hello"})"));
    EXPECT_EQ(run.replies, (std::vector<QString>{"error: The message couldn't be read.",
                                                 "error: Your TovraNotes library is encrypted: web clipping is off."}));
}

// Addresses as browsers send them, with the characters they leave bare in a query, are clipped;
// only another scheme, no host or an address past 8,192 bytes is refused.
TEST(ClipHost, ClipsAddressesAsBrowsersSendThem)
{
    QTemporaryDir data;
    const QString refused = QStringLiteral("error: Only web pages (http and https) can be clipped.");
    const struct {
        QString url;
        QString reply;
    } rows[] = {
        {QStringLiteral("https://fonts.example/css?family=Open+Sans|Roboto"), QStringLiteral("saved")},
        {QStringLiteral("https://example.org/search?q={term}&x=a^b"), QStringLiteral("saved")},
        {QStringLiteral("http://example.org/page?quote=`hi`"), QStringLiteral("saved")},
        {QStringLiteral("https://example.org/open?path=C:\\notes\\a.txt"), QStringLiteral("saved")},
        {QStringLiteral("HTTPS://Example.org/"), QStringLiteral("saved")},
        {QStringLiteral("https://example.org/") + QString(8192 - 20, QLatin1Char('a')), QStringLiteral("saved")},
        {QStringLiteral("https://example.org/") + QString(8192 - 19, QLatin1Char('a')), refused},
        {QStringLiteral("ftp://example.org/file"), refused},
        {QStringLiteral("file:///home/me/page.html"), refused},
        {QStringLiteral("https:///no-host"), refused},
        {QStringLiteral("not a web address"), refused},
    };
    QByteArray input;
    std::vector<QString> expected;
    for (const auto &row : rows) {
        input += clipOf(row.url);
        expected.push_back(row.reply);
    }
    // One process takes all the addresses, so a refusal must not end the conversation, and replies
    // are matched to rows by position.
    const HostRun run = host(data.path(), input);
    EXPECT_EQ(run.status, 0);
    // Must stop the test on a mismatch, since the loop indexes the replies by row.
    ASSERT_EQ(run.replies.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(run.replies[i], expected[i]) << rows[i].url.left(80).toStdString();
}

// With empty input an accepted caller ends with status 0, so status 1 can only come from the
// caller check.
TEST(ClipHost, Callers)
{
    QTemporaryDir data;
    EXPECT_EQ(host(data.path(), {}, {QStringLiteral("chrome-extension://pppppppppppppppppppppppppppppppp/")}).status, 1);
    const QString allowed = BrowserHosts::chromeExtensionIDs().value(0);
    EXPECT_EQ(host(data.path(), {}, {QStringLiteral("chrome-extension://") + allowed + QLatin1Char('/')}).status, 0);
}

TEST(ClipHost, OversizedRepliesBecomeTheFixedError)
{
    // The notebooks string alone has maxReply characters, so the keys and quotes around it push
    // the encoded reply over the limit.
    JSONValue::Object big{{QStringLiteral("type"), JSONValue("hello")},
                          {QStringLiteral("notebooks"), JSONValue(QString(NativeMessaging::maxReply, 'x'))}};
    EXPECT_EQ(ClipHost::encodedReply(big), R"({"type":"error"})");
}

TEST(ClipWake, RunningCopyElseOneStartNeverWithADataFolder)
{
    QStringList sent, started;
    bool running = true;
    // The first seam stands for handing the URLs to a running copy and reports whether one took
    // them; the second stands for starting the program. Both only record, so nothing is launched.
    const ClipWake::Seams seams{[&](const QString &, const QStringList &urls) {
                                    sent << urls;
                                    return running;
                                },
                                [&](const QString &program, const QStringList &arguments) {
                                    started << program << arguments;
                                    return true;
                                }};
    const QByteArray saved = qgetenv("TOVRANOTES_DATA_DIR");
    // Needed beside the saved value because qgetenv returns an empty array both for an unset
    // variable and for one set to nothing.
    const bool wasSet = qEnvironmentVariableIsSet("TOVRANOTES_DATA_DIR");
    qunsetenv("TOVRANOTES_DATA_DIR");
    ClipWake::wake("tovranotes://clip", "/data", seams);
    EXPECT_EQ(sent, QStringList{"tovranotes://clip"});
    EXPECT_TRUE(started.isEmpty());
    running = false;
    ClipWake::wake("tovranotes://clip", "/data", seams);
    // Program and arguments are recorded in one flat list, so this equality also proves there was
    // exactly one start.
    EXPECT_EQ(started, (QStringList{QCoreApplication::applicationFilePath(), "tovranotes://clip"}));
    sent.clear();
    started.clear();
    // Even an empty value counts as a data folder being set, and then wake neither sends nor
    // starts.
    qputenv("TOVRANOTES_DATA_DIR", "");
    ClipWake::wake("tovranotes://clip", "/data", seams);
    EXPECT_TRUE(sent.isEmpty() && started.isEmpty());
    // Puts the process environment back for later tests. The checks above are EXPECT, not ASSERT,
    // so a failure still reaches this point.
    if (wasSet)
        qputenv("TOVRANOTES_DATA_DIR", saved);
    else
        qunsetenv("TOVRANOTES_DATA_DIR");
}
