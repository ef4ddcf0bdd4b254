// The modes of the table, a file each. Main thread.
#pragma once

#include "TovraSelfTest/SelfTestTask.h"

#include "TovraNotes/Services/FileImporter.h"
#include "TovraStore/NoteStoreAPI.h"

#include <QtCore/QPointer>
#include <QtCore/QStringList>

#include <functional>
#include <optional>
#include <vector>

class QByteArray;
class QImage;
class QPointF;
class QMenu;
class QVariant;
class QWidget;

namespace tovra {
struct VimCursorPaint;
}

namespace tovra {
struct PaperPage;
struct ProcessDiagram;
class AppModel;
struct Block;
class EditorSession;
struct FormulaConventions;
struct TableData;
class AppearanceController;
enum class VimMode;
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
Task<> formulas();
Task<> processEditor();
Task<> signaturesFlow();
Task<> paper();
Task<> paperVerify();
Task<> quitPaper();
Task<> quitText();
Task<> quitImport();
Task<> quitExport();
// Starts an export and waits for its display to be taken away (scripted from outside).
Task<> displayLost();
Task<> quitSignIn();
Task<> quitThumbnails();
Task<> quitVerify();
Task<> firstUse();

// Shared steps.
// The quit path from the event loop, as the user's Quit: it saves every open note and paper,
// then the process ends with status 0. Fails with "no main window to quit" or "quitting was
// refused".
void quitApplication();
// The library model once it exists and has loaded ("never got model").
Task<AppModel *> loadedModel();
// The application's appearance controller; fails with "no appearance controller" without one.
AppearanceController &appearanceController();
// "normal", "insert", "visual" or "visualLine".
QString vimModeName(VimMode mode);
// Refreshes the list, selects only the note and waits for its editor ("never got " + what).
Task<EditorSession *> openNote(AppModel *model, QString noteID, QString what);
// The deletion a notebook's confirmation asks about, with the number of its notes. A count the
// store can't give is reported under "Couldn't delete the notebook" and fails with "no deletion".
Task<NotebookDeletion> notebookDeletion(AppModel *model, Notebook notebook);
// Whether two readings of a note hold the same kinds in the same order, each kind whole (a
// heading's level, a picture's attachment and size, a task's block), not only its sort.
bool sameKinds(const std::vector<Block> &a, const std::vector<Block> &b);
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

// The formulas suite's pieces.
// A whole amount as the budget shows it: "$8,500", or "8 500 kr" (the locale's group
// separator) under decimal-comma conventions.
QString amountText(int amount, const FormulaConventions &conventions);
// A picture's appearance tag, "-sv" added under decimal-comma conventions.
QString pictureTag(const QString &appearance, const FormulaConventions &conventions);
// ["Total", "$14,090", ""]; [] for a row the table doesn't have.
QString rowTexts(const TableData &table, std::size_t row);
// What the budget shows after "=MAX(B2:B6)" went into the Total row, when it is wrong.
std::optional<QString> shownFormulasProblem(const TableData &table, const FormulaConventions &conventions);
// What the stored budget holds in place of "=MIN(B2:B6)" and its value, when it is wrong.
std::optional<QString> storedFormulaProblem(const TableData &table, const FormulaConventions &conventions);

// The blocks' kinds in order: [heading 2, paragraph, image signature width 180, attachment Lease.pdf].
QString blockKinds(const std::vector<Block> &blocks);
// The signatures suite's fixtures, made afresh on each call and never read from disk.
// The one person whose signature the suite captures.
QString signerName();
// One US Letter page: the lease's title, three sentences and the tenant's signature line at
// y 150 from the bottom, 72 to 330 across. Empty when no PDF could be written.
QByteArray signingSamplePDF();
// A 1600×1000 photo of a slanted sheet on a table; with ink, the signer's name in dark blue
// with a flourish, turned 2.5° and centred near (800, 500).
QImage signaturePhoto(bool ink);
// The photo as PNG; fails with "signatures: no sample photo" when it can't be made.
QByteArray signaturePhotoPNG(bool ink);
// A one-page PDF that needs a password (AES-256); empty when it couldn't be made.
QByteArray encryptedSamplePDF();

// The process editor suite's pieces.
// One key press: live, press and release posted to the window's QWindow at the end of the
// queue; otherwise the press goes straight to its focus widget (ShortcutOverride first), the
// release is dropped and the not-active line printed. Then a pause of 0.4 s.
Task<> press(QPointer<QWidget> window, int key, Qt::KeyboardModifiers modifiers, QString text);
// The delivery of press(); true when the release was posted.
bool deliverKey(QWidget *window, int key, Qt::KeyboardModifiers modifiers, const QString &text, bool live);
// The visible popup top-levels, largest first, equal areas in the application's order.
QList<QWidget *> popoverWindows();
// The windows as they lie on the screen, later ones over earlier ones, popovers on a drawn
// rounded background; fails with "no window to draw" for none.
QImage composeWindows(const QList<QWidget *> &windows);
// composeWindows() written to <folder>/<name>.png; a folder that isn't there gets nothing.
void captureWindows(const QList<QWidget *> &windows, const QString &folder, const QString &name);
// "direction down, steps: \"Request\" start id request; …", or "(no diagram)".
QString diagramDump(const std::optional<ProcessDiagram> &diagram);

// The paper suites' pieces.
// Where a page point lands on the canvas's viewport.
using Placement = std::function<QPointF(QPointF)>;
// The page's top-left on the viewport (none: the page has no frame, so the viewport's origin)
// plus the point at the zoom.
QPointF viewportPoint(const std::optional<QPointF> &pageOrigin, double zoom, QPointF point);
// The free wave of 61 points and the hand-drawn rectangle of 81, in page points.
std::vector<QPointF> waveStroke();
std::vector<QPointF> rectangleStroke();
// One stroke as a mouse draws it, sent straight to `target`: a press at the first point, a
// move with the left button held at each further one with 4 ms after each, the hold (seconds)
// resting on the last point, then the release there. Fails with "paper: no mouse event"
// without a target or points.
Task<> drag(QPointer<QWidget> target, Placement place, std::vector<QPointF> points, std::optional<double> hold);
// The window as drawn (the canvas paints its own tiles); "no window to draw", "no bitmap".
QImage paperPicture(QWidget *window);
// paperPicture() written to <folder>/<name>.png, replacing a file of that name; fails with
// "couldn't write " and the path.
void capturePaper(QWidget *window, const QString &folder, const QString &name);
// ["Hello paper", "Call …"]: every text box's plain text in page order.
QString textBoxTexts(const PaperPage &page);
// What the stored first page lacks, checked in order: one ink stroke, one "rect" shape with
// its source ink, a plain (not sticky) text box "Hello paper" whose first node is bold.
std::optional<QString> storedPaperProblem(const PaperPage &page);

} // namespace tovra::SelfTest
