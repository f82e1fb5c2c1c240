#include "linux/escape_sequence.h"

#include <curses.h>

#include "linux/unicode.h"

namespace {

constexpr int escape = 0x1B;
constexpr int bell = 0x07;
constexpr int longestCsi = 32;       // far beyond what any key or report sends
constexpr int longestString = 4096;  // a colour or a capability reply is a few dozen bytes
constexpr int mouseReportBytes = 3;  // button, column, row

bool isByte(int b) { return b >= 0 && b <= 0xFF; }
bool isCsiParameterOrIntermediate(int b) { return b >= 0x20 && b <= 0x3F; }
bool isParameter(int b) { return b >= 0x30 && b <= 0x3F; }
bool isFinal(int b) { return b >= 0x40 && b <= 0x7E; }
bool isContinuationByte(int b) { return b >= 0x80 && b <= 0xBF; }
bool startsString(int b) { return b == ']' || b == 'P' || b == '_' || b == '^' || b == 'X'; }

// Reads values while isPart holds, up to limit of them. Returns the first
// other value, taken but not judged, or -1 when none came within the limit.
template <class IsPart>
int readWhile(const WaitingInput& input, int limit, IsPart isPart) {
    for (int read = 0; read < limit; ++read) {
        const int b = input.next();
        if (b < 0) return -1;
        if (!isPart(b)) return b;
    }
    return -1;
}

// Parameters, then the final byte (taken when it is one, put back otherwise).
void readParametersAndFinal(const WaitingInput& input, int limit, bool (*isPart)(int)) {
    const int end = readWhile(input, limit, isPart);
    if (end >= 0 && !isFinal(end)) input.putBack(end);
}

void readBytesOfAnyValue(const WaitingInput& input, int count) {
    for (int i = 0; i < count; ++i) {
        if (input.next() < 0) return;
    }
}

void readCsi(const WaitingInput& input) {
    const int first = input.next();
    if (first < 0) return;
    if (first == 'M') {
        readBytesOfAnyValue(input, mouseReportBytes);
        return;
    }
    if (isFinal(first)) return;
    if (!isCsiParameterOrIntermediate(first)) {
        input.putBack(first);
        return;
    }
    readParametersAndFinal(input, longestCsi - 1, isCsiParameterOrIntermediate);
}

void readSs3(const WaitingInput& input) {
    const int first = input.next();
    if (first < 0) return;
    if (isParameter(first)) {
        readParametersAndFinal(input, longestCsi - 1, isParameter);
    } else if (first < 0x20 || first > 0x7E) {
        input.putBack(first);
    }
}

// Ends at BEL or at ESC \ (the string terminator). An ESC followed by
// anything else ends the string and starts what follows; one with nothing
// after it is a terminator cut in two, never the Esc key.
void readString(const WaitingInput& input) {
    for (int read = 0; read < longestString; ++read) {
        const int b = input.next();
        if (b < 0 || b == bell) return;
        if (!isByte(b)) {
            input.putBack(b);
            return;
        }
        if (b == escape) {
            const int after = input.next();
            if (after >= 0 && after != '\\') {
                input.putBack(after);
                input.putBack(escape);
            }
            return;
        }
    }
}

void readCharacter(int lead, const WaitingInput& input) {
    for (int left = utf8SequenceLength(static_cast<unsigned char>(lead)) - 1; left > 0; --left) {
        const int b = input.next();
        if (b < 0) return;
        if (!isContinuationByte(b)) {
            input.putBack(b);
            return;
        }
    }
}

}  // namespace

EscapeKind readEscapeSequence(const WaitingInput& input) {
    // A loop, never a call per ESC: a run is as long as whoever writes into
    // the terminal makes it.
    int b = input.next();
    while (b == escape) b = input.next();
    if (b < 0) return EscapeKind::escKey;

    if (b == '[') {
        readCsi(input);
    } else if (b == 'O') {
        readSs3(input);
    } else if (startsString(b)) {
        readString(input);
    } else if (b == KEY_MOUSE) {
        input.putBack(b);
    } else if (isByte(b)) {
        readCharacter(b, input);
    }
    return EscapeKind::unknownKey;
}

void readMouseReportTail(MouseReport form, const WaitingInput& input) {
    switch (form) {
        case MouseReport::x10: readBytesOfAnyValue(input, mouseReportBytes); return;
        case MouseReport::sgr: readParametersAndFinal(input, longestCsi, isCsiParameterOrIntermediate); return;
        case MouseReport::none: return;
    }
}
