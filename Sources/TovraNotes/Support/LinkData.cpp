/*
 * Packs one address and its label into a single clipboard object.
 */
#include "TovraNotes/Support/LinkData.h"

#include <QtCore/QMimeData>
#include <QtCore/QString>
#include <QtCore/QUrl>

namespace tovra {

QMimeData *linkMimeData(const QString &text, const QString &href)
{
    const QString label = text.isEmpty() ? href : text;
    auto *data = new QMimeData;
    data->setText(href);
    // The two-argument arg() fills both places in one pass, so percent codes in the address, such
    // as "%20", aren't taken for place markers.
    data->setHtml(QStringLiteral("<a href=\"%1\" style=\"font-size:15pt\">%2</a>")
                      .arg(href.toHtmlEscaped(), label.toHtmlEscaped()));
    data->setUrls({QUrl(href)});
    return data;
}

} // namespace tovra
