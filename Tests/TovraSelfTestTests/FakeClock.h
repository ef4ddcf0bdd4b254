// A clock of the test's own for the self-test's sleeps, and a fail handler that records.
#pragma once

#include "TovraSelfTest/SelfTest.h"

#include <chrono>
#include <deque>
#include <functional>
#include <vector>

namespace {

// A clock of the test's own: each sleep is queued and run by hand.
struct FakeClock {
    std::deque<std::function<void()>> due;
    std::vector<std::chrono::milliseconds> delays;
    std::vector<QString> failures;

    FakeClock()
    {
        tovra::SelfTest::setTimer([this](std::chrono::milliseconds delay, std::function<void()> then) {
            delays.push_back(delay);
            due.push_back(std::move(then));
        });
        tovra::SelfTest::setFailHandler([this](const QString &reason) { failures.push_back(reason); });
    }
    ~FakeClock()
    {
        tovra::SelfTest::setTimer([](std::chrono::milliseconds, std::function<void()>) {});
        tovra::SelfTest::setFailHandler({});
    }
    void runAll()
    {
        while (!due.empty()) {
            auto next = std::move(due.front());
            due.pop_front();
            next();
        }
    }
};

} // namespace
