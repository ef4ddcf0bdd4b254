#include "TovraAI/Questions.h"

#include "TovraPlatform/Unicode.h"

#include <QtCore/QStringList>

namespace tovra::Passages {

const QSet<QString> &commonWords()
{
    static const QSet<QString> words = [] {
        const QStringList list = QString::fromUtf8(
            "the and for are was were what when where which who whom why how about with this that these those from "
            "have has had did does doing will would can could should shall may might must not but you your our "
            "their they them his her its there here than then into onto any all some more most much many very also "
            "just been being tell know say said please notes note ever again hva når hvor hvem hvorfor hvordan "
            "hvilken hvilke som det den der dei jeg meg min mitt mine har hadde var være blir ble skal kan kunne vil "
            "ville må med til fra om og eller men ikke noe noen alle også bare etter før over under mot hos sin sitt "
            "sine vår våre deres dette disse vad när och inte hvad")
                                     .split(QLatin1Char(' '), Qt::SkipEmptyParts);
        return QSet<QString>(list.begin(), list.end());
    }();
    return words;
}

QSet<QString> words(const QString &text)
{
    QSet<QString> out;
    const QString lower = text.toLower();
    QString current;
    const auto flush = [&] {
        if (Unicode::graphemeCount(current) >= 3 && !commonWords().contains(current))
            out.insert(current);
        current.clear();
    };
    for (qsizetype i = 0; i < lower.size(); ++i) {
        const char32_t scalar = lower.at(i).isHighSurrogate() && i + 1 < lower.size()
                                    ? QChar::surrogateToUcs4(lower.at(i), lower.at(i + 1))
                                    : lower.at(i).unicode();
        const int width = scalar > 0xFFFF ? 2 : 1;
        if (QChar::isLetterOrNumber(scalar))
            current += lower.mid(i, width);
        else
            flush();
        i += width - 1;
    }
    flush();
    return out;
}

} // namespace tovra::Passages
