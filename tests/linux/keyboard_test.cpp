// The Linux keyboard on a script of what the library reads: keys typed ahead
// of the first read, runs of ESC however long, resizes and mouse reports
// among sequences, and the UTF-8 rules of a key.
#include <gtest/gtest.h>

#include <clocale>
#include <deque>
#include <string>
#include <vector>

#include <curses.h>
#include <pthread.h>

#include "linux/keyboard.h"
#include "tests/support/case_name.h"

namespace {

constexpr int esc = 0x1B;
constexpr int gap = -1;  // in a script: nothing waiting at that read

struct Key {
    int code;
    bool keypad = false;
    bool operator==(const Key&) const = default;
};

void PrintTo(const Key& key, std::ostream* out) { *out << (key.keypad ? "keypad " : "") << key.code; }

const Key escapeKey{keyCode::escape};
const Key unknownKey{keyCode::unknown};
const Key resize{KEY_RESIZE, true};

// The library's reads, from a script; the script's end is nothing waiting
// for ever. It notes how far it has been read and how each read waited.
struct Script {
    std::deque<int> values;
    std::size_t reads = 0;
    std::vector<KeyWait> waits{};
    int operator()(KeyWait wait) {
        waits.push_back(wait);
        if (values.empty()) return -1;
        ++reads;
        const int value = values.front();
        values.pop_front();
        return value;
    }
};

struct UtfLocale {
    std::string saved = std::setlocale(LC_CTYPE, nullptr);
    UtfLocale() { std::setlocale(LC_CTYPE, "C.UTF-8"); }
    ~UtfLocale() { std::setlocale(LC_CTYPE, saved.c_str()); }
};

// Every key up to Esc or the end of the script; a key loop reads without
// waiting after the first key of a pass, as here.
std::vector<Key> keysOf(Script& script, MouseReport mouse = MouseReport::x10) {
    Keyboard keyboard([&script](KeyWait wait) { return script(wait); }, mouse);
    std::vector<Key> keys;
    for (;;) {
        const KeyPress key = keyboard.read(KeyWait::none);
        if (key.code == keyCode::none) {
            if (script.values.empty()) return keys;
            continue;
        }
        keys.push_back({key.code, key.keypad});
        if (key.code == keyCode::escape) return keys;
    }
}

std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<int> escapes(int count) { return std::vector<int>(static_cast<std::size_t>(count), esc); }

struct KeyboardCase {
    const char* name;
    std::vector<int> script;  // a first gap: nothing was typed ahead
    std::vector<Key> keys;
    MouseReport mouse = MouseReport::x10;
};

const std::vector<KeyboardCase> keyboardCases = {
    // Esc however often it is pressed: a run with nothing after it is Esc.
    {"one_esc_quits", std::vector<int>{gap, 'h', 'i'} + escapes(1), {{'h'}, {'i'}, escapeKey}},
    {"two_esc_quit", std::vector<int>{gap, 'h', 'i'} + escapes(2), {{'h'}, {'i'}, escapeKey}},
    {"three_esc_after_hello_quit", std::vector<int>{gap, 'h', 'e', 'l', 'l', 'o'} + escapes(3),
     {{'h'}, {'e'}, {'l'}, {'l'}, {'o'}, escapeKey}},
    {"a_run_of_esc_before_a_pause_quits", std::vector<int>{gap} + escapes(3) + std::vector<int>{gap, 'x'},
     {escapeKey}},
    {"a_run_then_a_sequence_is_one_key", std::vector<int>{gap, 'a'} + escapes(3) + std::vector<int>{'[', 'A', 'b'},
     {{'a'}, unknownKey, {'b'}}},
    // A resize is no part of a key: it comes right after the key it fell in.
    {"esc_then_a_resize_quits", {gap, esc, KEY_RESIZE}, {escapeKey}},
    {"resize_before_esc_redraws_then_quits", {gap, KEY_RESIZE, esc}, {resize, escapeKey}},
    {"resize_inside_a_csi", {gap, esc, '[', '1', KEY_RESIZE, ';', '5', 'A', 'x'}, {unknownKey, resize, {'x'}}},
    {"resize_between_esc_and_its_letter", {gap, esc, KEY_RESIZE, 'b', 'x'}, {unknownKey, resize, {'x'}}},
    {"resize_inside_a_run_of_esc", {gap, esc, esc, KEY_RESIZE, esc}, {escapeKey}},
    {"resize_inside_a_character", {gap, 0xC3, KEY_RESIZE, 0xA9, 'x'}, {{0xE9}, resize, {'x'}}},
    {"resizes_inside_a_string_make_one", {gap, esc, ']', '1', KEY_RESIZE, '1', KEY_RESIZE, 0x07, 'x'},
     {unknownKey, resize, {'x'}}},
    // Mouse reports, however much of them the library took as KEY_MOUSE.
    {"x10_report_after_key_mouse", {gap, 'a', KEY_MOUSE, ' ', KEY_BACKSPACE, '!', 'b'}, {{'a'}, unknownKey, {'b'}}},
    {"sgr_report_after_key_mouse", {gap, 'a', KEY_MOUSE, '0', ';', '1', '2', ';', '5', 'm', 'b'},
     {{'a'}, unknownKey, {'b'}}, MouseReport::sgr},
    {"x10_report_the_library_left_alone", {gap, esc, '[', 'M', ' ', '!', '!', 'b'}, {unknownKey, {'b'}},
     MouseReport::sgr},
    {"sgr_report_the_library_left_alone", {gap, esc, '[', '<', '0', ';', '1', ';', '1', 'M', 'b'}, {unknownKey, {'b'}}},
    {"esc_before_a_mouse_report", {gap, esc, KEY_MOUSE, ' ', '!', '!', 'b'}, {unknownKey, unknownKey, {'b'}}},
    {"keypad_code_after_esc_is_alt_with_it", {gap, esc, KEY_BACKSPACE, 'b'}, {unknownKey, {'b'}}},
    // Keys typed ahead of the first read: an ESC among them is Esc.
    {"typed_ahead_esc_quits_whatever_follows", {'a', 'b', esc, 'c', '\n'}, {{'a'}, {'b'}, escapeKey}},
    {"typed_ahead_enter_before_esc", {'h', 'i', '\n', 'a', esc, '[', 'A'}, {{'h'}, {'i'}, {'\n'}, {'a'}, escapeKey}},
    {"typed_ahead_character_cut_by_esc", {'a', 0xC3, esc, 0xA9}, {{'a'}, {0xC3}, escapeKey}},
    {"typed_ahead_resize_and_keypad_code", {KEY_RESIZE, 'a', KEY_LEFT, esc, 'b'},
     {resize, {'a'}, {KEY_LEFT, true}, escapeKey}},
    {"esc_after_the_first_read_starts_a_sequence", {'a', gap, esc, 'b', 'c'}, {{'a'}, unknownKey, {'c'}}},
    // A key's UTF-8 sequence, by the rules of every other key.
    {"two_byte_character", {gap, 0xC3, 0xA9}, {{0xE9}}},
    {"four_byte_character", {gap, 0xF0, 0x9F, 0x98, 0x80}, {{0x1F600}}},
    {"lone_lead_byte", {gap, 0xC3, gap, 'x'}, {{0xC3}, {'x'}}},
    {"lead_byte_then_a_letter_loses_the_letter", {gap, 0xC3, 'a', 'x'}, {{0xC3}, {'x'}}},
    {"lone_continuation_byte", {gap, 0xA9}, {{0xA9}}},
    {"keypad_code_with_lead_byte_bits", {gap, 0x1C3, gap, 'x'}, {{0x1C3, true}, {'x'}}},
    {"keypad_code", {gap, KEY_F(1)}, {{KEY_F(1), true}}},
};

class KeyboardReads : public testing::TestWithParam<KeyboardCase> {};

TEST_P(KeyboardReads, KeysOfTheScript) {
    const KeyboardCase& c = GetParam();
    UtfLocale locale;
    Script script{{c.script.begin(), c.script.end()}};
    EXPECT_EQ(keysOf(script, c.mouse), c.keys);
}

INSTANTIATE_TEST_SUITE_P(Cases, KeyboardReads, testing::ValuesIn(keyboardCases), test_support::CaseName());

TEST(Keyboard, TypedAheadEscReadsNothingAfterIt) {
    Script script{{'a', esc, 'b', 'c'}};
    EXPECT_EQ(keysOf(script), (std::vector<Key>{{'a'}, escapeKey}));
    EXPECT_EQ(script.values, (std::deque<int>{'b', 'c'})) << "what follows the Esc stays in the terminal";
}

TEST(Keyboard, SequencesAreReadWithoutWaitingCharactersWaitBriefly) {
    UtfLocale locale;
    Script script{{gap, gap, esc, '[', 'A', 0xC3, 0xA9}};
    Keyboard keyboard([&script](KeyWait wait) { return script(wait); }, MouseReport::none);
    EXPECT_EQ(keyboard.read(KeyWait::brief).code, keyCode::none) << "nothing typed ahead, nothing typed";
    script.waits.clear();
    EXPECT_EQ(keyboard.read(KeyWait::brief).code, keyCode::unknown);
    EXPECT_EQ(script.waits, (std::vector<KeyWait>{KeyWait::brief, KeyWait::none, KeyWait::none}));
    script.waits.clear();
    EXPECT_EQ(keyboard.read(KeyWait::none).code, 0xE9);
    EXPECT_EQ(script.waits, (std::vector<KeyWait>{KeyWait::none, KeyWait::brief}));
}

// 200,000 ESC, then a cursor key and a letter, read on a thread whose stack
// is 1 MiB: a reader that took stack per ESC would run off its end.
constexpr std::size_t smallStack = 1 << 20;
constexpr int longRun = 200'000;

void* readLongRun(void* result) {
    Script script{{gap}};
    script.values.insert(script.values.end(), longRun, esc);
    script.values.insert(script.values.end(), {'[', 'A', 'x'});
    *static_cast<std::vector<Key>*>(result) = keysOf(script);
    return nullptr;
}

TEST(Keyboard, LongRunOfEscOnASmallStack) {
    std::vector<Key> keys;
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, smallStack), 0);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attributes, readLongRun, &keys), 0);
    pthread_attr_destroy(&attributes);
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
    EXPECT_EQ(keys, (std::vector<Key>{unknownKey, {'x'}}));
}

}  // namespace
