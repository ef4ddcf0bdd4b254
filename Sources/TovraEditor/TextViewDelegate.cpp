/*
 * Default answers for a view that stands alone: text changes and lossy outdents go ahead, links
 * open through the desktop, and no assistant is offered. The intercepting calls decline, which
 * leaves keys, commands and drops to the view.
 */
#include "TovraEditor/TextViewDelegate.h"

#include "TovraTasks/TaskRecord.h"

#include "TovraFoundation/ID.h"

#include <QtCore/QDateTime>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>

namespace tovra {

// The fraction is kept: 1500 ms reads as 1.5 seconds.
double TextViewDelegate::now() const { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }
QString TextViewDelegate::makeID() { return ID::make(); }
void TextViewDelegate::checkpoint(const EditorSnapshot &, EditCheckpoint) {}
bool TextViewDelegate::openURL(const QUrl &url) { return QDesktopServices::openUrl(url); }
void TextViewDelegate::pasteRefused(const QString &) {}

// With nobody to ask, `proceed` runs before this call returns.
void TextViewDelegate::confirmCheckmarkLoss(const QString &, std::function<void()> proceed) { proceed(); }
bool TextViewDelegate::offersAssistant() const { return false; }
void TextViewDelegate::runAssistant(AssistantCommand) {}
void TextViewDelegate::newTask() {}
std::map<QString, TaskRecord> TextViewDelegate::taskSnapshots(const std::vector<QString> &) { return {}; }
std::optional<QString> TextViewDelegate::storedPastedTodoChoice() const { return std::nullopt; }

RecentColorStore *TextViewDelegate::recentColorStore() { return nullptr; }
bool TextViewDelegate::allowsTextChange(TextRange, const QString &) { return true; }
bool TextViewDelegate::interceptKey(const QKeyEvent &) { return false; }
bool TextViewDelegate::interceptKeyEquivalent(const QKeyEvent &) { return false; }
bool TextViewDelegate::interceptCommand(EditorCommand) { return false; }

// None is not the same as false here: false would claim the drop and report that it did not go in.
std::optional<bool> TextViewDelegate::interceptDrop(const QMimeData &, qsizetype) { return std::nullopt; }
std::optional<bool> TextViewDelegate::acceptsDrop(const QMimeData &) { return std::nullopt; }

} // namespace tovra
