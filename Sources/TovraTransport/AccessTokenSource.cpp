#include "TovraTransport/AccessTokenSource.h"

#include "TovraCalendarModel/Calendar.h"
#include "TovraTransport/StorageError.h"
#include "TovraTransport/URLError.h"

#include <new>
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
    } catch (const std::logic_error &) {
        throw; // a fault in the code, no refresh failure
    } catch (const std::bad_alloc &) {
        throw;
    } catch (const std::exception &) {
        throw refresh; // any other failure of the source: a sign-in answer that isn't one, a keyring error
    }
}

} // namespace tovra
