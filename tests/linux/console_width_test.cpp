// The Windows program's cell widths against glibc's wcwidth, which the
// terminal under Wine draws by: a character the table counts narrower than
// the terminal draws it would spill past the end of its row.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "windows/console_width.h"

namespace {

class ConsoleCellWidth : public testing::Test {
protected:
    void SetUp() override {
        const char* current = std::setlocale(LC_CTYPE, nullptr);
        previous = current ? current : "C";
        if (!std::setlocale(LC_CTYPE, "C.UTF-8")) GTEST_SKIP() << "no C.UTF-8 locale";
    }
    void TearDown() override { std::setlocale(LC_CTYPE, previous.c_str()); }

    std::string previous;
};

std::string hex(char32_t c) {
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
    return text;
}

TEST_F(ConsoleCellWidth, EveryCharacterTakesAtLeastTheColumnsWcwidthGivesIt) {
    ASSERT_EQ(wcwidth(0x4E2D), 2) << "wcwidth does not follow the UTF-8 locale";
    std::vector<std::string> narrower;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        const int terminal = wcwidth(static_cast<wchar_t>(c));
        if (terminal < 1) continue;
        const int console = consoleCellWidth(c);
        if (console < terminal) narrower.push_back(hex(c) + " " + std::to_string(console) + "<" +
                                                   std::to_string(terminal));
    }
    const std::size_t shown = narrower.size() < 20 ? narrower.size() : 20;
    EXPECT_EQ(narrower.size(), 0u) << "first of them: "
                                   << testing::PrintToString(std::vector<std::string>(narrower.begin(),
                                                                                      narrower.begin() + shown));
}

}  // namespace
