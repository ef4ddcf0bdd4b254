// The user's stored preferences that the windows and services read, each with its default
// when it was never set. Backed by QSettings; main thread.
#pragma once

#include "TovraCore/FeatureFlags.h"

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <memory>

class QSettings;

namespace tovra {

// Tells every part of the process that a setting was written through `Settings`.
class SettingsSignals : public QObject {
    Q_OBJECT
signals:
    void changed();
};

class Settings {
public:
    // Names this process as the application, so that every QSettings made without arguments is
    // the application's own file, the one Settings() opens. Main thread, before anything reads
    // a setting.
    static void nameApplication();
    // Folds what an earlier version, which named no organisation, kept in that process's file
    // into the application's (its values win there: they were the ones in effect) and removes
    // it; the high-risk mode's pins beside it move along. Once the application runs, before it
    // reads a setting; a fold that can't be written is tried again at the next start.
    static void foldEarlierSettings();
    // The application's own settings file.
    Settings();
    // Another backing store (tests use an INI file in a temporary folder).
    explicit Settings(std::unique_ptr<QSettings> backing);
    ~Settings();

    static constexpr char noteListStyleKey[] = "noteListStyle"; // "list", "compact", "cards"
    static constexpr char panelLayoutKey[] = "panelLayout";     // "all", "noSidebar", "noteOnly"
    static constexpr char appearanceKey[] = "appearance";       // "system", "light", "dark", "greenScreen"
    static constexpr char aiMeaningSearchKey[] = "aiMeaningSearch";
    static constexpr char accountAskedAtLaunchKey[] = "account.askedAtLaunch";
    static constexpr char detailedNotificationsKey[] = "detailedNotifications";

    static SettingsSignals &changes();
    static constexpr char editorTextSizeKey[] = "editorTextSize";
    static constexpr char highContrastColorsKey[] = "highContrastColors";
    static constexpr char showsPageSidebarKey[] = "paper.showsPageSidebar";
    static constexpr char vimModeKey[] = "vimMode";
    static constexpr char vimDisplayLinesKey[] = "vimDisplayLines";
    static constexpr char vimLineNumbersKey[] = "vimLineNumbers";
    static constexpr char vimRelativeNumbersKey[] = "vimRelativeNumbers";

    QString noteListStyle() const;
    void setNoteListStyle(const QString &style);
    QString panelLayout() const;
    void setPanelLayout(const QString &layout);
    QString appearance() const;
    void setAppearance(const QString &appearance);
    // Search by meaning: on when never set.
    bool aiMeaningSearch() const;
    void setAIMeaningSearch(bool on);
    bool accountAskedAtLaunch() const;
    // The editor's base text size in points: 15 when never set or not a usable size.
    double editorTextSize() const;
    bool highContrastColors() const;
    // The note pane's: the paper page sidebar (on), Vim mode (off), Vim's j and k by display
    // lines (on), line numbers and relative numbers in Vim mode (off).
    bool showsPageSidebar() const;
    void setShowsPageSidebar(bool shows);
    bool vimMode() const;
    bool vimDisplayLines() const;
    bool vimLineNumbers() const;
    bool vimRelativeNumbers() const;
    void setAccountAskedAtLaunch(bool asked);
    // A labs flag, as the process environment and these settings decide it.
    bool featureEnabled(FeatureFlag flag) const;
    // Task titles in reminder alerts: off when never set.
    bool detailedNotifications() const;
    void setDetailedNotifications(bool on);
    // Markdown export keeps text colours and highlights as inline HTML: on unless a boolean
    // false is stored.
    static constexpr char markdownExportColorsKey[] = "markdownExportColors";
    bool markdownExportColors() const;
    void setMarkdownExportColors(bool on);
    // Where place names of note locations are asked: this device's setting, the public
    // OpenStreetMap server when never set; empty turns place names off.
    static constexpr char placeNameServerKey[] = "location.placeNameServer";
    QString placeNameServer() const;

    // The General pane's: editor text size in points, export resolution of paper pages (150 or
    // 300 dpi), the reminder time of date-only tasks (a minute of the day, 540 when never set or
    // not a minute of the day), Paper Notes (the flag's built-in default when never set) and what
    // becomes of pasted to-do lists ("ask", "makeTasks", "keepAsText").
    static constexpr char paperResolutionKey[] = "export.paperPNGResolution";
    static constexpr char dateOnlyReminderMinutesKey[] = "dateOnlyReminderMinutes";
    static constexpr char pastedTodosKey[] = "pastedTodoLists";
    void setEditorTextSize(double points);
    void setHighContrastColors(bool on);
    void setVimMode(bool on);
    void setVimDisplayLines(bool on);
    void setVimLineNumbers(bool on);
    void setVimRelativeNumbers(bool on);
    int paperResolution() const;
    void setPaperResolution(int dpi);
    int dateOnlyReminderMinutes() const;
    void setDateOnlyReminderMinutes(int minutes);
    bool paperNotes() const;
    void setPaperNotes(bool on);
    QString pastedTodos() const;
    void setPastedTodos(const QString &choice);
    // The store itself, for the shared-settings sync, which reads and writes preferences by
    // key and then calls `announce()` once.
    QSettings &backing() const { return *m_settings; }
    static void announce() { emit changes().changed(); }

private:
    void store(const char *key, const QVariant &value);
    QString text(const char *key, const QString &fallback, std::initializer_list<const char *> allowed) const;
    std::unique_ptr<QSettings> m_settings;
};

} // namespace tovra
