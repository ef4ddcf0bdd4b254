// The Web Clipper pane of Settings: what the clipper does, each installed browser with its
// connection to this copy (connect, disconnect, use this copy), where the extension is, and
// the selection entry. Statuses are read from the disk when the pane shows and after each
// action. Main thread.
#pragma once

#include "TovraNotes/Services/BrowserHosts.h"

#include <QtCore/QHash>
#include <QtWidgets/QWidget>

#include <optional>

class QVBoxLayout;
class QGroupBox;
class QLabel;

namespace tovra {

class WebClipperSettingsView : public QWidget {
    Q_OBJECT
public:
    // `bases`, `executable` and `extensionFolder` (the unpacked extension; empty when there is
    // none) are parameters so tests use folders of their own.
    explicit WebClipperSettingsView(QWidget *parent = nullptr);
    WebClipperSettingsView(BrowserHosts::Bases bases, QString executable, QString extensionFolder = QString(),
                           QWidget *parent = nullptr);

    void refresh();
    void connectBrowser(const BrowserHosts::Browser &browser);
    void disconnectBrowser(const BrowserHosts::Browser &browser);
    void connectAll();

    const std::optional<QString> &failure() const { return m_failure; }
    std::vector<BrowserHosts::Browser> installed() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void rebuildBrowsers();
    void revealExtension();

    BrowserHosts::Bases m_bases;
    QString m_executable;
    QString m_extensionFolder;
    QHash<QString, BrowserHosts::Status> m_statuses;
    std::optional<QString> m_failure;
    QVBoxLayout *m_browsers = nullptr; // inside the browsers' section
    QGroupBox *m_failureBox = nullptr;
    QLabel *m_failureLabel = nullptr;
};

} // namespace tovra
