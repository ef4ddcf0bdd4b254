// The words of questions and passages: what counts as a significant word.
#pragma once

#include <QtCore/QSet>
#include <QtCore/QString>

namespace tovra::Passages {

// Question and function words (English, Norwegian, Swedish, Danish) that never count.
const QSet<QString> &commonWords();
// Lowercased, split at every character that is neither a letter nor a number, words of at
// least three characters that aren't common words.
QSet<QString> words(const QString &text);

} // namespace tovra::Passages
