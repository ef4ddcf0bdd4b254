// A language named in a locale's own words: German is "German" in English, "Deutsch" in
// German and "allemand" in French, from ICU's locale data. Any thread.
#pragma once

#include <QtCore/QLocale>
#include <QtCore/QString>

namespace tovra {

// The name `locale` gives the language; its code ("de") when the locale has no name for it,
// or Qt's English name for a language without a code.
QString languageName(QLocale::Language language, const QLocale &locale);

} // namespace tovra
