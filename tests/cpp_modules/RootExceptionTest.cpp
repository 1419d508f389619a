#include "cpp_modules/root_exception.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Records the messages of the exceptions it is told about, tagged with its own name.
class RecordingSubscriber : public root_exception_subscriber {
public:
    RecordingSubscriber(std::string name, std::vector<std::string>& log)
        : name_(std::move(name))
        , log_(log)
    {
    }
    void notify(root_exception& exception) override { log_.push_back(name_ + ":" + exception.what()); }

private:
    std::string name_;
    std::vector<std::string>& log_;
};

// The subscriber list cannot shrink, so one test registers its subscribers for the whole process.
TEST(RootExceptionTest, SubscribersHearEveryNotifyingConstructionInOrder)
{
    static std::vector<std::string> log;
    static RecordingSubscriber first("first", log);
    static RecordingSubscriber second("second", log);
    root_exception_subscribe(&first);
    root_exception_subscribe(&second);

    root_exception silent;
    root_exception quiet("quiet", false);
    EXPECT_TRUE(log.empty());

    bad_parameter bad("bad");
    index_out_of_range range(3);
    root_exception loud("loud", true);
    EXPECT_EQ(log, (std::vector<std::string>{"first:bad", "second:bad", "first:Index out of range: 3",
                                              "second:Index out of range: 3", "first:loud", "second:loud"}));
}

// Threads register subscribers while others throw: none is lost or registered twice, and each thread's keep
// the order they were registered in.
TEST(RootExceptionTest, ThreadsSubscribeWhileOthersThrow)
{
    class Numbered : public root_exception_subscriber {
    public:
        Numbered(int number, std::vector<int>* heard) : number_(number), heard_(heard) {}
        void notify(root_exception& exception) override
        {
            if (std::string(exception.what()) == "roll call")
                heard_->push_back(number_);
        }

    private:
        int number_;
        std::vector<int>* heard_;
    };
    constexpr int kThreads = 4;
    constexpr int kEach = 200;
    static std::vector<int> heard; // the roll call is made by this thread alone, after the others have ended
    static std::vector<std::unique_ptr<Numbered>> subscribers; // the list keeps them for the whole process
    for (int n = 0; n < kThreads * kEach; ++n)
        subscribers.push_back(std::make_unique<Numbered>(n, &heard));
    std::atomic<bool> subscribing{true};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                root_exception_subscribe(subscribers[t * kEach + i].get());
                bad_parameter("meanwhile");
            }
        });
    }
    std::thread thrower([&] {
        while (subscribing)
            index_out_of_range(1);
    });
    for (std::thread& t : threads)
        t.join();
    subscribing = false;
    thrower.join();

    bad_parameter rollCall("roll call");
    ASSERT_EQ(heard.size(), std::size_t(kThreads * kEach));
    std::vector<int> last(kThreads, -1);
    std::vector<int> times(kThreads * kEach, 0);
    for (int number : heard) {
        ++times[number];
        EXPECT_GT(number, last[number / kEach]) << "out of its thread's order";
        last[number / kEach] = number;
    }
    EXPECT_EQ(times, std::vector<int>(kThreads * kEach, 1));
}

TEST(RootExceptionTest, MessagesAndPrefixes)
{
    EXPECT_STREQ(root_exception().what(), "");
    bad_parameter e("inner");
    e.prependMessage("outer: ");
    EXPECT_STREQ(e.what(), "outer: inner");

    // The count keeps its full width; the message prints it as a signed 32-bit number.
    const index_out_of_range wide(0xFFFFFFFFu);
    EXPECT_EQ(wide.count(), 0xFFFFFFFFu);
    EXPECT_STREQ(wide.what(), "Index out of range: -1");
    EXPECT_STREQ(index_out_of_range(2147483647).what(), "Index out of range: 2147483647");
}

} // namespace
