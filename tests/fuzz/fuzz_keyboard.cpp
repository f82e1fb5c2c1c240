// The Linux keyboard and its key rules together, on any values the library
// can hand over: bytes, keypad codes, pauses in the input, runs of ESC of
// any length and the reports a terminal sends.
//
// The input, after a first byte that picks the mouse report the terminal's
// description names (x10, sgr or none), is read token by token:
//   0x00-0xFA  that byte
//   0xFB       a pause: nothing is waiting at that read
//   0xFC k     a keypad code, from keypadCodes
//   0xFD s l   a run of (l + 1) << (s % 11) ESC, up to 262,144
//   0xFE k ..  a whole terminal report or Alt key of kind k, or a character
//              (UTF-8), each with a resize inside it when asked; the bytes
//              after k say what it holds
//   0xFF k     the byte 0xFB + k % 5
// Whatever the values, the keys end with the values (every read takes
// something) and the line holds only what the rules put there. An ESC typed
// ahead of the first read ends it, after the same keys as the values before
// it alone. Where every token is one the expectation below can follow (text,
// Enter, Backspace, resizes, reports, Alt keys, runs of ESC ended by a pause),
// the line, the lines sent and the redraws are those the text alone makes.
#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <curses.h>
#include <pthread.h>

#include "linux/keyboard.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr int esc = 0x1B;
constexpr int bel = 0x07;
constexpr int pause = -1;
constexpr std::size_t never = std::numeric_limits<std::size_t>::max();

constexpr int keypadCodes[] = {
    KEY_RESIZE, KEY_MOUSE, KEY_BACKSPACE, KEY_ENTER, KEY_UP, KEY_F(1), KEY_MIN, KEY_MAX,
    0x1C3, 0x1E2, 0x1F0,  // low eight bits of a UTF-8 lead byte: a sequence is read after them
};

bool startsSequence(int b) { return b != 0 && std::strchr("[O]P_^X", b) != nullptr; }

bool leadBits(int code) { return code >= 0x1C0 && code <= 0x1F7 && (code & 0xFF) >= 0xC0; }

// What the line and the screen come to: the outcome of a run.
struct Outcome {
    std::vector<std::wstring> sent;
    std::wstring line;
    int redraws = 0;
    bool quit = false;
    bool operator==(const Outcome&) const = default;
};

// The key loop's work on the keys, without a screen or a client.
Outcome runKeys(const std::vector<int>& script, MouseReport mouse) {
    std::size_t position = 0;
    Keyboard keyboard(
        [&](KeyWait) { return position < script.size() ? script[position++] : -1; }, mouse);
    Outcome out;
    for (std::size_t reads = 0;; ++reads) {
        FUZZ_CHECK(reads <= script.size() + 1, "a read took nothing");
        const KeyPress key = keyboard.read(KeyWait::none);
        switch (applyKey(key, out.line)) {
            case KeyAction::idle:
                if (position >= script.size()) return out;
                break;
            case KeyAction::send:
                out.sent.push_back(out.line);
                out.line.clear();
                break;
            case KeyAction::redraw: ++out.redraws; break;
            case KeyAction::quit: out.quit = true; return out;
            case KeyAction::none:
            case KeyAction::edited: break;
        }
    }
}

// Printable ASCII, a byte above DEL or what the locale's mbrtowc makes of
// four bytes at most (glibc's takes lead bytes up to 0xF7, so up to 0x1FFFFF).
// On a thread with the stack of a program run under `ulimit -s 1024`: a
// reader that takes stack for each ESC of a run runs off its end.
constexpr std::size_t smallStack = 1 << 20;

struct KeysRun {
    const std::vector<int>& script;
    MouseReport mouse;
    Outcome out;
};

Outcome runKeysOnASmallStack(const std::vector<int>& script, MouseReport mouse) {
    KeysRun run{script, mouse, {}};
    pthread_attr_t attributes;
    FUZZ_CHECK(pthread_attr_init(&attributes) == 0);
    FUZZ_CHECK(pthread_attr_setstacksize(&attributes, smallStack) == 0);
    pthread_t thread;
    FUZZ_CHECK(pthread_create(&thread, &attributes, [](void* arg) -> void* {
        auto* run = static_cast<KeysRun*>(arg);
        run->out = runKeys(run->script, run->mouse);
        return nullptr;
    }, &run) == 0);
    pthread_attr_destroy(&attributes);
    FUZZ_CHECK(pthread_join(thread, nullptr) == 0);
    return run.out;
}

bool heldByTheRules(const std::wstring& text) {
    return std::all_of(text.begin(), text.end(), [](wchar_t c) {
        return (c >= 0x20 && c <= 0x7E) || (c >= 0x80 && c <= 0x1FFFFF);
    });
}

struct Reader {
    const uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    bool more() const { return at < size; }
    uint8_t next() { return at < size ? data[at++] : 0; }
};

void appendUtf8(std::vector<int>& out, char32_t cp) {
    if (cp < 0x800) {
        out.insert(out.end(), {int(0xC0 | cp >> 6), int(0x80 | (cp & 0x3F))});
    } else if (cp < 0x10000) {
        out.insert(out.end(), {int(0xE0 | cp >> 12), int(0x80 | ((cp >> 6) & 0x3F)), int(0x80 | (cp & 0x3F))});
    } else {
        out.insert(out.end(), {int(0xF0 | cp >> 18), int(0x80 | ((cp >> 12) & 0x3F)), int(0x80 | ((cp >> 6) & 0x3F)),
                               int(0x80 | (cp & 0x3F))});
    }
}

// A character above 0x7F from three bytes: no surrogate, none past U+10FFFF.
char32_t characterOf(Reader& in) {
    const uint32_t v = uint32_t{in.next()} << 16 | uint32_t{in.next()} << 8 | in.next();
    char32_t cp = 0x80 + v % (0x110000 - 0x80);
    if (cp >= 0xD800 && cp <= 0xDFFF) cp -= 0x800;
    return cp;
}

void appendDigits(std::vector<int>& out, unsigned value) {
    for (char c : std::to_string(value)) out.push_back(c);
}

// What the text alone does, each step at the index of the value whose key
// it belongs to.
struct Step {
    enum Kind { character, enter, erase, resize } kind;
    std::size_t at;
    char32_t cp = 0;
};

class Script {
public:
    explicit Script(MouseReport mouse) : mouse(mouse) {}

    std::vector<int> values;

    void literal(int b) {
        const std::size_t at = values.size();
        values.push_back(b);
        if (b == esc) return startRun(at);
        if (pendingRun) {
            // Alt with that byte, or a sequence whose end the text cannot follow.
            if (b >= 0x80 || startsSequence(b)) return unfollowable(runStart);
            return endRun();
        }
        if (b == '\n') return step({Step::enter, at});
        if (b == 0x08 || b == 0x7F) return step({Step::erase, at});
        if (b >= 0x20 && b <= 0x7E) return step({Step::character, at, char32_t(b)});
        if (b >= 0x80) unfollowable(at);  // the other controls change nothing
    }

    void pauseHere() {
        values.push_back(pause);
        if (pendingRun) quitAt(runStart);
    }

    void keypad(int code) {
        const std::size_t at = values.size();
        values.push_back(code);
        if (code == KEY_RESIZE) {
            if (pendingRun) runResize = true;
            else step({Step::resize, at});
            return;
        }
        if (code == KEY_MOUSE) return unfollowable(pendingRun ? runStart : at);
        if (pendingRun) return endRun();  // Alt with the key
        if (leadBits(code)) return unfollowable(at);
        if (code == KEY_BACKSPACE) step({Step::erase, at});
        if (code == KEY_ENTER) step({Step::enter, at});
    }

    void escapeRun(std::size_t length) {
        startRun(values.size());
        values.insert(values.end(), length, esc);
    }

    // A token read as one key, or as the key a pending run starts. A resize
    // inside it comes right after it.
    void wholeKey(std::vector<int> key, std::size_t resizeAt, bool character, char32_t cp) {
        const std::size_t at = values.size();
        const bool resized = resizeAt > 0 && resizeAt < key.size();
        if (resized) key.insert(key.begin() + static_cast<std::ptrdiff_t>(resizeAt), KEY_RESIZE);
        values.insert(values.end(), key.begin(), key.end());
        if (pendingRun) {
            runResize = runResize || resized;
            return endRun();
        }
        if (character) step({Step::character, at, cp});
        if (resized) step({Step::resize, at});
    }

    // KEY_MOUSE and the rest of the report: a key of its own, after the one
    // a pending run makes of the ESCs.
    void mouseReport(std::vector<int> tail, std::size_t resizeAt) {
        if (pendingRun) endRun();
        const std::size_t at = values.size();
        tail.insert(tail.begin(), KEY_MOUSE);
        const bool resized = resizeAt > 0 && resizeAt < tail.size();
        if (resized) tail.insert(tail.begin() + static_cast<std::ptrdiff_t>(resizeAt), KEY_RESIZE);
        values.insert(values.end(), tail.begin(), tail.end());
        if (resized) step({Step::resize, at});
    }

    void finish() {
        if (pendingRun) quitAt(runStart);
    }

    // Where the keys end: at the first ESC typed ahead, or at a run of ESC
    // with nothing after it.
    std::size_t typedAheadEscape() const {
        for (std::size_t i = 0; i < values.size() && i < typeAheadLimit; ++i) {
            if (values[i] == pause) return never;
            if (values[i] == esc) return i;
        }
        return never;
    }

    // The outcome the text alone makes, when every token before the end
    // is one it can follow.
    bool expected(Outcome& out) const {
        const std::size_t end = std::min(typedAheadEscape(), quitStart);
        if (unfollowableFrom < end) return false;
        for (const Step& s : steps) {
            if (s.at >= end) continue;
            switch (s.kind) {
                case Step::character: out.line.push_back(static_cast<wchar_t>(s.cp)); break;
                case Step::enter:
                    if (!out.line.empty()) out.sent.push_back(out.line);
                    out.line.clear();
                    break;
                case Step::erase:
                    if (!out.line.empty()) out.line.pop_back();
                    break;
                case Step::resize: ++out.redraws; break;
            }
        }
        out.quit = end != never;
        return true;
    }

    MouseReport mouse;

private:
    void step(Step s) { steps.push_back(s); }
    // From there on the text cannot say what the keys are.
    void unfollowable(std::size_t at) {
        unfollowableFrom = std::min(unfollowableFrom, at);
        pendingRun = false;
    }
    void quitAt(std::size_t at) {
        quitStart = std::min(quitStart, at);
        pendingRun = false;
    }
    void startRun(std::size_t at) {
        if (pendingRun) return;  // the runs join
        pendingRun = true;
        runStart = at;
        runResize = false;
    }
    void endRun() {
        if (runResize) step({Step::resize, runStart});
        pendingRun = false;
    }

    std::vector<Step> steps;
    bool pendingRun = false;  // a run of ESC whose key the next value decides
    std::size_t runStart = 0;
    bool runResize = false;
    std::size_t quitStart = never;
    std::size_t unfollowableFrom = never;
};

void wholeToken(Reader& in, Script& script) {
    const uint8_t kind = in.next() % 10;
    const std::size_t resizeAt = in.next() % 8;  // 0: none
    const std::size_t extraEscapes = in.next() % 4;
    std::vector<int> key(extraEscapes, esc);
    auto final = [&] { return 0x40 + in.next() % 63; };
    switch (kind) {
        case 0: {  // CSI
            key.insert(key.end(), {esc, '['});
            const int parameters = in.next() % 20;
            for (int i = 0; i < parameters; ++i) key.push_back(0x20 + in.next() % 32);
            const int last = final();
            key.push_back(parameters == 0 && last == 'M' ? 'N' : last);  // ESC [ M alone is a mouse report
            break;
        }
        case 1: {  // SS3
            key.insert(key.end(), {esc, 'O'});
            const int parameters = in.next() % 8;
            for (int i = 0; i < parameters; ++i) key.push_back(0x30 + in.next() % 16);
            key.push_back(final());
            break;
        }
        case 2: {  // a string
            key.insert(key.end(), {esc, "]P_^X"[in.next() % 5]});
            const std::size_t length = std::size_t{in.next()} * 16 % 4000;
            for (std::size_t i = 0; i < length; ++i) {
                const int b = in.more() ? in.next() : 'x';
                key.push_back(b == esc || b == bel ? 'x' : b);
            }
            if (in.next() % 2) key.push_back(bel);
            else key.insert(key.end(), {esc, '\\'});
            break;
        }
        case 3:  // X10 mouse report
            key.insert(key.end(), {esc, '[', 'M', in.next(), in.next(), in.next()});
            break;
        case 4:  // SGR mouse report
        case 5:  // the same after the library's KEY_MOUSE, in the form the description names
            if (kind == 5 && script.mouse != MouseReport::none) {
                std::vector<int> tail;
                if (script.mouse == MouseReport::x10) {
                    // As terminals send them, from 0x20 up: no ESC the
                    // type-ahead would end at inside a report it began.
                    for (int i = 0; i < 3; ++i) tail.push_back(0x20 + in.next() % 224);
                } else {
                    for (int i = 0; i < 3; ++i) {
                        if (i > 0) tail.push_back(';');
                        appendDigits(tail, in.next() * 7u);
                    }
                    tail.push_back(in.next() % 2 ? 'M' : 'm');
                }
                if (!key.empty()) script.escapeRun(key.size());
                script.mouseReport(tail, resizeAt);
                return;
            }
            key.insert(key.end(), {esc, '[', '<'});
            for (int i = 0; i < 3; ++i) {
                if (i > 0) key.push_back(';');
                appendDigits(key, in.next() * 7u);
            }
            key.push_back(in.next() % 2 ? 'M' : 'm');
            break;
        case 6: {  // Alt with a printable key that starts no sequence
            int b = 0x20 + in.next() % 95;
            if (startsSequence(b)) b = 'a';
            key.insert(key.end(), {esc, b});
            break;
        }
        case 7:  // Alt with a character
            key.push_back(esc);
            appendUtf8(key, characterOf(in));
            break;
        case 8: {  // Alt with a keypad key
            int code = keypadCodes[in.next() % std::size(keypadCodes)];
            if (code == KEY_RESIZE || code == KEY_MOUSE) code = KEY_F(1);
            key.insert(key.end(), {esc, code});
            break;
        }
        default: {  // a character, as typed
            const char32_t cp = characterOf(in);
            appendUtf8(key, cp);
            if (extraEscapes > 0) script.escapeRun(extraEscapes);
            script.wholeKey(std::vector<int>(key.begin() + static_cast<std::ptrdiff_t>(extraEscapes), key.end()),
                            resizeAt, true, cp);
            return;
        }
    }
    script.wholeKey(key, resizeAt, false, 0);
}

Script scriptOf(const uint8_t* data, std::size_t size) {
    Reader in{data, size};
    static constexpr MouseReport forms[] = {MouseReport::x10, MouseReport::sgr, MouseReport::none};
    Script script(forms[in.next() % 3]);
    while (in.more()) {
        const uint8_t b = in.next();
        switch (b) {
            case 0xFB: script.pauseHere(); break;
            case 0xFC: script.keypad(keypadCodes[in.next() % std::size(keypadCodes)]); break;
            case 0xFD: {
                const unsigned shift = in.next() % 11;
                script.escapeRun((std::size_t{in.next()} + 1) << shift);
                break;
            }
            case 0xFE: wholeToken(in, script); break;
            case 0xFF: script.literal(0xFB + in.next() % 5); break;
            default: script.literal(b); break;
        }
    }
    script.finish();
    return script;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::setlocale(LC_CTYPE, "C.UTF-8");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Script script = scriptOf(data, size);
    const Outcome outcome = runKeysOnASmallStack(script.values, script.mouse);

    FUZZ_CHECK(heldByTheRules(outcome.line), "the line holds what no rule puts there");
    for (const std::wstring& line : outcome.sent) {
        FUZZ_CHECK(!line.empty(), "an empty line was sent");
        FUZZ_CHECK(heldByTheRules(line), "a line sent holds what no rule puts there");
    }

    const std::size_t typedAhead = script.typedAheadEscape();
    if (typedAhead != never) {
        FUZZ_CHECK(outcome.quit, "an ESC typed ahead did not end the keys");
        const std::vector<int> before(script.values.begin(), script.values.begin() + static_cast<std::ptrdiff_t>(typedAhead));
        Outcome alone = runKeysOnASmallStack(before, script.mouse);
        alone.quit = true;
        FUZZ_CHECK(outcome == alone, "the keys typed ahead of an ESC differ from the same keys alone");
    }

    Outcome expected;
    if (script.expected(expected)) {
        FUZZ_CHECK(outcome.line == expected.line, "the line is not the text typed");
        FUZZ_CHECK(outcome.sent == expected.sent, "the lines sent are not those typed");
        FUZZ_CHECK(outcome.redraws == expected.redraws, "a resize was lost or made up");
        FUZZ_CHECK(outcome.quit == expected.quit, "Esc was lost or made up");
    }
    return 0;
}
