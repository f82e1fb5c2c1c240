#include "linux/escape_sequence.h"

namespace {

constexpr int escape = 0x1B;
constexpr int longestCsi = 32;  // far beyond what any key sends

bool isCsiParameterOrIntermediate(int b) { return b >= 0x20 && b <= 0x3F; }
bool isCsiFinal(int b) { return b >= 0x40 && b <= 0x7E; }
bool isContinuationByte(int b) { return b >= 0x80 && b <= 0xBF; }

int utf8Length(int lead) {
    if (lead >= 0xC0 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF7) return 4;
    return 1;
}

void readCsi(const std::function<int()>& nextWaiting, const std::function<void(int)>& putBack) {
    for (int read = 0; read < longestCsi; ++read) {
        const int b = nextWaiting();
        if (b < 0 || isCsiFinal(b)) return;
        if (!isCsiParameterOrIntermediate(b)) {
            putBack(b);
            return;
        }
    }
}

void readSs3(const std::function<int()>& nextWaiting, const std::function<void(int)>& putBack) {
    const int b = nextWaiting();
    if (b >= 0 && (b < 0x20 || b > 0x7E)) putBack(b);
}

void readCharacter(int lead, const std::function<int()>& nextWaiting, const std::function<void(int)>& putBack) {
    for (int left = utf8Length(lead) - 1; left > 0; --left) {
        const int b = nextWaiting();
        if (b < 0) return;
        if (!isContinuationByte(b)) {
            putBack(b);
            return;
        }
    }
}

}  // namespace

EscapeKind readEscapeSequence(const std::function<int()>& nextWaiting, const std::function<void(int)>& putBack) {
    const int b = nextWaiting();
    if (b < 0) return EscapeKind::escKey;
    if (b == escape) {
        const int after = nextWaiting();
        if (after < 0) return EscapeKind::escKey;
        putBack(after);
        readEscapeSequence(nextWaiting, putBack);
    } else if (b == '[') {
        readCsi(nextWaiting, putBack);
    } else if (b == 'O') {
        readSs3(nextWaiting, putBack);
    } else if (b <= 0xFF) {
        readCharacter(b, nextWaiting, putBack);
    }
    return EscapeKind::unknownKey;
}
