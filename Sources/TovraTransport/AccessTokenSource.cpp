#include "TovraTransport/AccessTokenSource.h"

#include "TovraCalendarModel/Calendar.h"
#include "TovraTransport/StorageError.h"
#include "TovraTransport/URLError.h"

#include <stdexcept>

namespace tovra {

QString AccessTokenSource::storageToken()
{
    const StorageError refresh = StorageError::unavailable(QStringLiteral("token refresh"));
    try {
        return accessToken();
    } catch (const StorageError &) {
        throw;
    } catch (const Cancelled &) {
        throw;
    } catch (const CalendarSyncError &e) {
        switch (e.kind()) {
        case CalendarSyncError::Kind::rateLimited: throw StorageError::rateLimited(e.retryAfter());
        case CalendarSyncError::Kind::notConnected:
        case CalendarSyncError::Kind::unauthorized: throw StorageError::authenticationRequired();
        default: throw refresh;
        }
    } catch (const URLError &e) {
        throw StorageError::mapped(e);
    } catch (const AppError &) {
        throw refresh;
    } catch (const std::runtime_error &) {
        throw refresh; // a token source's own failure without a type of its own
    }
}

} // namespace tovra
