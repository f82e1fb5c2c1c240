// The history keeps the newest lines within its bounds, flags in step.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "linux/shared_state.h"
#include "tests/linux/fake_client_test.h"
#include "tests/support/case_name.h"

namespace {

// Line i of a case is `sizes[i]` copies of a letter that names it.
std::wstring lineNumbered(std::size_t i, std::size_t size) {
    return std::wstring(size, static_cast<wchar_t>(L'a' + i % 26));
}

struct BoundCase {
    const char* name;
    HistoryBounds bounds;
    std::vector<std::size_t> sizes;  // the lines added, oldest first
    std::size_t firstKept;           // the oldest line that stays; the rest after it stay too
};

class HistoryBound : public FakeClientTest, public testing::WithParamInterface<BoundCase> {};

TEST_P(HistoryBound, KeepsTheNewestLinesWithinBothBounds) {
    const BoundCase& c = GetParam();
    const std::uint64_t droppedBefore = historyLinesDropped;
    for (std::size_t i = 0; i < c.sizes.size(); ++i) addMessage(lineNumbered(i, c.sizes[i]), i % 3 == 0, c.bounds);

    std::vector<std::wstring> expected;
    std::vector<bool> expectedOwn;
    std::size_t units = 0;
    for (std::size_t i = c.firstKept; i < c.sizes.size(); ++i) {
        expected.push_back(lineNumbered(i, c.sizes[i]));
        expectedOwn.push_back(i % 3 == 0);
        units += c.sizes[i];
    }
    EXPECT_EQ(history, expected);
    EXPECT_EQ(historyIsOwn, expectedOwn);
    EXPECT_EQ(historyUnits, units);
    EXPECT_EQ(historyLinesDropped - droppedBefore, c.firstKept);
}

// Past a bound the oldest lines go until a tenth of it is free.
INSTANTIATE_TEST_SUITE_P(
    Cases, HistoryBound,
    testing::Values(BoundCase{"lines_at_the_bound", {10, 1000}, std::vector<std::size_t>(10, 1), 0},
                    BoundCase{"lines_one_past_the_bound", {10, 1000}, std::vector<std::size_t>(11, 1), 2},
                    BoundCase{"lines_past_the_bound_twice", {10, 1000}, std::vector<std::size_t>(21, 1), 12},
                    BoundCase{"units_at_the_bound", {100, 20}, {5, 5, 5, 5}, 0},
                    BoundCase{"units_past_the_bound", {100, 20}, {5, 5, 5, 5, 5}, 2},
                    // One unit over is over; the trim stops on nine tenths exactly.
                    BoundCase{"units_one_past_the_bound", {100, 100}, {11, 30, 30, 30}, 1},
                    BoundCase{"units_one_past_trims_to_below_nine_tenths", {100, 100}, {10, 30, 30, 31}, 2},
                    BoundCase{"both_bounds_the_tighter_wins", {10, 20}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 15}, 7},
                    BoundCase{"newest_line_alone_past_the_units_bound", {100, 20}, {3, 3, 50}, 2},
                    BoundCase{"line_after_an_oversized_one_drops_it", {100, 20}, {3, 50, 4}, 2},
                    BoundCase{"one_line_bound_keeps_the_newest", {1, 1000}, {1, 2, 3}, 2}),
    test_support::CaseName());

using HistoryBoundsOfTheProgram = FakeClientTest;

TEST_F(HistoryBoundsOfTheProgram, TenThousandNewestLinesInOrder) {
    const std::size_t bound = historyBounds.lines;
    const std::uint64_t droppedBefore = historyLinesDropped;
    for (std::size_t i = 0; i < bound; ++i) addMessage(std::to_wstring(i), i % 2 == 0);
    ASSERT_EQ(history.size(), bound);
    addMessage(std::to_wstring(bound), bound % 2 == 0);
    ASSERT_EQ(history.size(), bound - bound / 10);
    ASSERT_EQ(historyIsOwn.size(), history.size());
    const std::size_t first = bound / 10 + 1;
    for (std::size_t i = 0; i < history.size(); ++i) {
        ASSERT_EQ(history[i], std::to_wstring(first + i)) << "line " << i;
        ASSERT_EQ(historyIsOwn[i], (first + i) % 2 == 0) << "line " << i;
    }
    EXPECT_EQ(historyLinesDropped - droppedBefore, first);
}

TEST_F(HistoryBoundsOfTheProgram, AnEmptiedHistoryCountsAfresh) {
    addMessage(std::wstring(100, L'x'), false, {10, 150});
    const std::uint64_t droppedBefore = historyLinesDropped;
    clearHistory();
    addMessage(std::wstring(100, L'y'), false, {10, 150});
    EXPECT_EQ(history, std::vector<std::wstring>{std::wstring(100, L'y')});
    EXPECT_EQ(historyUnits, 100u);
    // The emptied line's number is not given again.
    EXPECT_EQ(historyLinesDropped - droppedBefore, 1u);
}

}  // namespace
