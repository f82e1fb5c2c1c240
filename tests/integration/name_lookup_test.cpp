// A lookup's answer reaches its owner's executor only while the owner still
// wants it. The owner's io_context lives on here after abandon(), as a
// client's does when its attempt gave up at the deadline, so an answer posted
// anyway would run rather than vanish with the context.
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "core/name_lookup.h"
#include "tests/integration/harness.h"
#include "tests/integration/wrapped_calls.h"
#include "tests/support/case_name.h"

using namespace harness;

namespace {

struct LateAnswerCase {
    const char* name;
    bool abandonedBeforeTheAnswer;
};

class LateAnswer : public testing::TestWithParam<LateAnswerCase> {};

TEST_P(LateAnswer, ReachesTheOwnerOnlyWhileWanted) {
    const bool abandoned = GetParam().abandonedBeforeTheAnswer;
    const std::string host = processLoopback();
    boost::asio::io_context owner;
    int answers = 0;
    boost::system::error_code answerError;
    boost::asio::ip::tcp::resolver::results_type answerResults;

    wrapped::HeldLookups held;
    NameLookup lookup(owner.get_executor(), host, "8081",
                      [&](boost::system::error_code ec, boost::asio::ip::tcp::resolver::results_type results) {
                          ++answers;
                          answerError = ec;
                          answerResults = std::move(results);
                      });
    if (abandoned) lookup.abandon();
    held.release();
    ASSERT_TRUE(held.waitAnswered(bound));
    ASSERT_TRUE(held.waitLookupThreadsEnded(bound));

    // The lookup's thread has ended: whatever it posted is queued by now.
    std::size_t handlersRun = 0;
    EXPECT_NO_THROW(handlersRun = owner.poll());
    if (abandoned) {
        EXPECT_EQ(handlersRun, 0u) << "the abandoned lookup posted its answer";
        EXPECT_EQ(answers, 0);
        return;
    }
    EXPECT_EQ(handlersRun, 1u);
    ASSERT_EQ(answers, 1);
    EXPECT_FALSE(answerError) << answerError.message();
    ASSERT_EQ(answerResults.size(), 1u);
    const auto endpoint = answerResults.begin()->endpoint();
    EXPECT_EQ(endpoint.address().to_string(), host);
    EXPECT_EQ(endpoint.port(), 8081);
}

INSTANTIATE_TEST_SUITE_P(Owners, LateAnswer,
                         testing::Values(LateAnswerCase{"StillWanted", false}, LateAnswerCase{"Abandoned", true}),
                         test_support::CaseName());

}  // namespace
