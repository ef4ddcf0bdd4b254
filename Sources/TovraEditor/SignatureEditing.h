// The two edits the signature flows make in a note: a signature picture as its own paragraph
// at the selection ("Insert Signature"), and a signed PDF's paragraph right after the PDF it
// was made from ("Sign PDF"). Main thread only.
#pragma once

#include "TovraEditor/EditorCommand.h"
#include "TovraEditor/TovraTextView.h"

#include <optional>

namespace tovra::SignatureEditing {

inline const QString insertSignatureName = QStringLiteral("Insert Signature");
inline const QString signPDFName = QStringLiteral("Sign PDF");

struct SelectedPDF {
    QString resourceID;
    qsizetype location = 0;
};
// The selected attachment when the view's attachment service knows it as a PDF ready to use.
std::optional<SelectedPDF> selectedPDF(const TovraTextView &view);
// Nothing when the view isn't editable. A picture for a pending "/signature" replaces that
// paragraph while the caret is still at its end; otherwise it goes in at the selection.
void insertSignatureImage(TovraTextView &view, const Block &block);
// Return at the end of a body paragraph reading "/signature" (any case) asks the provider for
// a signature instead of breaking the line; false leaves Return to the rest of the chain.
bool convertSlashSignature(TovraTextView &view);
// The original's paragraph is looked for at `near` first, else anywhere; the copy is selected
// and shown. None when the original isn't in the note or the view isn't editable.
std::optional<TextRange> insertSignedCopy(TovraTextView &view, const Block &block, const QString &originalID,
                                          std::optional<qsizetype> near);

// Signature… and Sign PDF…: only while the view is editable and has a signature provider (and,
// for signing, a PDF is selected).
bool canPerform(const TovraTextView &view, EditorCommand command);
// Hands the command to the provider; a beep when it can't be done.
void perform(TovraTextView &view, EditorCommand command);

} // namespace tovra::SignatureEditing
