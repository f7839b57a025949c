// The requests waiting for the receive thread: order kept, different ones
// never lost, a repeat right after itself merged, the oldest giving way when
// the user is far ahead.
#include "core/reception/ReceiveRequests.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using R = ReceiveRequest;

struct Case {
    const char* label;
    std::vector<R> posted;
    std::vector<R> taken;
};

class ReceiveRequestsOrder : public ::testing::TestWithParam<Case> {};

TEST_P(ReceiveRequestsOrder, TakesWhatWasPostedInOrder) {
    ReceiveRequests requests;
    for (R r : GetParam().posted)
        requests.post(r);
    std::vector<R> taken;
    R r;
    while (requests.take(r))
        taken.push_back(r);
    EXPECT_EQ(taken, GetParam().taken);
}

constexpr R kClose = R::Close, kQuiet = R::ReopenQuiet, kLoud = R::ReopenWithMessages;

INSTANTIATE_TEST_SUITE_P(
    Cases, ReceiveRequestsOrder,
    ::testing::Values(
        Case{"Nothing", {}, {}}, Case{"One", {kClose}, {kClose}},
        Case{"ReopenThenClose", {kLoud, kClose}, {kLoud, kClose}},
        Case{"CloseThenReopen", {kClose, kQuiet}, {kClose, kQuiet}},
        Case{"TwoDifferentReopens", {kQuiet, kLoud}, {kQuiet, kLoud}},
        Case{"RepeatRightAfterItselfIsOne", {kQuiet, kQuiet, kQuiet}, {kQuiet}},
        Case{"RepeatAfterAnotherIsKept", {kQuiet, kClose, kQuiet}, {kQuiet, kClose, kQuiet}},
        // Ten alternating requests, eight places: the first two give way.
        Case{"FullGivesUpTheOldest",
             {kClose, kQuiet, kLoud, kClose, kQuiet, kLoud, kClose, kQuiet, kLoud, kClose},
             {kLoud, kClose, kQuiet, kLoud, kClose, kQuiet, kLoud, kClose}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(ReceiveRequests, TakenAndClearedRequestsAreGone) {
    ReceiveRequests requests;
    requests.post(kClose);
    R r;
    ASSERT_TRUE(requests.take(r));
    EXPECT_EQ(r, kClose);
    // After a take, the same request again is a new one.
    requests.post(kClose);
    ASSERT_TRUE(requests.take(r));
    EXPECT_EQ(r, kClose);
    requests.post(kQuiet);
    requests.clear();
    EXPECT_FALSE(requests.take(r));
}

} // namespace
