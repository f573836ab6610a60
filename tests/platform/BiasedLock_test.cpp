#include "platform/os/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace {

// The favoured thread and three others add to one plain counter under the lock, the favoured thread for as long as
// the others run, entering as the given way does: no addition may be lost, whichever side wins each entry.
void ExpectNoAdditionLost(const std::function<void(OSBiasedLock&, const std::function<void()>&)>& favouredEntry)
{
    OSBiasedLock lock;
    volatile int64_t counter = 0;
    constexpr int kOthers = 3;
    constexpr int kOtherAdds = 5000;
    auto addOne = [&counter] {
        const int64_t seen = counter;
        counter = seen + 1;
    };
    std::atomic<int> running{kOthers};
    std::vector<std::thread> others;
    for (int t = 0; t < kOthers; ++t) {
        others.emplace_back([&] {
            for (int i = 0; i < kOtherAdds; ++i) {
                lock.Lock(false);
                lock.Lock(false);
                addOne();
                lock.Unlock(false);
                lock.Unlock(false);
            }
            --running;
        });
    }
    int64_t favouredAdds = 0;
    for (; running.load() > 0 || favouredAdds < 100000; ++favouredAdds)
        favouredEntry(lock, addOne);
    for (std::thread& other : others)
        other.join();
    EXPECT_EQ(counter, favouredAdds + kOthers * kOtherAdds);
}

TEST(BiasedLock, FavouredAndOtherThreadsExcludeEachOther)
{
    // Each entry nested once.
    ExpectNoAdditionLost([](OSBiasedLock& lock, const std::function<void()>& add) {
        lock.Lock(true);
        lock.Lock(true);
        add();
        lock.Unlock(true);
        lock.Unlock(true);
    });
    // Each quick entry, and the lock when it declines; the quick entry declines inside the lock.
    using Enter = bool (OSBiasedLock::*)();
    using Leave = void (OSBiasedLock::*)();
    const struct {
        Enter enter;
        Leave leave;
    } quickEntries[] = {{&OSBiasedLock::TryEnterFavoured, &OSBiasedLock::LeaveFavoured},
                        {&OSBiasedLock::TryEnterBrief, &OSBiasedLock::LeaveBrief}};
    for (const auto& quick : quickEntries) {
        ExpectNoAdditionLost([quick](OSBiasedLock& lock, const std::function<void()>& add) {
            if ((lock.*quick.enter)()) {
                add();
                (lock.*quick.leave)();
                return;
            }
            lock.Lock(true);
            const bool nested = (lock.*quick.enter)();
            add();
            lock.Unlock(true);
            ASSERT_FALSE(nested);
        });
    }
}

} // namespace
