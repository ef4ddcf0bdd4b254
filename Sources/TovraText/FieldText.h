// The text of a QPlainTextEdit or QTextEdit as the user typed it, for handing on to storage.
// Pure; on the thread that owns the document.
#pragma once

#include <QtGui/QTextDocument>

namespace tovra {

// The plain reading (toPlainText) turns a no-break space into a space and a line separator into
// a line break; this keeps both and reads only the document's own break between paragraphs
// (U+2029) as "\n".
inline QString fieldText(const QTextDocument &document)
{
    return document.toRawText().replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
}

// The same for a field of several lines, where the line separator Shift+Return types is a line
// break too.
inline QString fieldLines(const QTextDocument &document)
{
    return fieldText(document).replace(QChar::LineSeparator, QLatin1Char('\n'));
}

} // namespace tovra
