#include "TovraText/WeakKeyedCache.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace tovra;

// A table that lives for the process while the objects it was asked about come and go (each
// note's style): it keeps none of them, serves no value for one gone, and doesn't grow with them.
TEST(WeakKeyedCache, KeepsNothingAndDropsWhatWentAsItGrows)
{
    WeakKeyedCache<int> cache;
    std::vector<std::shared_ptr<const int>> alive;
    for (int i = 0; i < 10; ++i) {
        alive.push_back(std::make_shared<const int>(i));
        cache.insert(alive.back().get(), alive.back(), i);
    }
    // Made apart from its count, so its address is free again once it goes.
    auto freed = std::shared_ptr<const int>(new int(-1));
    const void *freedAt = freed.get();
    cache.insert(freedAt, freed, -1);
    std::weak_ptr<const int> passing;
    for (int i = 0; i < 10000; ++i) {
        const auto object = std::make_shared<const int>(i);
        if (i == 0)
            passing = object;
        cache.insert(object.get(), object, i);
    }
    freed.reset();

    EXPECT_TRUE(passing.expired());
    EXPECT_EQ(cache.find(freedAt), nullptr);
    EXPECT_LE(cache.size(), 64u);
    for (int i = 0; i < 10; ++i) {
        const int *value = cache.find(alive[std::size_t(i)].get());
        ASSERT_NE(value, nullptr) << i;
        EXPECT_EQ(*value, i);
    }
}
