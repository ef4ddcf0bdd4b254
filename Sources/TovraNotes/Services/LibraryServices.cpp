#include "TovraNotes/Services/LibraryServices.h"

#include "TovraAuth/Keychain/CalendarKeychain.h"
#include "TovraCalendarSync/CalendarSettings.h"
#include "TovraCalendarSync/DesktopCalendarAdapter.h"
#include "TovraPlatform/DesktopCalendars.h"
#include "TovraNotes/Services/OAuthSignIn.h"
#include "TovraPlatform/SerialQueue.h"

#include "TovraNotes/Support/Settings.h"
#include "TovraNotes/Support/TaskFutures.h"
#include "TovraCore/NoteQuery.h"

namespace tovra {

using tasks_internal::readyFuture;

namespace {

CalendarSync::Seams calendarSeams(HTTPTransport &transport, const std::shared_ptr<DesktopCalendars> &desktop)
{
    CalendarSync::Seams seams;
    seams.desktopAdapter = [desktop](const CalendarConnection &connection) -> std::shared_ptr<CalendarAdapter> {
        return std::make_shared<DesktopCalendarAdapter>(connection.id, desktop);
    };
    seams.desktopAccess = [desktop] { return desktop->available(); };
    seams.oauthConfig = [](CalendarProviderKind kind) {
        CalendarSettings::Sources sources = CalendarSettings::builtIn();
        // Device-local: the shared settings never carry these keys.
        sources.setting = [](const QString &key) { return Settings().backing().value(key); };
        return CalendarSettings::config(kind, sources, CalendarHosts::published());
    };
    seams.signIn = [&transport](const OAuthConfig &config) {
        return SharedPool::async([config, &transport] {
            OAuthSignIn signIn(config, transport);
            return signIn.run();
        });
    };
    return seams;
}

} // namespace

CalendarServiceParts::CalendarServiceParts()
    : vault(CalendarKeychain::service()), desktop(DesktopCalendars::session())
{
}

CalendarServiceParts::~CalendarServiceParts() = default;

CalendarService::CalendarService(NoteStore &store, QObject *parent)
    : CalendarServiceParts(), CalendarSync(store, transport, vault, calendarSeams(transport, desktop), parent)
{
    seams().watchDesktop = [this](std::function<void()> changed) { desktop->watch(this, std::move(changed)); };
}

void AIService::setNotebook(const QString &notebookID, bool keptOut)
{
    if (keptOut == m_keptOut.contains(notebookID))
        return;
    if (keptOut)
        m_keptOut.insert(notebookID);
    else
        m_keptOut.remove(notebookID);
    emit keptOutChanged();
}

void AIService::setDescribedCount(std::optional<int> count)
{
    if (m_described == count)
        return;
    m_described = count;
    emit statusChanged();
}

QFuture<std::vector<NoteSummary>> AIService::relatedNotes(NoteStore &, const QString &noteID, int limit)
{
    return QtFuture::makeReadyFuture(relatedFinder ? relatedFinder(noteID, limit) : std::vector<NoteSummary>());
}

QFuture<std::optional<std::vector<QString>>> AIService::expansion(const QString &text)
{
    std::optional<std::vector<QString>> words;
    const std::optional<NoteQuery> query = NoteQuery::parse(text);
    if (expander && Settings().aiMeaningSearch() && text.size() > 2 && text.size() <= 200 && query
        && query->isPlainText())
        words = expander(text);
    return readyFuture(std::move(words));
}

} // namespace tovra
