// A paper editor for the application's tests: it remembers its note and whether it edits,
// and lets the test report saves.
#pragma once

#include "TovraPaperEditor/PaperEditorHandle.h"

namespace tovra::test {

class StubPaperEditor : public PaperEditorHandle {
public:
    StubPaperEditor(QString noteID, bool isEditable) : m_noteID(std::move(noteID)), m_isEditable(isEditable) {}
    const QString &noteID() const { return m_noteID; }
    int revision() const override { return 0; }
    bool isEditable() const override { return m_isEditable; }
    std::optional<QString> autosaveError() const override { return std::nullopt; }
    using PaperEditorHandle::saved;

private:
    QString m_noteID;
    bool m_isEditable;
};

} // namespace tovra::test
