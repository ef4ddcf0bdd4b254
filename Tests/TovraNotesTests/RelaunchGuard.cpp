// A relaunch from a test must never start this test binary again: it would run the whole
// suite in the background, which may lock a vault and relaunch once more. Every test starts
// with /bin/true as what a relaunch runs, waiting on no process, with no shell started yet by
// an earlier test of the same process, and with a termination that doesn't end the application.
// Private typing, the copy policy (high-risk mode keeps copies in the application) and the paper
// editor's factory (an application's launch installs the real one), other process-wide state,
// end with the test that set them.
// A test that leaves the application quitting fails, and the state is undone for the tests after it;
// so does a test whose screens asked for a symbol by a name no symbol map draws.
#include "ApplicationQuit.h"
#include "TovraNotes/Session/PaperEditor.h"
#include "TovraNotes/Support/Relaunch.h"
#include "TovraNotes/Views/NotePane/PaneSymbols.h"
#include "TovraText/AppPasteboard.h"
#include "TovraText/PrivateTyping.h"

#include <gtest/gtest.h>

namespace tovra::test {
namespace {

class RelaunchGuard : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo &) override { guard(); }
    void OnTestEnd(const ::testing::TestInfo &) override
    {
        guard();
        if (PrivateTyping::isOn())
            PrivateTyping::stop();
        if (AppPasteboard::policy() != AppPasteboard::Policy::general)
            AppPasteboard::set(AppPasteboard::Policy::general);
        AppPasteboard::setBoard(nullptr);
        AppPasteboard::setTimer(nullptr);
        PaperEditors::setFactory(nullptr);
        // A symbol name no map knows is an empty icon on screen.
        for (const QString &name : takeUnknownSymbols())
            ADD_FAILURE() << "a screen asked for the symbol \"" << name.toStdString() << "\", which no symbol map draws";
        if (applicationQuitting()) {
            ADD_FAILURE() << "the application was told to exit (QCoreApplication::exit) outside its event loop; "
                             "every later wait of this process would end at once";
            endQuitting();
        }
    }
    static void guard()
    {
        Relaunch::reset();
        // Waiting on no process: the shell must never end the test binary.
        Relaunch::setTarget(QStringLiteral("/bin/true"), -1);
        // Quitting goes on as far as the caller can tell, without ending the test binary.
        Relaunch::setTerminate([] { return true; });
    }
};

const bool relaunchGuarded = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new RelaunchGuard);
    return true;
}();

} // namespace
} // namespace tovra::test
