/*
 * A copy() takes the next number from a counter and starts a timer that remembers it. clear() acts
 * once per copy and leaves the clipboard alone when another application has taken it over.
 */
#include "TovraNotes/Support/SecretCopy.h"

#include "TovraText/AppPasteboard.h"

#include <QtCore/QMimeData>
#include <QtCore/QTimer>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>

namespace tovra::SecretCopy {

namespace {
quint64 g_copy = 0; // which copy is the last one
bool g_held = false;
} // namespace

void copy(const QString &text)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    auto *data = new QMimeData;
    data->setText(text);
    data->setData(QString::fromLatin1(AppPasteboard::secretHintType), QByteArray(AppPasteboard::secretHintValue));
    clipboard->clear();
    clipboard->setMimeData(data);
    g_held = true;
    const quint64 mine = ++g_copy;
    QTimer::singleShot(int(AppPasteboard::briefLifetime * 1000), QGuiApplication::instance(), [mine] {
        // With copies at 0 s and 100 s, the first timer holds 1 while g_copy is 2, so the second
        // secret keeps its full time.
        if (mine == g_copy)
            clear();
    });
}

void clear()
{
    if (!g_held)
        return;
    g_held = false;
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (clipboard && clipboard->ownsClipboard())
        clipboard->clear();
}

} // namespace tovra::SecretCopy
