// The modes of the table, a file each. Main thread.
#pragma once

#include "TovraNotes/SelfTest/SelfTestTask.h"

#include "TovraNotes/Services/FileImporter.h"

#include <QtCore/QStringList>

#include <optional>
#include <vector>

class QMenu;
class QVariant;

namespace tovra {
struct VimCursorPaint;
}

namespace tovra {
class AppModel;
struct Block;
}

namespace tovra::SelfTest {

Task<> write();
Task<> verify();
Task<> meaning();
Task<> assistant();
Task<> menus();
Task<> appearance();
Task<> vimKeys();
Task<> clips();
Task<> processDiagrams();
Task<> importPage();
Task<> accountScreens();
Task<> vaultFlow();
Task<> vimCursor();
Task<> calendarFlow();

// Shared steps.
// The library model once it exists and has loaded ("never got model").
Task<AppModel *> loadedModel();
// Whether an imported item took: not failed, and a notebook or library with notes in it.
bool importTook(const FileImporter::Item &item);
// Why the wordmark at `path` isn't the application's own full-size image; none when it is.
std::optional<QString> wordmarkProblem(const std::optional<QString> &path, const QString &applicationDir);
// What a scan of a data folder for the canary found: every entry below it counted, the files
// holding its bytes (UTF-8, byte for byte) named in listing order.
struct CanaryScan {
    int entries = 0;
    QStringList hits;
    // ["a", "b"]
    QString names() const;
};
CanaryScan scanForCanary(const QString &root, const QByteArray &needle);
// Every item title of the menu, depth first, separators' empty ones included.
QStringList titles(const QMenu &menu);
// The clip note's text checks in their order: "no attribution", then "no content"; none when whole.
std::optional<QString> clipTextProblem(const std::vector<Block> &blocks);
// The attachment of the first picture block; none without one.
std::optional<QString> firstImageID(const std::vector<Block> &blocks);

// The Vim suite's pieces.
// Insert mode shows nothing of its own; any other mode one block at the cursor (with at most a
// halo over it) or, with nothing painted, an overlay of any style.
bool vimCursorDrawnRight(bool insertMode, qsizetype cursor, const VimCursorPaint &drawing);
// The first three and the last three labels: ["1", "2", "3"] … ["58", "59", "60"].
QString lineNumbersInView(const QStringList &labels);
// The paragraph holding the cursor, clamped into the text, without its break.
QString paragraphAtCursor(const QString &text, qsizetype cursor);
// "vim: passed", or "vim: FAILED: " and the failures in the order found.
QString vimVerdict(const QStringList &failures);
// Whether "calendar.tasks" holds the Boolean false, as the settings file gives it back.
bool tasksStayHidden(const QVariant &stored);

} // namespace tovra::SelfTest
