#include "TovraLocation/NoteLocator.h"
#include "TovraPlatform/Continuation.h"

#include "TovraLocation/LocationClock.h"
#include "TovraLocation/LocationError.h"

#include <QtCore/QPromise>

#include <atomic>

namespace tovra {

NoteLocator::NoteLocator(std::shared_ptr<LocationFixing> fixer, std::shared_ptr<PlaceNaming> namer, QString source,
                         std::chrono::milliseconds namingTimeout, std::shared_ptr<LocationClock> clock)
    : m_fixer(std::move(fixer)),
      m_namer(std::move(namer)),
      m_source(std::move(source)),
      m_namingTimeout(namingTimeout),
      m_clock(std::move(clock))
{
}

QFuture<std::optional<QString>> NoteLocator::name(const NoteLocation &location) const
{
    if (!m_namer)
        return QtFuture::makeReadyFuture(std::optional<QString>());
    // Whichever answers first decides; the other's answer finds the promise taken.
    struct Race {
        QPromise<std::optional<QString>> promise;
        std::atomic<bool> decided{false};
        void decide(const std::optional<QString> &answer)
        {
            if (decided.exchange(true))
                return;
            promise.addResult(answer);
            promise.finish();
        }
    };
    auto race = std::make_shared<Race>();
    race->promise.start();
    QFuture<std::optional<QString>> answer = race->promise.future();
    tovra::then(m_clock->sleep(m_namingTimeout), [race](QFuture<void>) { race->decide(std::nullopt); });
    tovra::then(m_namer->placeName(location.latitude, location.longitude), [race](QFuture<std::optional<QString>> named) {
            race->decide(named.resultCount() > 0 ? resultOf(named) : std::nullopt);
        });
    return answer;
}

QFuture<NoteLocation> NoteLocator::locate() const
{
    auto promise = std::make_shared<QPromise<NoteLocation>>();
    promise->start();
    QFuture<NoteLocation> located = promise->future();
    // The continuation waits on the fixer: holding the fixer too would keep both alive for good
    // when a fix never comes.
    NoteLocator self = *this;
    self.m_fixer.reset();
    tovra::then(m_fixer->currentFix(), [promise, self](QFuture<LocationFix> fixed) {
        auto fail = [&](std::exception_ptr error) {
            promise->setException(error);
            promise->finish();
        };
        std::optional<LocationFix> fix;
        try {
            fixed.waitForFinished();
            if (fixed.resultCount() > 0)
                fix = resultOf(fixed);
        } catch (...) {
            return fail(std::current_exception());
        }
        std::optional<NoteLocation> location;
        if (fix)
            location = NoteLocation::make(fix->latitude, fix->longitude, fix->accuracy, fix->timestamp, std::nullopt,
                                          self.m_source);
        if (!location)
            return fail(std::make_exception_ptr(LocationError(LocationError::Kind::unavailable)));
        tovra::then(self.name(*location), [promise, location = *location](QFuture<std::optional<QString>> named) {
                                      promise->addResult(location.withPlace(named.resultCount() > 0 ? resultOf(named) : std::nullopt));
                                      promise->finish();
                                  });
    });
    return located;
}

} // namespace tovra
