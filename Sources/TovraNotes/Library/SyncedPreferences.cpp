/*
 * Translates between stored preferences or the model's sort state and typed setting values.
 * current() does the reading, apply() the writing, and check() compares current values with
 * m_lastSeen to find what to report. That map is what keeps the two directions apart: apply()
 * records a value before writing it, so the check set off by the write finds nothing new. start()
 * and attach() fill the map without reporting.
 */
#include "TovraNotes/Library/SyncedPreferences.h"

#include "TovraCore/FeatureFlags.h"
#include "TovraNotes/Library/AppModel.h"
#include "TovraNotes/Support/Settings.h"

#include <QtCore/QSettings>

#include <cmath>

namespace tovra {

namespace {

// Stored values come back as their own types within a run and as texts after a reload of the
// file, so both are read; any other type reads as the default.
std::optional<bool> storedBool(const QVariant &v)
{
    // Only the exact texts count: "true" gives true, while "1" or "True" gives nothing and the
    // caller's default applies.
    if (v.metaType().id() == QMetaType::Bool)
        return v.toBool();
    if (v.metaType().id() == QMetaType::QString) {
        if (v.toString() == QLatin1String("true"))
            return true;
        if (v.toString() == QLatin1String("false"))
            return false;
    }
    return std::nullopt;
}

std::optional<double> storedNumber(const QVariant &v)
{
    switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::QString: {
        bool ok = false;
        const double x = v.toDouble(&ok);
        // A text such as "inf" or "nan" converts successfully, so the finite test is needed as
        // well as ok.
        if (ok && std::isfinite(x))
            return x;
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

std::optional<std::int64_t> storedInteger(const QVariant &v)
{
    const std::optional<double> x = storedNumber(v);
    // Below 9e15 a double still holds whole numbers exactly and the cast can't overflow. The
    // fraction is cut toward zero: 5.9 gives 5.
    if (!x || std::fabs(*x) >= 9e15)
        return std::nullopt;
    return std::int64_t(std::trunc(*x));
}

QString storedText(const QVariant &v, const char *fallback, std::initializer_list<const char *> known)
{
    if (v.metaType().id() == QMetaType::QString) {
        // The comparison is case-sensitive, and a text outside the known list reads as the
        // fallback.
        for (const char *k : known) {
            if (v.toString() == QLatin1String(k))
                return v.toString();
        }
    }
    return QLatin1String(fallback);
}

} // namespace

const std::array<SettingKey, 16> &SyncedPreferences::order()
{
    static const std::array<SettingKey, 16> keys{
        SettingKey::appearance,         SettingKey::textSize,       SettingKey::lockAfter,
        SettingKey::vimMode,            SettingKey::vimDisplayLines, SettingKey::vimLineNumbers,
        SettingKey::vimRelativeNumbers, SettingKey::noteSort,       SettingKey::sortAscending,
        SettingKey::pastedTodoLists,    SettingKey::highContrastColors, SettingKey::dateOnlyReminderMinutes,
        SettingKey::markdownExportColors, SettingKey::calendarEvents, SettingKey::calendarTasks,
        SettingKey::paperNotes};
    return keys;
}

std::optional<QString> SyncedPreferences::preferenceKey(SettingKey key)
{
    switch (key) {
    case SettingKey::appearance:
        return QLatin1String(Settings::appearanceKey);
    case SettingKey::textSize:
        return QLatin1String(Settings::editorTextSizeKey);
    case SettingKey::lockAfter:
        return QStringLiteral("vault.autoLockMinutes");
    // These two have no key, so code that dereferences the result must deal with them first, as
    // current() does.
    case SettingKey::noteSort:
    case SettingKey::sortAscending:
        return std::nullopt;
    case SettingKey::paperNotes:
        return FeatureFlags::preferenceKey(FeatureFlag::paperNotesV065);
    default:
        // The others are stored under their own names.
        return rawValue(key);
    }
}

const std::set<std::int64_t> &SyncedPreferences::reminderMinutes()
{
    static const std::set<std::int64_t> minutes = [] {
        std::set<std::int64_t> out;
        // Minutes after midnight, both ends included: 360 is 06:00, 1260 is 21:00, 31 values in
        // all.
        for (std::int64_t m = 360; m <= 1260; m += 30)
            out.insert(m);
        return out;
    }();
    return minutes;
}

SyncedPreferences::SyncedPreferences(Settings &settings, QObject *parent) : QObject(parent), m_settings(settings)
{
}

bool SyncedPreferences::onSharedDevice() const
{
    return storedBool(m_settings.backing().value(QLatin1String(sharedDeviceKey))).value_or(false);
}

bool SyncedPreferences::usable(SettingKey key, const JSONValue &value)
{
    // Has to come first: the dereference below relies on accepts having turned away values of
    // another type. For the reminder, 540 passes and 545 does not, as it is off the 30-minute
    // grid.
    if (!SettingKeys::accepts(key, value))
        return false;
    return key != SettingKey::dateOnlyReminderMinutes || reminderMinutes().count(*value.integerValue());
}

std::optional<JSONValue> SyncedPreferences::current(SettingKey key) const
{
    if (key == SettingKey::noteSort || key == SettingKey::sortAscending) {
        // No value here means unknown, not default; check() skips it and apply() treats it as
        // different from the document's value.
        if (!m_model)
            return std::nullopt;
        NoteListController &list = m_model->noteList();
        if (key == SettingKey::noteSort)
            return JSONValue(rawValue(list.sort()));
        return JSONValue(list.direction() == SortDirection::ascending);
    }
    const QSettings &store = m_settings.backing();
    const QVariant v = store.value(*preferenceKey(key));
    switch (key) {
    case SettingKey::appearance:
        return JSONValue(storedText(v, "system", {"system", "light", "dark", "greenScreen"}));
    case SettingKey::pastedTodoLists:
        return JSONValue(storedText(v, "ask", {"ask", "makeTasks", "keepAsText"}));
    case SettingKey::textSize:
        return JSONValue(storedNumber(v).value_or(15.0));
    case SettingKey::lockAfter:
        // Without a value the lock time is neither reported by check() nor listed by
        // explicitValues(), so it stays on this computer.
        if (onSharedDevice())
            return std::nullopt;
        return JSONValue(double(storedInteger(v).value_or(5)));
    case SettingKey::dateOnlyReminderMinutes:
        // 540 minutes is 09:00, one of the offered times.
        return JSONValue(double(storedInteger(v).value_or(540)));
    // An absent value is false. A text goes through Qt's own conversion, so "1" reads as true
    // here, unlike with storedBool.
    case SettingKey::vimLineNumbers:
    case SettingKey::vimRelativeNumbers:
    case SettingKey::highContrastColors:
        // The plain boolean reading.
        return JSONValue(v.isValid() && v.toBool());
    case SettingKey::vimDisplayLines:
    case SettingKey::markdownExportColors:
    case SettingKey::calendarEvents:
    case SettingKey::calendarTasks:
        return JSONValue(storedBool(v).value_or(true));
    case SettingKey::paperNotes:
        return JSONValue(storedBool(v).value_or(FeatureFlags::buildDefault(FeatureFlag::paperNotesV065)));
    // Of the keys in order(), only vimMode gets here; it is off unless stored as true.
    default:
        return JSONValue(storedBool(v).value_or(false));
    }
}

void SyncedPreferences::apply(const SettingsDocument &document)
{
    bool wrote = false;
    for (SettingKey key : order()) {
        auto it = document.find(rawValue(key));
        // An entry missing from the document or unusable leaves the preference as it is.
        if (it == document.end() || !usable(key, it->second.value))
            continue;
        const JSONValue &value = it->second.value;
        // A shared computer keeps its own auto-lock time: another device may not lengthen it.
        if (key == SettingKey::lockAfter && onSharedDevice())
            continue;
        // Equal values are skipped, so applying the same document again writes and announces
        // nothing.
        if (current(key) == value)
            continue;
        // Must precede the write: setting the sort can run check() at once through the model's
        // signal, and an unrecorded value would be reported as the user's change.
        m_lastSeen[key] = value;
        if (key == SettingKey::sortAscending || key == SettingKey::noteSort) {
            // Without a model the value can't be placed; attach() later replaces the record with
            // what the model really holds.
            if (!m_model)
                continue;
            NoteListController &list = m_model->noteList();
            if (key == SettingKey::sortAscending)
                list.setDirection(*value.boolValue() ? SortDirection::ascending : SortDirection::descending);
            else
                list.setSort(*noteSortFromRaw(*value.stringValue()));
            continue;
        }
        // The stored type has to suit the reader in current(): the text size keeps its fraction as
        // a double, other numbers become whole, so 540.0 is stored as 540.
        QVariant stored;
        if (value.isBool())
            stored = *value.boolValue();
        else if (key == SettingKey::textSize)
            stored = *value.numberValue();
        else if (value.isNumber())
            stored = qlonglong(*value.integerValue());
        else
            stored = *value.stringValue();
        m_settings.backing().setValue(*preferenceKey(key), stored);
        wrote = true;
    }
    // One announcement after the loop, when every written key is in place and recorded. Sort
    // changes don't count, since they go to the model and not to the store.
    if (wrote)
        Settings::announce();
}

void SyncedPreferences::start()
{
    if (m_observing)
        return;
    m_observing = true;
    // Taken before connecting, so that values already present aren't reported as changes at the
    // first signal.
    snapshot();
    // Settings are written on the main thread, so the check runs at once.
    connect(&Settings::changes(), &SettingsSignals::changed, this, &SyncedPreferences::check);
}

void SyncedPreferences::snapshot()
{
    for (SettingKey key : order()) {
        // A setting without a value loses its record, so the first value check() later finds for
        // it counts as a change.
        if (std::optional<JSONValue> value = current(key))
            m_lastSeen[key] = *value;
        else
            m_lastSeen.erase(key);
    }
}

void SyncedPreferences::check()
{
    // The sort connection made by attach() can fire before start(); nothing is reported until
    // then.
    if (!m_observing)
        return;
    for (SettingKey key : order()) {
        const std::optional<JSONValue> value = current(key);
        if (!value)
            continue;
        auto it = m_lastSeen.find(key);
        if (it != m_lastSeen.end() && it->second == *value)
            continue;
        // Recorded before the callback, so a check started from inside it doesn't report the same
        // change twice.
        m_lastSeen[key] = *value;
        if (changed)
            changed(key, *value);
    }
}

void SyncedPreferences::attach(AppModel *model)
{
    // Drops the link to the earlier model; otherwise its sort changes would still start checks.
    disconnect(m_sortConnection);
    m_model = model;
    if (model) {
        m_sortConnection = connect(&model->noteList(), &NoteListController::sortChangedSignal, this,
                                   &SyncedPreferences::check);
    }
    // A newly attached model may be sorted differently from the last one. Recording its sort and
    // direction here keeps that difference from being reported as a choice; with a null model both
    // records are erased.
    for (SettingKey key : {SettingKey::noteSort, SettingKey::sortAscending}) {
        if (std::optional<JSONValue> value = current(key))
            m_lastSeen[key] = *value;
        else
            m_lastSeen.erase(key);
    }
}

std::map<SettingKey, JSONValue> SyncedPreferences::explicitValues() const
{
    std::map<SettingKey, JSONValue> out;
    for (SettingKey key : order()) {
        const std::optional<QString> preference = preferenceKey(key);
        // Presence of the key, not its value, tells a choice from a default: a text size
        // explicitly stored as 15 is included, an absent one is not. The two sort settings never
        // appear because they have no key.
        if (!preference || !m_settings.backing().contains(*preference))
            continue;
        const std::optional<JSONValue> value = current(key);
        if (value && usable(key, *value))
            out.emplace(key, *value);
    }
    return out;
}

} // namespace tovra
