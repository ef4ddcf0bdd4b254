// A date written from a template of fields in the form its locale gives that template: "MMMd"
// is "Mar 17" in English, "17. März" in German and "17 mars" in French; "yMMMM" is a month title.
// The locale's own order, words and punctuation, Gregorian in every locale. Any thread.
#pragma once

#include <QtCore/QDate>
#include <QtCore/QLocale>
#include <QtCore/QString>
#include <QtCore/QStringView>

#include <optional>

namespace tovra {

// `skeleton` in the date pattern letters ("MMMd", "yMMMd", "yMMMM"); none when the locale's
// data can't be read. REQUIRES: `date` is valid.
std::optional<QString> dateFromTemplate(QDate date, const QLocale &locale, QStringView skeleton);

} // namespace tovra
