// App values put into and taken out of a copy of a library's bytes.
#include "TovraStore/AppValues.h"
#include "TovraStore/NoteStore.h"

#include <gtest/gtest.h>

#include <QtCore/QTemporaryDir>

namespace tovra {
namespace {

TEST(AppValueCopies, PutInAndTakenOutLeavingTheRestAndNoTrace)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/library.sqlite3");
    {
        // The inner block destroys this store before the file is read by path below, and each
        // write is waited for, so both the note and the value are in the serialized bytes.
        auto store = NoteStore::open(path);
        store->notes().createNote(std::nullopt, QStringLiteral("A note")).waitForFinished();
        store->tasks().setAppValue(QStringLiteral("kept"), QStringLiteral("plain")).waitForFinished();
    }
    const QByteArray plain = NoteStore::serializedDatabase(path);
    const QByteArray sealed = AppValues::with(plain, {{QStringLiteral("secret"), QStringLiteral("s3cr3t-value")}});
    EXPECT_TRUE(sealed.contains("s3cr3t-value"));
    EXPECT_NE(NoteStore::fingerprint(sealed), NoteStore::fingerprint(plain));

    // The second key was not put in, so this also shows that removing a missing key does no harm
    // and leaves the fingerprint equal to the plain copy's.
    const QByteArray readable = AppValues::without(sealed, {QStringLiteral("secret"), QStringLiteral("absent")});
    EXPECT_EQ(NoteStore::fingerprint(readable), NoteStore::fingerprint(plain));
    // Not even in a freed page.
    EXPECT_FALSE(readable.contains("s3cr3t-value"));
    EXPECT_TRUE(readable.contains("plain"));
}

} // namespace
} // namespace tovra
