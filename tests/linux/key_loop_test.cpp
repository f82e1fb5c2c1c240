// The key loop both programs run, driven by a script of keys through each
// program's own rules: what it sends, draws and ends on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <curses.h>

#include "linux/key_action.h"
#include "linux/key_loop.h"
#include "linux/shared_state.h"
#include "tests/linux/fake_client_test.h"

namespace {

// Function pointers carry no state: the script and the counts live here.
std::vector<KeyPress> script;
std::size_t nextKey = 0;
int redraws = 0;
int inputLineDraws = 0;

// After the script, Esc: a loop that fails to end on it would read past the
// end and be stopped here instead of spinning.
KeyPress scriptedKey() {
    if (nextKey < script.size()) return script[nextKey++];
    ++nextKey;
    running = false;
    return {keyCode::escape};
}

void countRedraw() { ++redraws; }
void countInputLineDraw() { ++inputLineDraws; }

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
        redraws = 0;
        inputLineDraws = 0;
    }

    void run(std::vector<KeyPress> keys, KeyAction (*rules)(const KeyPress&, std::wstring&) = applyKey) {
        script = std::move(keys);
        runKeyLoop({scriptedKey, rules, countRedraw, countInputLineDraw}, line);
    }

    std::wstring line;
};

TEST_F(KeyLoop, SendsAConfirmedLineOnceAndEndsOnEsc) {
    run({{'h'}, {'x'}, {keyCode::del}, {keyCode::none}, {'i'}, {keyCode::lineFeed}, {keyCode::lineFeed},
         {keyCode::escape}, {'z'}});
    EXPECT_EQ(fake->broadcasts, (std::vector<std::vector<unsigned char>>{{'h', 'i'}}));
    EXPECT_EQ(history, (std::vector<std::wstring>{L"hi"}));
    EXPECT_EQ(historyIsOwn, (std::vector<bool>{true}));
    EXPECT_TRUE(line.empty());
    EXPECT_FALSE(running);
    EXPECT_EQ(nextKey, 8u) << "no key read after Esc";
    EXPECT_EQ(inputLineDraws, 5) << "three edits, an erase and the send; not the empty Enter or the idle pass";
    // Once at the start, once after addMessage set needRedraw for the sent line.
    EXPECT_EQ(redraws, 2);
}

TEST_F(KeyLoop, EscKeepsTheUnsentLine) {
    run({{'a'}, {keyCode::escape}});
    EXPECT_TRUE(fake->broadcasts.empty());
    EXPECT_EQ(line, L"a");
    EXPECT_FALSE(running);
}

TEST_F(KeyLoop, ResizeRedrawsOnTheNextPass) {
    needRedraw = false;
    run({{KEY_RESIZE, true}, {keyCode::none}, {keyCode::escape}});
    EXPECT_EQ(redraws, 1);
    EXPECT_EQ(inputLineDraws, 0);
}

TEST_F(KeyLoop, CarriageReturnSendsUnderRulesThatMakeItEnter) {
    run({{'o'}, {'k'}, {keyCode::carriageReturn}, {keyCode::escape}}, windowsLikeRules);
    EXPECT_EQ(fake->broadcasts, (std::vector<std::vector<unsigned char>>{{'o', 'k'}}));
}

}  // namespace
