// The windowed application's answers to the model's questions (message boxes) and its
// pasteboard (the system clipboard). Main thread only.
#pragma once

#include "TovraNotes/Support/Prompter.h"

#include <QtCore/QPointer>

#include <memory>

class QClipboard;
class QFileDialog;
class QWidget;

namespace tovra {

class DialogPrompter : public Prompter {
public:
    bool askAboutExport(const ExportQuestion &question) override;
    std::vector<QString> choose(const OpenPanel &panel) override;
    std::optional<QString> chooseSaveLocation(const SavePanel &panel) override;
    std::optional<SaveChoice> chooseSaveLocationWithOption(const SavePanel &panel) override;
    bool print(QPrinter &printer) override;

    // The save panel, not shown; a panel with an option is the non-native dialog with the
    // check box (object name "saveOption") and its note below the file list.
    static std::unique_ptr<QFileDialog> savePanel(const SavePanel &panel, QWidget *parent);
    // The file a confirmed save panel names: a panel that takes one type gives the name its
    // extension unless it already ends in one of the type's ("Minutes 3.4" becomes
    // "Minutes 3.4.pdf"; the dialog itself adds one only to a name with no dot). Empty when
    // nothing is selected.
    static QString savedPath(const QFileDialog &dialog, const SavePanel &panel);
    // Whether `path` may be written: true unless it is another file than the dialog's choice
    // (its extension added) that exists, and the user didn't answer Replace when asked.
    static bool mayReplace(const QFileDialog &dialog, const QString &path);
};

class ClipboardPasteboard : public Pasteboard {
public:
    explicit ClipboardPasteboard(QClipboard *clipboard);
    void setMimeData(QMimeData *data) override;

private:
    QPointer<QClipboard> m_clipboard; // Not owned.
};

} // namespace tovra
