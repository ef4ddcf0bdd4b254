/*
 * Switches private typing on and off and answers which commands it refuses. One static state holds
 * the flag and two signal connections: focus changes lead to apply, which adds the input hints,
 * and selection changes clear the selection if the application owns it. The refusal functions
 * combine that flag with the pasteboard policy, which is read anew on each call.
 */
#include "TovraText/PrivateTyping.h"

#include "TovraText/AppPasteboard.h"
#include "TovraText/PrivateFind.h"

#include <QtCore/QPointer>
#include <QtCore/QThread>
#include <QtCore/QVariant>
#include <QtGui/QAction>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>

namespace tovra::PrivateTyping {

namespace {

constexpr Qt::InputMethodHints privateHints = Qt::ImhNoPredictiveText | Qt::ImhSensitiveData;

struct State {
    bool on = false;
    QMetaObject::Connection focus;
    QMetaObject::Connection selection;
};

State &state()
{
    static State s;
    return s;
}

bool isSubmenuRefused(const QAction *action)
{
    const QString name = action->objectName();
    return name == QLatin1String("spellingAndGrammar") || name == QLatin1String("writingTools");
}

} // namespace

bool isOn()
{
    return state().on;
}

const QSet<QString> &learning()
{
    static const QSet<QString> set{
        QStringLiteral("toggleContinuousSpellChecking:"), QStringLiteral("toggleGrammarChecking:"),
        QStringLiteral("toggleAutomaticSpellingCorrection:"), QStringLiteral("toggleAutomaticTextCompletion:"),
        QStringLiteral("showGuessPanel:"), QStringLiteral("checkSpelling:"),
        QStringLiteral("learnSpellingFromMenu:"), QStringLiteral("unlearnSpellingFromMenu:"),
        QStringLiteral("learnSpelling:"), QStringLiteral("unlearnSpelling:"), QStringLiteral("showWritingTools:")};
    return set;
}

const QSet<QString> &leaving()
{
    static const QSet<QString> set{
        QStringLiteral("lookUpInReference:"), QStringLiteral("searchTheWeb:"), QStringLiteral("share:"),
        QStringLiteral("lookUpDefiniteRange:"), QStringLiteral("lookUpIndefiniteRange:"),
        QStringLiteral("translate:"), QStringLiteral("shareSubmenu:")};
    return set;
}

void apply(QObject *textWidget)
{
    if (!state().on || !textWidget)
        return;
    if (QThread::currentThread() != textWidget->thread()) {
        QPointer<QObject> target(textWidget);
        // The queued call goes through all the checks again in the object's own thread, so a mode
        // switched off in the meantime leaves the object untouched.
        QMetaObject::invokeMethod(textWidget, [target] { apply(target.data()); }, Qt::QueuedConnection);
        return;
    }
    const QVariant current = textWidget->property("inputMethodHints");
    // An object without this property gives an invalid value. Going on would make setProperty add
    // a dynamic property of that name to it.
    if (!current.isValid())
        return;
    const auto hints = current.value<Qt::InputMethodHints>();
    if ((hints & privateHints) == privateHints)
        return;
    textWidget->setProperty("inputMethodHints", QVariant::fromValue(hints | privateHints));
}

void start()
{
    State &s = state();
    if (s.on)
        return;
    // Set before apply is called below, because apply does nothing while the flag is off.
    s.on = true;
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        s.focus = QObject::connect(app, &QGuiApplication::focusObjectChanged, [](QObject *focused) { apply(focused); });
        // The signal reports later changes only, so the object that already has focus is handled
        // here.
        apply(QGuiApplication::focusObject());
        // Qt's own fields publish what they select (X11's primary selection): taken back at once.
        if (QClipboard *clipboard = QGuiApplication::clipboard(); clipboard && clipboard->supportsSelection())
            s.selection = QObject::connect(clipboard, &QClipboard::selectionChanged,
                                           [] { AppPasteboard::board().clearSelectionIfOwned(); });
    }
    AppPasteboard::board().clearSelectionIfOwned();
    FindPasteboardGuard::shared().start();
}

// Stopping the guard also restores the saved find string. Hints already added to text widgets stay
// on them.
void stop()
{
    State &s = state();
    QObject::disconnect(s.focus);
    QObject::disconnect(s.selection);
    s.focus = {};
    s.selection = {};
    s.on = false;
    FindPasteboardGuard::shared().stop();
}

bool refuses(const std::optional<QString> &command)
{
    if (!command)
        return false;
    if (state().on && learning().contains(*command))
        return true;
    // This half does not look at the flag: under `keptInApp` these commands are refused even while
    // private typing is off.
    return AppPasteboard::policy() == AppPasteboard::Policy::keptInApp && leaving().contains(*command);
}

bool refusesFind(const std::optional<QString> &command, int tag)
{
    // An absent command equals neither name, so it is not refused.
    return state().on && tag == 7
        && (command == QLatin1String("performTextFinderAction:") || command == QLatin1String("performFindPanelAction:"));
}

QList<QAction *> filtered(const QList<QAction *> &actions)
{
    const bool on = state().on;
    const bool kept = AppPasteboard::policy() == AppPasteboard::Policy::keptInApp;
    if (!on && !kept)
        return actions;
    QList<QAction *> kept1;
    for (QAction *a : actions) {
        const QString id = a->objectName();
        const bool refused = (on && learning().contains(id)) || (kept && leaving().contains(id))
            || (id == QLatin1String("shareSubmenu:") && a->menu<QObject *>())
            || (on && isSubmenuRefused(a));
        if (!refused)
            kept1.append(a);
    }
    QList<QAction *> out;
    for (QAction *a : kept1) {
        // Skips a separator at the start or right after another. If Look Up is refused in Cut,
        // separator, Look Up, separator, Paste, one separator remains between Cut and Paste.
        if (a->isSeparator() && (out.isEmpty() || out.back()->isSeparator()))
            continue;
        out.append(a);
    }
    // The loop never keeps two separators in a row, so removing one is enough to tidy the end.
    if (!out.isEmpty() && out.back()->isSeparator())
        out.removeLast();
    return out;
}

} // namespace tovra::PrivateTyping
