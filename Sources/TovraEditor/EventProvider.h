// What the editor asks of the application about calendar events (the calendar service
// implements it). The editor has no event cards yet, so it asks nothing so far; the view
// holds its provider weakly. Main thread only.
#pragma once

namespace tovra {

class EventProvider {
public:
    virtual ~EventProvider() = default;
};

} // namespace tovra
