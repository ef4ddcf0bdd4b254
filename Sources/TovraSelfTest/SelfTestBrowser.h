// The run's browser: web addresses the application hands to the desktop's browser are kept
// here and never opened, so a run starts no browser whatever the computer has installed.
#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>

namespace tovra::SelfTest {

class BrowserStandIn : public QObject {
    Q_OBJECT
public:
    explicit BrowserStandIn(QObject *parent) : QObject(parent)
    {
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
    }
    ~BrowserStandIn() override
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    }
    const QList<QUrl> &opened() const { return m_opened; }

public slots:
    void open(const QUrl &url) { m_opened.append(url); }

private:
    QList<QUrl> m_opened;
};

} // namespace tovra::SelfTest
