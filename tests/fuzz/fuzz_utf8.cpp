// The UTF-8 decoder against a reference written from the rules, for both code
// unit widths: 32-bit units are code points, 16-bit units are UTF-16, with a
// surrogate pair for each character above U+FFFF. The reference decodes the
// bits first and judges the code point afterwards, so it shares no table with
// the code under test.
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "linux/text_convert.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

struct Reference {
    std::u32string text;      // the code points decoded
    std::size_t consumed = 0;  // bytes that made them; the rest is a dropped tail
};

bool inValidRange(uint32_t lo, uint32_t hi, std::size_t length) {
    static constexpr uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    static constexpr uint32_t largest[] = {0, 0x7F, 0x7FF, 0xFFFF, 0x10FFFF};
    lo = std::max(lo, smallest[length]);
    hi = std::min(hi, largest[length]);
    if (lo > hi) return false;
    return !(lo >= 0xD800 && hi <= 0xDFFF);  // all of it surrogates
}

// nullopt: not well-formed.
std::optional<Reference> referenceDecode(const uint8_t* data, std::size_t size) {
    Reference out;
    std::size_t pos = 0;
    while (pos < size) {
        const uint8_t lead = data[pos];
        std::size_t length;
        uint32_t bits;
        if (lead < 0x80) { length = 1; bits = lead; }
        else if ((lead & 0xE0) == 0xC0) { length = 2; bits = lead & 0x1F; }
        else if ((lead & 0xF0) == 0xE0) { length = 3; bits = lead & 0x0F; }
        else if ((lead & 0xF8) == 0xF0) { length = 4; bits = lead & 0x07; }
        else return std::nullopt;

        const std::size_t present = std::min(length, size - pos);
        for (std::size_t i = 1; i < present; ++i) {
            if ((data[pos + i] & 0xC0) != 0x80) return std::nullopt;
            bits = bits << 6 | (data[pos + i] & 0x3F);
        }
        const unsigned missingBits = static_cast<unsigned>(6 * (length - present));
        const uint32_t lo = bits << missingBits;
        const uint32_t hi = lo | ((uint32_t{1} << missingBits) - 1);
        // A prefix is kept alive only if some completion of it is a valid character.
        if (!inValidRange(lo, hi, length)) return std::nullopt;
        if (present < length) break;  // cut off at the very end: dropped
        out.text.push_back(lo);
        pos += length;
        out.consumed = pos;
    }
    return out;
}

// The units a code point takes in a string of Unit.
template <class Unit>
std::vector<uint32_t> unitsOf(const std::u32string& text) {
    std::vector<uint32_t> units;
    for (char32_t cp : text) {
        if (sizeof(Unit) == 2 && cp > 0xFFFF) {
            units.push_back(0xD800 + ((cp - 0x10000) >> 10));
            units.push_back(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            units.push_back(cp);
        }
    }
    return units;
}

template <class Unit>
void compare(const std::vector<unsigned char>& bytes, const std::optional<Reference>& expected) {
    const char* width = sizeof(Unit) == 2 ? "16-bit units" : "32-bit units";
    std::basic_string<Unit> got;
    try {
        got = decodeUtf8<Unit>(bytes);
    } catch (const std::range_error& e) {
        FUZZ_CHECK(!expected.has_value(), width);
        FUZZ_CHECK(std::strcmp(e.what(), "wstring_convert::from_bytes") == 0, width);
        return;
    }
    FUZZ_CHECK(expected.has_value(), width);
    const std::vector<uint32_t> units = unitsOf<Unit>(expected->text);
    FUZZ_CHECK(got.size() == units.size(), width);
    for (std::size_t i = 0; i < got.size(); ++i)
        FUZZ_CHECK(static_cast<uint32_t>(static_cast<std::make_unsigned_t<Unit>>(got[i])) == units[i], width);
    // Re-encoding gives back exactly the bytes that were decoded.
    const std::vector<unsigned char> again = encodeUtf8<Unit>(got);
    FUZZ_CHECK(again.size() == expected->consumed && std::equal(again.begin(), again.end(), bytes.begin()), width);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<unsigned char> bytes(data, data + size);
    const auto expected = referenceDecode(data, size);
    compare<char32_t>(bytes, expected);
    compare<char16_t>(bytes, expected);
    compare<wchar_t>(bytes, expected);

    // The entry the reader thread calls must agree with its instantiation.
    try {
        const std::wstring text = utf8ToWstring(bytes);
        FUZZ_CHECK(text == decodeUtf8<wchar_t>(bytes), "utf8ToWstring differs from decodeUtf8");
    } catch (const std::range_error&) {
        FUZZ_CHECK(!expected.has_value(), "utf8ToWstring rejected well-formed input");
    }
    return 0;
}
