#include "cpp_modules/root_exception.h"

#include <gtest/gtest.h>

#include <string>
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
