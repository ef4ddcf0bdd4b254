// The windowed application's answers to the model's questions (message boxes) and its
// pasteboard (the system clipboard). Main thread only.
#pragma once

#include "TovraNotes/Support/Prompter.h"

#include <QtCore/QPointer>

class QClipboard;

namespace tovra {

class DialogPrompter : public Prompter {
public:
    bool askAboutExport(const ExportQuestion &question) override;
    std::vector<QString> choose(const OpenPanel &panel) override;
    std::optional<QString> chooseSaveLocation(const SavePanel &panel) override;
};

class ClipboardPasteboard : public Pasteboard {
public:
    explicit ClipboardPasteboard(QClipboard *clipboard);
    void setMimeData(QMimeData *data) override;

private:
    QPointer<QClipboard> m_clipboard; // Not owned.
};

} // namespace tovra
