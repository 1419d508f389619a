#include "cpp_modules/root_exception.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// The subscriber list cannot shrink, and every test of the process throws: a test's subscribers record only
// while the test listens, each into its own log, and a run's subscribers answer only that run's roll call.

// Records the messages of the exceptions it is told about, tagged with its own name, into the log it is given.
class RecordingSubscriber : public root_exception_subscriber {
public:
    explicit RecordingSubscriber(std::string name) : name_(std::move(name)) {}
    void notify(root_exception& exception) override
    {
        if (std::vector<std::string>* log = log_.load())
            log->push_back(name_ + ":" + exception.what());
    }

    // Gives the subscriber a log for as long as it lives.
    class Listening {
    public:
        Listening(RecordingSubscriber& subscriber, std::vector<std::string>& log) : subscriber_(subscriber)
        {
            subscriber_.log_ = &log;
        }
        ~Listening() { subscriber_.log_ = nullptr; }
        Listening(const Listening&) = delete;
        Listening& operator=(const Listening&) = delete;

    private:
        RecordingSubscriber& subscriber_;
    };

private:
    const std::string name_;
    std::atomic<std::vector<std::string>*> log_{nullptr};
};

TEST(RootExceptionTest, SubscribersHearEveryNotifyingConstructionInOrder)
{
    // Registered once, by the test's first run.
    static struct Subscribed {
        Subscribed()
        {
            root_exception_subscribe(&first);
            root_exception_subscribe(&second);
        }
        RecordingSubscriber first{"first"};
        RecordingSubscriber second{"second"};
    } subscribed;
    std::vector<std::string> log;
    const RecordingSubscriber::Listening firstListens(subscribed.first, log);
    const RecordingSubscriber::Listening secondListens(subscribed.second, log);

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
    constexpr int kThreads = 4;
    constexpr int kEach = 200;
    // One run's subscribers and what they heard; the list keeps them for the whole process.
    struct Run {
        std::string rollCall;
        std::vector<int> heard; // the roll call is made by the test's thread alone, after the others have ended
    };
    class Numbered : public root_exception_subscriber {
    public:
        Numbered(int number, Run* run) : number_(number), run_(run) {}
        void notify(root_exception& exception) override
        {
            if (exception.what() == run_->rollCall)
                run_->heard.push_back(number_);
        }

    private:
        const int number_;
        Run* const run_;
    };
    static int runs = 0;
    Run* run = new Run{"roll call " + std::to_string(++runs), {}};
    std::vector<Numbered*> subscribers;
    for (int n = 0; n < kThreads * kEach; ++n)
        subscribers.push_back(new Numbered(n, run));

    std::atomic<bool> subscribing{true};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                root_exception_subscribe(subscribers[t * kEach + i]);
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

    bad_parameter rollCall(run->rollCall);
    ASSERT_EQ(run->heard.size(), std::size_t(kThreads * kEach));
    std::vector<int> last(kThreads, -1);
    std::vector<int> times(kThreads * kEach, 0);
    for (int number : run->heard) {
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
