/*
 * Typed getters and setters over one QSettings store. The setters write what they are given
 * without checking it, so the getters that need a limited range or a known word check on reading
 * and fall back to their default. Most setters go through store(), which writes and then emits the
 * process-wide changed(); setPaperNotes() writes through FeatureFlags, and the announcer installed
 * in changes() emits the same signal. The two static start-up steps work on the files themselves
 * and come before a Settings object is read.
 */
#include "TovraNotes/Support/Settings.h"

#include "TovraCore/AppIdentity.h"
#include "TovraCore/FeatureFlags.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QSettings>

namespace tovra {

// Both names must stay equal to those that Settings() and foldEarlierSettings() pass to QSettings;
// changing them in one place alone would split the stored values over two files.
void Settings::nameApplication()
{
    QCoreApplication::setApplicationName(QStringLiteral("TovraNotes"));
    QCoreApplication::setOrganizationName(QLatin1String(AppIdentity::bundleIdentifier));
}

void Settings::foldEarlierSettings()
{
    // Qt's name for a process without one.
    const QFileInfo earlier(QSettings(QSettings::NativeFormat, QSettings::UserScope,
                                      QStringLiteral("Unknown Organization"), QStringLiteral("TovraNotes"))
                                .fileName());
    QSettings current(QSettings::NativeFormat, QSettings::UserScope, QLatin1String(AppIdentity::bundleIdentifier),
                      QStringLiteral("TovraNotes"));
    // The path comparison keeps a file from being folded into itself and then deleted at the end.
    if (!earlier.exists() || earlier.absoluteFilePath() == QFileInfo(current.fileName()).absoluteFilePath())
        return;
    const QString folder = QFileInfo(current.fileName()).absolutePath();
    const QString pins = QStringLiteral("/app.tovranotes.hrsm.conf");
    // Pins already in the application's folder win, and the earlier ones then stay where they are.
    // The folder may not exist yet, as nothing has been written to `current`, and a rename doesn't
    // create it.
    if (QFileInfo::exists(earlier.absolutePath() + pins) && !QFileInfo::exists(folder + pins)) {
        QDir().mkpath(folder);
        QFile::rename(earlier.absolutePath() + pins, folder + pins);
    }
    {
        // The vault, the storage registrations and the account's copy wrote there and read it.
        const QSettings old(earlier.absoluteFilePath(), QSettings::IniFormat);
        for (const QString &key : old.allKeys())
            current.setValue(key, old.value(key));
        // setValue() may keep values in memory; sync() writes them out, so that status() can tell
        // whether that worked. Without this check the earlier file could be removed while it is
        // still the only copy on disk.
        current.sync();
        if (current.status() != QSettings::NoError)
            return;
    }
    QFile::remove(earlier.absoluteFilePath());
    QDir().rmdir(earlier.absolutePath()); // only when nothing else is left there
}

Settings::Settings()
    : m_settings(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                             QLatin1String(AppIdentity::bundleIdentifier), QStringLiteral("TovraNotes")))
{
    changes(); // so that flags switched from now on are announced
}

// Takes ownership of `backing`, which must not be null: the getters and setters use it without a
// check.
Settings::Settings(std::unique_ptr<QSettings> backing) : m_settings(std::move(backing))
{
    changes();
}

Settings::~Settings() = default;

bool Settings::featureEnabled(FeatureFlag flag) const
{
    // Only the one variable: copying the whole environment is most of the cost, and lists
    // ask at every keystroke.
    QHash<QString, QString> environment;
    // A variable that is set but empty is still passed on, so FeatureFlags can tell it from one
    // that is unset, for which the map stays empty.
    if (qEnvironmentVariableIsSet(FeatureFlags::environmentKey))
        environment.insert(QString::fromLatin1(FeatureFlags::environmentKey),
                           qEnvironmentVariable(FeatureFlags::environmentKey));
    return FeatureFlags::isEnabled(flag, environment, *m_settings);
}

// One signal object serves all Settings objects. It belongs to the thread that calls this first,
// which has to be the main thread: invokeMethod() then emits at once for a flag switched there and
// queues the emit for one switched on another thread. `hearsFlags` is static only so that the
// announcer is installed once.
SettingsSignals &Settings::changes()
{
    static SettingsSignals signals_;
    // A flag switched by FeatureFlags::set is a setting written like any other; the signal
    // is the main thread's, whichever thread switched it.
    static const bool hearsFlags = [] {
        FeatureFlags::setAnnouncer([](FeatureFlag) {
            QMetaObject::invokeMethod(&signals_, [] { emit signals_.changed(); });
        });
        return true;
    }();
    Q_UNUSED(hearsFlags);
    return signals_;
}

// The write comes first, so a slot that reads the setting gets the new value. The signal is sent
// even when the value is the one already stored.
void Settings::store(const char *key, const QVariant &value)
{
    m_settings->setValue(QLatin1String(key), value);
    emit changes().changed();
}

QString Settings::placeNameServer() const
{
    return m_settings->value(QLatin1String(placeNameServerKey), QStringLiteral("https://nominatim.openstreetmap.org/"))
        .toString();
}

bool Settings::detailedNotifications() const
{
    return m_settings->value(QLatin1String(detailedNotificationsKey), false).toBool();
}

void Settings::setDetailedNotifications(bool on)
{
    store(detailedNotificationsKey, on);
}

// A missing key gives an invalid QVariant, neither Bool nor text, and so true. Of stored texts
// only "false" in exactly this spelling turns the colours off; "False" or "0" leaves them on.
bool Settings::markdownExportColors() const
{
    const QVariant value = m_settings->value(QLatin1String(markdownExportColorsKey));
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    // A settings file keeps booleans as text.
    return value.typeId() != QMetaType::QString || value.toString() != QLatin1String("false");
}

void Settings::setMarkdownExportColors(bool on)
{
    store(markdownExportColorsKey, on);
}

// The match is exact, case included: a stored "Cards" makes noteListStyle() return "list". The
// stored value isn't rewritten, so an unknown one stays in the store until a setter replaces it.
QString Settings::text(const char *key, const QString &fallback, std::initializer_list<const char *> allowed) const
{
    const QString value = m_settings->value(QLatin1String(key)).toString();
    for (const char *known : allowed) {
        if (value == QLatin1String(known))
            return value;
    }
    // Never set, or a value this version doesn't know.
    return fallback;
}

QString Settings::noteListStyle() const
{
    return text(noteListStyleKey, QStringLiteral("list"), {"list", "compact", "cards"});
}

void Settings::setNoteListStyle(const QString &style)
{
    store(noteListStyleKey, style);
}

QString Settings::panelLayout() const
{
    return text(panelLayoutKey, QStringLiteral("all"), {"all", "noSidebar", "noteOnly"});
}

void Settings::setPanelLayout(const QString &layout)
{
    store(panelLayoutKey, layout);
}

QString Settings::appearance() const
{
    return text(appearanceKey, QStringLiteral("system"), {"system", "light", "dark", "greenScreen"});
}

void Settings::setAppearance(const QString &appearance)
{
    store(appearanceKey, appearance);
}

bool Settings::aiMeaningSearch() const
{
    // Off only when it holds false: a missing or unreadable value leaves search by meaning on.
    const QVariant value = m_settings->value(QLatin1String(aiMeaningSearchKey));
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    // A missing key reads as empty text here, which differs from "false"; a stored "FALSE" turns
    // the search off.
    return value.toString().compare(QLatin1String("false"), Qt::CaseInsensitive) != 0;
}

void Settings::setAIMeaningSearch(bool on)
{
    store(aiMeaningSearchKey, on);
}

double Settings::editorTextSize() const
{
    bool ok = false;
    const double size = m_settings->value(QLatin1String(editorTextSizeKey), 15.0).toDouble(&ok);
    // Both bounds are allowed: 8 and 72 pass, while 7.5, 73 and text that isn't a number give 15.
    return ok && size >= 8 && size <= 72 ? size : 15.0;
}

bool Settings::highContrastColors() const
{
    return m_settings->value(QLatin1String(highContrastColorsKey), false).toBool();
}

bool Settings::showsPageSidebar() const { return m_settings->value(QLatin1String(showsPageSidebarKey), true).toBool(); }

void Settings::setShowsPageSidebar(bool shows)
{
    store(showsPageSidebarKey, shows);
}

bool Settings::vimMode() const { return m_settings->value(QLatin1String(vimModeKey), false).toBool(); }
bool Settings::vimDisplayLines() const { return m_settings->value(QLatin1String(vimDisplayLinesKey), true).toBool(); }
bool Settings::vimLineNumbers() const { return m_settings->value(QLatin1String(vimLineNumbersKey), false).toBool(); }
bool Settings::vimRelativeNumbers() const
{
    return m_settings->value(QLatin1String(vimRelativeNumbersKey), false).toBool();
}

bool Settings::accountAskedAtLaunch() const
{
    return m_settings->value(QLatin1String(accountAskedAtLaunchKey), false).toBool();
}

void Settings::setAccountAskedAtLaunch(bool asked)
{
    store(accountAskedAtLaunchKey, asked);
}

void Settings::setEditorTextSize(double points) { store(editorTextSizeKey, points); }
void Settings::setHighContrastColors(bool on) { store(highContrastColorsKey, on); }
void Settings::setVimMode(bool on) { store(vimModeKey, on); }
void Settings::setVimDisplayLines(bool on) { store(vimDisplayLinesKey, on); }
void Settings::setVimLineNumbers(bool on) { store(vimLineNumbersKey, on); }
void Settings::setVimRelativeNumbers(bool on) { store(vimRelativeNumbersKey, on); }

int Settings::paperResolution() const
{
    const int dpi = m_settings->value(QLatin1String(paperResolutionKey), 150).toInt();
    // Any stored number but 300 gives 150, and so does unreadable text, which toInt() turns into
    // 0.
    return dpi == 300 ? 300 : 150;
}

void Settings::setPaperResolution(int dpi) { store(paperResolutionKey, dpi); }

int Settings::dateOnlyReminderMinutes() const
{
    bool ok = false;
    const int minutes = m_settings->value(QLatin1String(dateOnlyReminderMinutesKey), 540).toInt(&ok);
    // The range is 0 to 1439. `ok` is needed because 0 is a valid time, midnight, and toInt() also
    // gives 0 for text that isn't a number.
    return ok && minutes >= 0 && minutes < 24 * 60 ? minutes : 540;
}

void Settings::setDateOnlyReminderMinutes(int minutes) { store(dateOnlyReminderMinutesKey, minutes); }

// Reads the stored preference alone, without the environment variable that featureEnabled() passes
// along, so the two can differ for this flag.
bool Settings::paperNotes() const
{
    const QString key = FeatureFlags::preferenceKey(FeatureFlag::paperNotesV065);
    return m_settings->value(key, FeatureFlags::buildDefault(FeatureFlag::paperNotesV065)).toBool();
}

void Settings::setPaperNotes(bool on)
{
    // No store() here: the announcer set in changes(), which both constructors call, sends
    // changed() for this write.
    FeatureFlags::set(FeatureFlag::paperNotesV065, on, *m_settings);
}

QString Settings::pastedTodos() const
{
    return text(pastedTodosKey, QStringLiteral("ask"), {"ask", "makeTasks", "keepAsText"});
}

void Settings::setPastedTodos(const QString &choice) { store(pastedTodosKey, choice); }

} // namespace tovra
