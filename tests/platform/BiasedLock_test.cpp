#include "platform/os/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// The favoured thread and three others add to one plain counter under the lock, each entry nested once, the
// favoured thread for as long as the others run: no addition may be lost, whichever side wins each entry.
TEST(BiasedLock, FavouredAndOtherThreadsExcludeEachOther)
{
    OSBiasedLock lock;
    volatile int64_t counter = 0;
    constexpr int kOthers = 3;
    constexpr int kOtherAdds = 5000;
    auto add = [&lock, &counter](bool favoured) {
        lock.Lock(favoured);
        lock.Lock(favoured);
        const int64_t seen = counter;
        counter = seen + 1;
        lock.Unlock(favoured);
        lock.Unlock(favoured);
    };
    std::atomic<int> running{kOthers};
    std::vector<std::thread> others;
    for (int t = 0; t < kOthers; ++t) {
        others.emplace_back([&add, &running] {
            for (int i = 0; i < kOtherAdds; ++i)
                add(false);
            --running;
        });
    }
    int64_t favouredAdds = 0;
    for (; running.load() > 0 || favouredAdds < 100000; ++favouredAdds)
        add(true);
    for (std::thread& other : others)
        other.join();
    EXPECT_EQ(counter, favouredAdds + kOthers * kOtherAdds);
}

} // namespace
