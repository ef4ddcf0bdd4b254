/*
 * Shows which browsers can hand clips to the app and lets the user connect or disconnect each one.
 * The constructor builds the fixed sections once, while the browser rows are thrown away and made
 * anew by rebuildBrowsers(). Showing the page or pressing a connect or disconnect button leads to
 * refresh(), which reads each browser's status into m_statuses and then rebuilds the rows from it.
 * The outcome of an action is kept in m_failure, so it outlives the rebuild and appears in the
 * line below the scrolling part.
 */
#include "TovraNotes/Views/Settings/WebClipperSettingsView.h"
#include "TovraNotes/Views/Common/SchemeTint.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QUrl>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtGui/QDesktopServices>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

namespace tovra {

namespace {

QLabel *wrapping(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

// Uses the palette's placeholder role rather than a fixed colour, so the dimmed text follows the
// theme.
QLabel *clipperSecondary(const QString &text, QWidget *parent)
{
    QLabel *label = wrapping(text, parent);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// The unpacked extension, when the installation ships one.
QString extensionFolder()
{
    // Found relative to the executable: a program in /usr/bin looks in
    // /usr/bin/../share/tovranotes/Clipper, and the canonical path comes out as
    // /usr/share/tovranotes/Clipper. An empty result means no such folder, and the constructor
    // then leaves out the button that shows it.
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../share/tovranotes/Clipper");
    return QFileInfo(folder).isDir() ? QFileInfo(folder).canonicalFilePath() : QString();
}

void clear(QLayout *layout)
{
    // takeAt(0) moves the remaining items up, so the loop keeps taking the first until none is
    // left. Taking an item out doesn't delete its widget, so the widget has to be deleted as well
    // or the old row would stay on the page.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget())
            delete widget;
        else if (QLayout *inner = item->layout()) {
            clear(inner);
            delete inner;
        }
        delete item;
    }
}

} // namespace

// Supplies the user's own browser folders, the running program and the installed extension; the
// other constructor works on just the paths it is given.
WebClipperSettingsView::WebClipperSettingsView(QWidget *parent)
    : WebClipperSettingsView(BrowserHosts::Bases::user(), QCoreApplication::applicationFilePath(), extensionFolder(),
                             parent)
{
}

WebClipperSettingsView::WebClipperSettingsView(BrowserHosts::Bases bases, QString executable, QString extensionFolder,
                                               QWidget *parent)
    : QWidget(parent), m_bases(std::move(bases)), m_executable(std::move(executable)),
      m_extensionFolder(std::move(extensionFolder))
{
    setObjectName(QStringLiteral("webClipper"));
    // Every browser and the extension's steps are taller than the page: the sections scroll, and
    // the failure line stays in view below them, where the last action's outcome is looked for.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // Keeps the content as wide as the viewport, so long labels wrap instead of running off the
    // side. That is why the horizontal bar can be switched off below.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll, 1);
    auto *content = new QWidget(scroll);
    auto *layout = new QVBoxLayout(content);

    auto *intro = new QGroupBox(content);
    auto *introLayout = new QVBoxLayout(intro);
    introLayout->addWidget(wrapping(QStringLiteral(
        "Save articles, whole pages, selections, screenshots and bookmarks from your browser into TovraNotes. Clips go "
        "through the same safe import as a paste; TovraNotes itself never fetches web pages."), intro));
    layout->addWidget(intro);

    auto *browsers = new QGroupBox(QStringLiteral("1. Connect your browsers"), content);
    auto *browsersLayout = new QVBoxLayout(browsers);
    // Created without a parent and nested straight away in the group's layout. rebuildBrowsers()
    // asks this layout for its parent widget, so the nesting has to come before the first rebuild.
    m_browsers = new QVBoxLayout;
    browsersLayout->addLayout(m_browsers);
    browsersLayout->addWidget(clipperSecondary(QStringLiteral("Lets the TovraNotes extension in that browser hand clips to "
                                                       "this app. Nothing else in the browser changes."), browsers));
    layout->addWidget(browsers);

    auto *extension = new QGroupBox(QStringLiteral("2. Add the TovraNotes Clipper extension"), content);
    auto *extensionLayout = new QVBoxLayout(extension);
    if (!m_extensionFolder.isEmpty()) {
        auto *show = new QPushButton(QStringLiteral("Show the Extension Folder"), extension);
        show->setObjectName(QStringLiteral("showExtension"));
        connect(show, &QPushButton::clicked, this, &WebClipperSettingsView::revealExtension);
        extensionLayout->addWidget(show, 0, Qt::AlignLeft);
        extensionLayout->addWidget(clipperSecondary(QString::fromUtf8(
            "Chrome, Edge, Brave, Vivaldi, Chromium: open the browser's Extensions page, turn on Developer mode, choose "
            "Load unpacked and pick the “chrome” folder. Firefox: about:debugging › This Firefox › Load Temporary "
            "Add-on, then pick manifest.json in the “firefox” folder."), extension));
    } else {
        extensionLayout->addWidget(clipperSecondary(QStringLiteral("This build doesn't include the extension."), extension));
    }
    layout->addWidget(extension);

    auto *others = new QGroupBox(QStringLiteral("Other apps"), content);
    auto *othersLayout = new QVBoxLayout(others);
    auto *othersText = wrapping(QString::fromUtf8(
        "In any other app: select text, then choose New TovraNotes Note with Selection from the TovraNotes launcher's "
        "menu (or run tovranotes --new-note-with-selection)."), others);
    othersText->setObjectName(QStringLiteral("otherApps"));
    othersLayout->addWidget(othersText);
    layout->addWidget(others);

    // A child of the page rather than of the scrolled content, which is what keeps it in view. It
    // must exist before rebuildBrowsers() runs, since that sets its text and visibility.
    m_failureBox = new QGroupBox(this);
    auto *failureLayout = new QHBoxLayout(m_failureBox);
    m_failureLabel = new QLabel(m_failureBox);
    m_failureLabel->setObjectName(QStringLiteral("failure"));
    showInTint(m_failureLabel, TextTint::orange);
    failureLayout->addWidget(m_failureLabel);
    m_failureBox->hide();
    // Takes up spare height at the bottom, so the sections stay together at the top on a tall
    // page.
    layout->addStretch(1);
    scroll->setWidget(content);
    // The outer layout has no margins of its own, so the failure row borrows the content's side
    // and bottom margins to line up with the sections above.
    const QMargins margins = layout->contentsMargins();
    auto *failureRow = new QVBoxLayout;
    failureRow->setContentsMargins(margins.left(), 0, margins.right(), margins.bottom());
    failureRow->addWidget(m_failureBox);
    outer->addLayout(failureRow);
    // No status has been read yet, so this first build lists every supported browser with a
    // Connect button. The real states arrive with the refresh in showEvent().
    rebuildBrowsers();
}

// Reads the states on each show, so a browser installed or changed while the page was hidden
// appears correctly on return.
void WebClipperSettingsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    refresh();
}

// A browser is left out only when its status is known to be absent; one with no status yet counts
// as shown. The result is a copy, so callers can loop over it while m_statuses is replaced.
std::vector<BrowserHosts::Browser> WebClipperSettingsView::installed() const
{
    std::vector<BrowserHosts::Browser> shown;
    for (const BrowserHosts::Browser &browser : BrowserHosts::all()) {
        const auto status = m_statuses.constFind(browser.id);
        if (status == m_statuses.constEnd() || status->kind != BrowserHosts::Status::Kind::absent)
            shown.push_back(browser);
    }
    return shown;
}

void WebClipperSettingsView::refresh()
{
    // Filled apart and then moved into place, so no entry from an earlier reading survives.
    QHash<QString, BrowserHosts::Status> statuses;
    for (const BrowserHosts::Browser &browser : BrowserHosts::all())
        statuses.insert(browser.id, BrowserHosts::status(browser, m_bases, m_executable));
    m_statuses = std::move(statuses);
    rebuildBrowsers();
}

void WebClipperSettingsView::connectBrowser(const BrowserHosts::Browser &browser)
{
    // The result is stored before refresh(), because the rebuild at its end draws the failure line
    // from m_failure. A success clears the message left by an earlier action.
    if (BrowserHosts::connect(browser, m_bases, m_executable, BrowserHosts::chromeExtensionIDs(),
                              BrowserHosts::firefoxExtensionIDs()))
        m_failure.reset();
    else
        m_failure = QStringLiteral("TovraNotes couldn't change the browser's settings folder.");
    refresh();
}

// Reached only from the button on a row whose status is connected. A browser tied to another copy
// offers "Use This Copy" instead, which goes through connectBrowser().
void WebClipperSettingsView::disconnectBrowser(const BrowserHosts::Browser &browser)
{
    if (BrowserHosts::disconnect(browser, m_bases))
        m_failure.reset();
    else
        m_failure = QStringLiteral("TovraNotes couldn't change the browser's settings folder.");
    refresh();
}

void WebClipperSettingsView::connectAll()
{
    // The list is taken once, before the loop, because each connectBrowser() call replaces
    // m_statuses and rebuilds the rows. It also holds browsers already connected and those tied to
    // another copy, so the latter are switched to this one.
    for (const BrowserHosts::Browser &browser : installed())
        connectBrowser(browser);
}

void WebClipperSettingsView::rebuildBrowsers()
{
    // Old rows go first, since the new ones reuse their object names and would otherwise be added
    // beneath them.
    clear(m_browsers);
    QWidget *section = m_browsers->parentWidget();
    const std::vector<BrowserHosts::Browser> shown = installed();
    if (shown.empty())
        m_browsers->addWidget(clipperSecondary(QStringLiteral("No supported browser found (Chrome, Edge, Brave, Vivaldi, "
                                                       "Chromium or Firefox)."), section));
    bool allConnected = true;
    for (const BrowserHosts::Browser &browser : shown) {
        auto *row = new QWidget(section);
        row->setObjectName(QStringLiteral("browser-") + browser.id);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(new QLabel(browser.name, row));
        line->addStretch(1);
        const auto status = m_statuses.value(browser.id);
        // value() returns a default-made status for a missing id, so `known` keeps that default
        // from being taken for a real answer. An unknown browser falls to the last branch and gets
        // a plain Connect button.
        const bool known = m_statuses.contains(browser.id);
        QPushButton *button = nullptr;
        if (known && status.kind == BrowserHosts::Status::Kind::connected) {
            auto *connected = new QLabel(QString::fromUtf8("✓ Connected"), row);
            QPalette green = connected->palette();
            green.setColor(QPalette::WindowText, QColor(0x2E, 0x9E, 0x44));
            connected->setPalette(green);
            line->addWidget(connected);
            button = new QPushButton(QStringLiteral("Disconnect"), row);
            // The browser is captured by value: the loop's reference points into `shown`, which is
            // gone by the time the button is clicked.
            connect(button, &QPushButton::clicked, this, [this, browser] { disconnectBrowser(browser); });
        } else if (known && status.kind == BrowserHosts::Status::Kind::otherCopy) {
            allConnected = false;
            auto *other = new QLabel(QStringLiteral("Connected to another copy of TovraNotes"), row);
            other->setToolTip(status.otherPath);
            showInTint(other, TextTint::orange);
            line->addWidget(other);
            button = new QPushButton(QStringLiteral("Use This Copy"), row);
            connect(button, &QPushButton::clicked, this, [this, browser] { connectBrowser(browser); });
        } else {
            allConnected = false;
            button = new QPushButton(QStringLiteral("Connect"), row);
            connect(button, &QPushButton::clicked, this, [this, browser] { connectBrowser(browser); });
        }
        line->addWidget(button);
        m_browsers->addWidget(row);
    }
    // With a single browser its own button already does the job. Two browsers with one still
    // unconnected bring the button up; once all are connected to this copy it is left out.
    if (shown.size() >= 2 && !allConnected) {
        auto *all = new QPushButton(QStringLiteral("Connect All"), section);
        all->setObjectName(QStringLiteral("connectAll"));
        connect(all, &QPushButton::clicked, this, &WebClipperSettingsView::connectAll);
        m_browsers->addWidget(all, 0, Qt::AlignLeft);
    }
    // Text and visibility both come from m_failure, so the box disappears, frame and all, as soon
    // as an action succeeds.
    m_failureLabel->setText(m_failure ? QString::fromUtf8("⚠ ") + *m_failure : QString());
    m_failureBox->setVisible(m_failure.has_value());
}

void WebClipperSettingsView::revealExtension()
{
    const QString folder = m_extensionFolder;
    if (folder.isEmpty())
        return;
    // Asked without waiting: the file manager may be slow to start, or absent.
    QDBusMessage show = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes a list of URIs, not paths, and asks the file manager to show the folder
    // selected within its parent.
    show << QStringList{QUrl::fromLocalFile(folder).toString()} << QString();
    // The page is the watcher's parent, so if the page is destroyed before the reply, the watcher
    // goes with it and nothing more happens.
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(show), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [folder](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        // An error, for instance when no file manager offers this service, falls back to opening
        // the folder itself with the desktop's default handler.
        if (call->isError())
            QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    });
}

} // namespace tovra
