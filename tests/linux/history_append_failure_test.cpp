// A line whose append runs out of memory leaves the history as it was: the
// lines and their flags in step, the counts untouched. A binary of its own,
// since it replaces the global operator new: every allocation of the test
// thread is counted, and the chosen one fails. Disarmed, it is malloc alone.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include "linux/shared_state.h"
#include "tests/support/case_name.h"

namespace {

// Allocations of this thread still to succeed before one fails; negative:
// none fails.
thread_local long allocationsBeforeFailure = -1;

void* allocate(std::size_t size) {
    if (allocationsBeforeFailure >= 0 && allocationsBeforeFailure-- == 0) throw std::bad_alloc();
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}

// Fails the allocation after `succeeding` more, until disarmed.
void failAllocationAfter(long succeeding) { allocationsBeforeFailure = succeeding; }

void disarm() { allocationsBeforeFailure = -1; }

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }

namespace {

// 64 flags fill a vector<bool> word exactly, so it can be made full.
constexpr std::size_t linesBefore = 64;

struct AppendCase {
    const char* name;
    bool linesFull;  // no room for one more line without an allocation
    bool flagsFull;  // likewise for one more flag
    HistoryBounds bounds;
};

void PrintTo(const AppendCase& c, std::ostream* out) { *out << c.name; }

class HistoryAppendFailure : public testing::TestWithParam<AppendCase> {
protected:
    void SetUp() override {
        const AppendCase& c = GetParam();
        clearHistory();
        for (std::size_t i = 0; i < linesBefore; ++i)
            addMessage(std::wstring(40, static_cast<wchar_t>(L'a' + i % 26)), i % 2 == 0, c.bounds);
        history.shrink_to_fit();
        historyIsOwn.shrink_to_fit();
        if (!c.linesFull) history.reserve(history.size() + 8);
        if (!c.flagsFull) historyIsOwn.reserve(historyIsOwn.size() + 8);
        ASSERT_EQ(history.size() == history.capacity(), c.linesFull);
        ASSERT_EQ(historyIsOwn.size() == historyIsOwn.capacity(), c.flagsFull);
    }
    void TearDown() override {
        disarm();
        clearHistory();
    }
};

// Fails each allocation of the append in turn, from the first, until one
// append needs no more than succeed: every failed one must change nothing.
TEST_P(HistoryAppendFailure, FailedAppendChangesNothing) {
    const AppendCase& c = GetParam();
    const std::vector<std::wstring> lines = history;
    const std::vector<bool> flags = historyIsOwn;
    const std::size_t units = historyUnits;
    const std::uint64_t dropped = historyLinesDropped;
    const std::wstring newest(100, L'n');

    long failed = 0;
    for (;; ++failed) {
        std::wstring text = newest;  // made before arming: only the append's own allocations count
        needRedraw = false;
        failAllocationAfter(failed);
        try {
            addMessage(std::move(text), true, c.bounds);
            disarm();
            break;
        } catch (const std::bad_alloc&) {
            disarm();
        }
        SCOPED_TRACE("allocation " + std::to_string(failed) + " of the append failed");
        ASSERT_EQ(history.size(), lines.size());
        ASSERT_EQ(historyIsOwn.size(), flags.size());
        ASSERT_EQ(history, lines);
        ASSERT_EQ(historyIsOwn, flags);
        ASSERT_EQ(historyUnits, units);
        ASSERT_EQ(historyLinesDropped, dropped);
        ASSERT_FALSE(needRedraw);
    }
    // A full vector must grow, so a case with one has seen a failure.
    EXPECT_EQ(failed > 0, c.linesFull || c.flagsFull);

    // Then the append that succeeded, as if nothing had failed before it:
    // the newest line last, after the newest of the lines before it.
    ASSERT_EQ(historyIsOwn.size(), history.size());
    ASSERT_FALSE(history.empty());
    EXPECT_EQ(history.back(), newest);
    EXPECT_TRUE(historyIsOwn.back());
    const std::size_t kept = history.size() - 1;
    ASSERT_LE(kept, lines.size());
    const std::size_t firstKept = lines.size() - kept;
    EXPECT_EQ(std::vector<std::wstring>(history.begin(), history.end() - 1),
              std::vector<std::wstring>(lines.begin() + static_cast<std::ptrdiff_t>(firstKept), lines.end()));
    EXPECT_EQ(std::vector<bool>(historyIsOwn.begin(), historyIsOwn.end() - 1),
              std::vector<bool>(flags.begin() + static_cast<std::ptrdiff_t>(firstKept), flags.end()));
    std::size_t keptUnits = 0;
    for (const std::wstring& line : history) keptUnits += line.size();
    EXPECT_EQ(historyUnits, keptUnits);
    EXPECT_EQ(historyLinesDropped, dropped + firstKept);
    EXPECT_TRUE(needRedraw);
}

constexpr HistoryBounds roomy{1000, 1'000'000};
// The append takes the history past its line bound, so it trims as well.
constexpr HistoryBounds atTheBound{linesBefore, 1'000'000};

INSTANTIATE_TEST_SUITE_P(
    Cases, HistoryAppendFailure,
    testing::Values(AppendCase{"only_the_flags_must_grow", false, true, roomy},
                    AppendCase{"only_the_lines_must_grow", true, false, roomy},
                    AppendCase{"both_must_grow", true, true, roomy},
                    AppendCase{"neither_must_grow", false, false, roomy},
                    AppendCase{"both_must_grow_and_the_append_trims", true, true, atTheBound}),
    test_support::CaseName());

}  // namespace
