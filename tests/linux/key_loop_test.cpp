// The key loop both programs run, driven by a script of keys through each
// program's own rules: what it sends and draws, pass by pass, and where it
// ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <curses.h>

#include "linux/key_action.h"
#include "linux/key_loop.h"
#include "linux/shared_state.h"
#include "tests/linux/fake_client_test.h"

namespace {

// Function pointers carry no state: the script and the log live here. In a
// script, keyCode::none is where the keys waiting run out and a pass ends.
std::vector<KeyPress> script;
std::size_t nextKey = 0;
// What the loop did, in order: "redraw", "row:" and the line when the input
// row was drawn, "wait" when a read was allowed to wait (the first of a pass).
std::vector<std::string> events;
std::wstring* drawnLine = nullptr;
// Lines arriving from the network while the loop reads keys, by key index.
std::vector<std::size_t> messagesAt;

std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// After the script, Esc: a loop that fails to end on it would read past the
// end and be stopped here instead of spinning.
KeyPress scriptedKey(KeyWait wait) {
    if (wait == KeyWait::brief) events.push_back("wait");
    for (std::size_t at : messagesAt) {
        if (at == nextKey) addMessage(L"received", false);
    }
    if (nextKey < script.size()) return script[nextKey++];
    ++nextKey;
    running = false;
    return {keyCode::escape};
}

void logRedraw() { events.push_back("redraw"); }
void logInputRow() { events.push_back("row:" + narrow(*drawnLine)); }

// What the Linux rules cannot show: Enter as 13.
KeyAction windowsLikeRules(const KeyPress& key, std::wstring& line) {
    return key.code == keyCode::carriageReturn ? confirmLine(line) : applyKey(key, line);
}

class KeyLoop : public FakeClientTest {
protected:
    void SetUp() override {
        FakeClientTest::SetUp();
        needRedraw = true;  // as the start-up leaves it
        nextKey = 0;
        events.clear();
        messagesAt.clear();
        drawnLine = &line;
    }

    void run(std::vector<KeyPress> keys, KeyAction (*rules)(const KeyPress&, std::wstring&) = applyKey) {
        script = std::move(keys);
        runKeyLoop({scriptedKey, rules, logRedraw, logInputRow}, line);
    }

    using Events = std::vector<std::string>;
    using Broadcasts = std::vector<std::vector<unsigned char>>;
    std::wstring line;
};

TEST_F(KeyLoop, AppliesEveryWaitingKeyThenDrawsTheRowOnce) {
    run({{'h'}, {'x'}, {keyCode::del}, {'i'}, {keyCode::none}, {keyCode::none}, {'!'}, {keyCode::none},
         {keyCode::escape}});
    EXPECT_EQ(events, (Events{"redraw", "wait", "row:hi", "wait", "wait", "row:hi!", "wait"}))
        << "one row per pass that changed the line; none for the idle pass";
    EXPECT_EQ(line, L"hi!");
}

TEST_F(KeyLoop, QuitInTheMiddleOfABulkEndsAtOnce) {
    run({{'a'}, {'b'}, {keyCode::escape}, {'c'}, {keyCode::lineFeed}, {keyCode::none}});
    EXPECT_EQ(nextKey, 3u) << "no key read after Esc";
    EXPECT_EQ(events, (Events{"redraw", "wait"})) << "nothing drawn after Esc";
    EXPECT_EQ(line, L"ab") << "the unsent line is kept, neither sent nor shown";
    EXPECT_TRUE(fake->broadcasts.empty());
    EXPECT_TRUE(history.empty());
    EXPECT_FALSE(running);
}

TEST_F(KeyLoop, SendsInTheMiddleOfABulkAndShowsTheLineAtTheNextPass) {
    run({{'h'}, {'i'}, {keyCode::lineFeed}, {keyCode::lineFeed}, {'n'}, {'o'}, {keyCode::lineFeed}, {'x'},
         {keyCode::none}, {keyCode::escape}});
    EXPECT_EQ(fake->broadcasts, (Broadcasts{{'h', 'i'}, {'n', 'o'}})) << "the empty Enter sends nothing";
    EXPECT_EQ(history, (std::vector<std::wstring>{L"hi", L"no"}));
    EXPECT_EQ(historyIsOwn, (std::vector<bool>{true, true}));
    EXPECT_EQ(events, (Events{"redraw", "wait", "row:x", "redraw", "wait"}))
        << "one row for the whole bulk, one redraw for both sent lines";
    EXPECT_EQ(line, L"x");
}

TEST_F(KeyLoop, AtMostOneRedrawPerPassForLinesArrivingDuringIt) {
    messagesAt = {1, 2, 3};
    run({{'a'}, {'b'}, {'c'}, {keyCode::none}, {keyCode::none}, {keyCode::escape}});
    EXPECT_EQ(events, (Events{"redraw", "wait", "row:abc", "redraw", "wait", "wait"}));
    EXPECT_EQ(history.size(), 3u);
}

TEST_F(KeyLoop, UnknownKeysChangeNothingAmongRealOnes) {
    run({{'a'}, {keyCode::unknown}, {'b'}, {keyCode::unknown}, {keyCode::none}, {keyCode::unknown},
         {keyCode::none}, {keyCode::escape}});
    EXPECT_EQ(events, (Events{"redraw", "wait", "row:ab", "wait", "wait"}));
    EXPECT_FALSE(running);
    EXPECT_EQ(nextKey, 8u);
}

TEST_F(KeyLoop, ResizeRedrawsOnTheNextPass) {
    needRedraw = false;
    run({{KEY_RESIZE, true}, {keyCode::none}, {keyCode::escape}});
    EXPECT_EQ(events, (Events{"wait", "redraw", "wait"}));
}

TEST_F(KeyLoop, CarriageReturnSendsUnderRulesThatMakeItEnter) {
    run({{'o'}, {'k'}, {keyCode::carriageReturn}, {keyCode::escape}}, windowsLikeRules);
    EXPECT_EQ(fake->broadcasts, (Broadcasts{{'o', 'k'}}));
}

}  // namespace
