#include "FakeClipboard.h"
#include "TovraText/AppPasteboard.h"
#include "TovraText/PrivateFind.h"
#include "TovraText/PrivateTyping.h"

#include <QtCore/QMimeData>
#include <QtCore/QVariant>
#include <QtGui/QAction>

#include <gtest/gtest.h>

namespace tovra {
namespace {

struct PasteboardFixture : ::testing::Test, ScopedFakeClipboard {
    void TearDown() override { PrivateTyping::stop(); }
    static bool copyText(const QString &text)
    {
        return AppPasteboard::copy([&](QMimeData &d) {
            d.setText(text);
            return true;
        });
    }
    static QString pasted()
    {
        const QMimeData *d = AppPasteboard::forPaste();
        return d ? d->text() : QString();
    }
};

TEST_F(PasteboardFixture, KeptInAppStaysInsideUntilSomethingNewerArrives)
{
    board.otherProgramCopies(QStringLiteral("before"));
    AppPasteboard::set(AppPasteboard::Policy::keptInApp);
    EXPECT_EQ(board.selectionClears, 1) << "the PRIMARY selection is withdrawn";
    EXPECT_FALSE(AppPasteboard::mayPublishSelection());
    ASSERT_TRUE(copyText(QStringLiteral("secret")));
    EXPECT_EQ(board.text(), "before") << "another program pastes what it had";
    EXPECT_EQ(pasted(), "secret");
    board.otherProgramCopies(QStringLiteral("newer"));
    EXPECT_EQ(pasted(), "newer");

    ASSERT_TRUE(copyText(QStringLiteral("again")));
    EXPECT_EQ(pasted(), "again");
    AppPasteboard::set(AppPasteboard::Policy::general);
    EXPECT_EQ(pasted(), "newer") << "switching to general drops the kept board";
}

TEST_F(PasteboardFixture, KeptDragsCarryOnlyAToken)
{
    auto write = [](QMimeData &d) {
        d.setText(QStringLiteral("dragged"));
        return true;
    };
    const auto open = AppPasteboard::forDrag(write);
    ASSERT_TRUE(open);
    EXPECT_EQ(open->text(), "dragged");
    EXPECT_EQ(AppPasteboard::dragContents(open.get()), open.get());

    AppPasteboard::set(AppPasteboard::Policy::keptInApp);
    const auto kept = AppPasteboard::forDrag(write);
    ASSERT_TRUE(kept);
    EXPECT_FALSE(kept->hasText()) << "another program sees no text";
    const QMimeData *inside = AppPasteboard::dragContents(kept.get());
    ASSERT_TRUE(inside);
    EXPECT_EQ(inside->text(), "dragged");

    QMimeData forged;
    forged.setData(QString::fromLatin1(AppPasteboard::dragTokenType), QByteArray("guess"));
    EXPECT_EQ(AppPasteboard::dragContents(&forged), nullptr);
    AppPasteboard::set(AppPasteboard::Policy::general);
    EXPECT_EQ(AppPasteboard::dragContents(kept.get()), nullptr) << "a policy change forgets the drag";
    EXPECT_FALSE(AppPasteboard::forDrag([](QMimeData &) { return false; }));
}

TEST_F(PasteboardFixture, AFailedWriterCopiesNothing)
{
    for (auto policy : {AppPasteboard::Policy::general, AppPasteboard::Policy::thisMacBriefly}) {
        AppPasteboard::set(policy);
        board.otherProgramCopies(QStringLiteral("theirs"));
        EXPECT_FALSE(AppPasteboard::copy([](QMimeData &) { return false; }));
        EXPECT_EQ(board.text(), "theirs");
        EXPECT_EQ(timer.starts, 0);
    }
}

TEST_F(PasteboardFixture, BriefCopiesExpireOnlyWhileStillInPlace)
{
    struct Case {
        const char *name;
        std::function<void(PasteboardFixture &)> meanwhile;
        QString left;
    };
    const Case cases[] = {
        {"unchanged", [](PasteboardFixture &) {}, ""},
        {"another program copied", [](PasteboardFixture &f) { f.board.otherProgramCopies("theirs"); }, "theirs"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppPasteboard::set(AppPasteboard::Policy::thisMacBriefly);
        ASSERT_TRUE(copyText(QStringLiteral("brief")));
        EXPECT_EQ(board.text(), "brief");
        EXPECT_EQ(board.mimeData()->data(QString::fromLatin1(AppPasteboard::secretHintType)), "secret");
        EXPECT_EQ(timer.lastSeconds, 120);
        c.meanwhile(*this);
        timer.fire();
        EXPECT_EQ(board.text(), c.left);
        AppPasteboard::set(AppPasteboard::Policy::general);
    }
}

TEST_F(PasteboardFixture, ANewerBriefCopyRestartsTheTimer)
{
    AppPasteboard::set(AppPasteboard::Policy::thisMacBriefly);
    copyText(QStringLiteral("first"));
    copyText(QStringLiteral("second"));
    EXPECT_EQ(timer.starts, 2);
    timer.fire();
    EXPECT_EQ(board.text(), "") << "the latest brief copy goes";
    board.otherProgramCopies(QStringLiteral("theirs"));
    AppPasteboard::clear();
    EXPECT_EQ(board.text(), "theirs") << "clear never wipes another program's copy";
}

TEST_F(PasteboardFixture, PrivateTypingRefusesLearningAndLeaving)
{
    struct Case {
        const char *name;
        bool on;
        AppPasteboard::Policy policy;
        QString command;
        bool refused;
    };
    const Case cases[] = {
        {"learning while on", true, AppPasteboard::Policy::general, "learnSpelling:", true},
        {"learning while off", false, AppPasteboard::Policy::keptInApp, "learnSpelling:", false},
        {"leaving while kept", false, AppPasteboard::Policy::keptInApp, "translate:", true},
        {"leaving while brief", true, AppPasteboard::Policy::thisMacBriefly, "translate:", false},
        {"an ordinary command", true, AppPasteboard::Policy::keptInApp, "copy:", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.on)
            PrivateTyping::start();
        else
            PrivateTyping::stop();
        AppPasteboard::set(c.policy);
        EXPECT_EQ(PrivateTyping::refuses(c.command), c.refused);
    }
    EXPECT_FALSE(PrivateTyping::refuses(std::nullopt));
    PrivateTyping::start();
    EXPECT_TRUE(PrivateTyping::refusesFind(QStringLiteral("performFindPanelAction:"), 7));
    EXPECT_FALSE(PrivateTyping::refusesFind(QStringLiteral("performFindPanelAction:"), 2));
}

TEST_F(PasteboardFixture, MenusLoseRefusedItemsAndStrayDividers)
{
    auto item = [](const char *id) {
        auto *a = new QAction(QString::fromLatin1(id));
        a->setObjectName(QString::fromLatin1(id));
        return a;
    };
    auto separator = [] {
        auto *a = new QAction;
        a->setSeparator(true);
        return a;
    };
    QList<QAction *> menu{item("learnSpelling:"), separator(), item("cut:"), separator(), item("spellingAndGrammar"),
                          separator(), item("translate:"), item("paste:"), separator()};
    auto names = [](const QList<QAction *> &actions) {
        QStringList out;
        for (QAction *a : actions)
            out << (a->isSeparator() ? QStringLiteral("-") : a->objectName());
        return out;
    };
    EXPECT_EQ(names(PrivateTyping::filtered(menu)), names(menu)) << "nothing to hide";
    PrivateTyping::start();
    EXPECT_EQ(names(PrivateTyping::filtered(menu)), (QStringList{"cut:", "-", "translate:", "paste:"}));
    AppPasteboard::set(AppPasteboard::Policy::keptInApp);
    EXPECT_EQ(names(PrivateTyping::filtered(menu)), (QStringList{"cut:", "-", "paste:"}));
    qDeleteAll(menu);
}

TEST_F(PasteboardFixture, PrivateTypingGivesTextWidgetsPrivateHints)
{
    QObject plain;
    QObject widget;
    widget.setProperty("inputMethodHints", QVariant::fromValue(Qt::InputMethodHints(Qt::ImhNoAutoUppercase)));
    PrivateTyping::apply(&widget);
    EXPECT_EQ(widget.property("inputMethodHints").value<Qt::InputMethodHints>(), Qt::ImhNoAutoUppercase)
        << "off: untouched";
    PrivateTyping::start();
    PrivateTyping::apply(&widget);
    PrivateTyping::apply(&plain);
    EXPECT_EQ(widget.property("inputMethodHints").value<Qt::InputMethodHints>(),
              Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText | Qt::ImhSensitiveData);
    EXPECT_FALSE(plain.property("inputMethodHints").isValid());
    EXPECT_FALSE(AppPasteboard::mayPublishSelection());
}

TEST(FindPasteboardGuard, PutsTheFindStringBack)
{
    struct Case {
        const char *name;
        std::optional<QString> before;
        QString typed;
    };
    const Case cases[] = {
        {"a string before", QStringLiteral("theirs"), QStringLiteral("mine")},
        {"nothing before", std::nullopt, QStringLiteral("mine")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FindPasteboard board;
        board.setString(c.before);
        FindPasteboardGuard guard(board);
        guard.restore();
        EXPECT_EQ(board.string(), c.before) << "nothing saved, nothing done";
        guard.applicationStateChanged(Qt::ApplicationActive);
        board.setString(c.typed);
        guard.applicationStateChanged(Qt::ApplicationInactive);
        EXPECT_EQ(board.string(), c.before);
        const quint64 count = board.changeCount();
        guard.restore();
        EXPECT_EQ(board.changeCount(), count) << "a second restore changes nothing";
    }
}

} // namespace
} // namespace tovra
