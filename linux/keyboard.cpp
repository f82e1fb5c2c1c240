/*
 * Turns the library's values into keys. Each read takes one value, from held first and from the
 * source only when held is empty, then decodes it. Escape sequences and mouse reports finish
 * through waiting, which never waits. On the first read, everything already in the terminal is
 * held as type-ahead. A resize met inside a key is set aside and put back after it.
 */
#include "linux/keyboard.h"

#include <cwchar>
#include <utility>

#include <curses.h>

#include "linux/unicode.h"

Keyboard::Keyboard(KeySource source, MouseReport mouse)
    : source(std::move(source)),
      mouse(mouse),
      waiting{[this] { return takeWithinKey(KeyWait::none); }, [this](int value) { held.push_front(value); }} {}

KeyPress Keyboard::read(KeyWait wait) {
    if (!started) {
        started = true;
        takeTypedAhead();
    }
    if (held.empty() && escapeTypedAhead) return {keyCode::escape};
    const int first = take(wait);
    if (first < 0) return {keyCode::none};
    const KeyPress key = decode(first);
    if (resizeSetAside) {
        resizeSetAside = false;
        // Pushed to the front after decoding, so the resize comes ahead even of values the
        // sequence reader put back.
        held.push_front(KEY_RESIZE);
    }
    return key;
}

int Keyboard::take(KeyWait wait) {
    if (!held.empty()) {
        const int value = held.front();
        held.pop_front();
        return value;
    }
    if (escapeTypedAhead) return -1;
    return source(wait);
}

// A resize is no part of the key being read; one kept stands for any number.
int Keyboard::takeWithinKey(KeyWait wait) {
    for (;;) {
        const int value = take(wait);
        if (value != KEY_RESIZE) return value;
        resizeSetAside = true;
    }
}

void Keyboard::takeTypedAhead() {
    for (std::size_t taken = 0; taken < typeAheadLimit; ++taken) {
        const int value = source(KeyWait::none);
        if (value < 0) return;
        // The ESC itself is not held: reads give Escape once the held values before it are used
        // up.
        if (value == keyCode::escape) {
            escapeTypedAhead = true;
            return;
        }
        held.push_back(value);
    }
}

KeyPress Keyboard::decode(int first) {
    if (first == keyCode::escape) {
        // The rest of a sequence is in the library's input already, or in
        // the terminal's: it is read without waiting.
        return {readEscapeSequence(waiting) == EscapeKind::escKey ? keyCode::escape : keyCode::unknown};
    }
    if (first == KEY_MOUSE) {
        readMouseReportTail(mouse, waiting);
        return {keyCode::unknown};
    }
    // Values up to 127 stand for themselves; 128 and above are UTF-8 lead bytes or keypad codes.
    if (first <= 127) return {first};
    return decodeCharacter(first);
}

KeyPress Keyboard::decodeCharacter(int first) {
    const bool keypadCode = first >= KEY_MIN;
    // Judged by the low eight bits, keypad codes too.
    const int length = utf8SequenceLength(static_cast<unsigned char>(first & 0xFF));
    if (length == 1) return {first, keypadCode};

    char bytes[4] = {static_cast<char>(first & 0xFF)};
    for (int i = 1; i < length; ++i) {
        const int next = takeWithinKey(KeyWait::brief);
        // A sequence cut short gives the first value alone; bytes already taken are dropped.
        if (next < 0) return {first, keypadCode};
        bytes[i] = static_cast<char>(next & 0xFF);
    }
    std::mbstate_t state{};
    wchar_t converted = 0;
    const std::size_t result = std::mbrtowc(&converted, bytes, static_cast<std::size_t>(length), &state);
    // -1 is an invalid sequence and -2 an incomplete one; either way the first value is returned
    // as read.
    if (result == static_cast<std::size_t>(-1) || result == static_cast<std::size_t>(-2)) return {first, keypadCode};
    return {static_cast<int>(converted), false};
}
