// Note links in a text view: the picker after a typed "[[" and for Link to Note…, inserting
// the chosen note as a linked title or as a link on the selection, and opening a note link
// (in this note at the top or at a heading, else through the view's note linking). Also the
// popup placement the editor's other popups share. Main thread only.
#pragma once

#include "TovraEditor/TovraTextView.h"

#include <QtCore/QPoint>

class QWidget;

namespace tovra {

class NoteLinkPicker;

namespace NoteLinkEditing {

inline const QString linkToNoteName = QStringLiteral("Link to Note");

// Called after a typed "[" (not while composing): opens the picker when "[[" precedes the
// caret outside code.
void noteLinkTriggerTyped(TovraTextView &view);
// Link to Note…: the selection (1 to 200 units in one paragraph) is the query, and a chosen
// note links it; a longer selection gives an empty query and is still linked.
void insertNoteLinkCommand(TovraTextView &view);
// Opens the picker below the caret for `replacing`; beeps without note linking or in a
// read-only view. The picker is returned for the caller's inspection (may be null).
NoteLinkPicker *showNoteLinkPicker(TovraTextView &view, const QString &query, TextRange replacing,
                                   bool linkSelection);
// The choice arriving: `replacing` is used only while it still holds `replacedText`, else the
// current selection (never linked).
void chooseNoteLink(TovraTextView &view, const NoteLinkCandidate &candidate, TextRange replacing,
                    const QString &replacedText, bool linkSelection);
// A link on the range ("Link to Note"), or the note's title as linked text replacing it.
void insertNoteLink(TovraTextView &view, const NoteLinkCandidate &candidate, TextRange range, bool linkSelection);
// A link into this note shows its start or its heading; other notes open through the view's
// note linking. Beeps when neither can.
void openNoteLink(TovraTextView &view, const NoteLink &link);

// Where a popup for the text at `location` opens: below the caret there, in global
// coordinates; none without a widget host.
std::optional<QPoint> popupPoint(const TovraTextView &view, qsizetype location);
// The widget popups are parented to, or none.
QWidget *popupParent(const TovraTextView &view);

} // namespace NoteLinkEditing

} // namespace tovra
