// Record identifiers: lowercase time-ordered UUID version 7 text, made under one
// process-wide lock so identifiers made later in a process compare greater as text.
// All functions are thread-safe.
#pragma once

#include <QtCore/QString>

#include <cstdint>
#include <functional>

namespace tovra {

struct ID {
    // The generator state guarded by the process-wide mutex.
    struct State {
        std::uint64_t lastMillis = 0;
        std::uint16_t counter = 0; // 12 bits used
    };

    // A new identifier from the system clock. Never fails.
    static QString make();
    // The generator step on an explicit state and clock reading (tests drive this).
    static QString make(State &state, std::uint64_t nowMillis);

    // 36 bytes, dashes at 8/13/18/23, version 1-8, variant 8/9/a/b, hex elsewhere; either case.
    static bool isValid(QStringView text);
    // isValid and no uppercase hex letter.
    static bool isCanonical(QStringView text);

    // Tests that replay a seed make every identifier of the process from their own generator
    // (called under the process-wide lock); an empty one restores the clock and random source.
    static void setGeneratorForTesting(std::function<QString()> generator);
    // The process-wide state, for tests that force it. Lock-protected copy in and out.
    static State currentState();
    static void setState(State state);
};

} // namespace tovra
