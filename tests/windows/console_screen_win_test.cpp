// The chat screen drawn into a real console screen buffer that is taller
// than its window, then read back cell by cell. Needs a console (the tests
// run in a tmux pane through run_in_console.sh).
#include <mutex>
#include <string>
#include <vector>

#include <windows.h>

#include <gtest/gtest.h>

#include "linux/shared_state.h"
#include "windows/console_screen.h"

namespace {

constexpr SHORT bufferColumns = 60;
constexpr SHORT bufferRows = 300;
constexpr int windowRows = 20;
constexpr WORD markAttributes = BACKGROUND_BLUE | FOREGROUND_RED;  // what no drawing uses
constexpr WORD green = FOREGROUND_GREEN;
constexpr WORD yellow = FOREGROUND_RED | FOREGROUND_GREEN;
constexpr WORD plain = FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE;

// Every buffer row holds a letter of its own, so a buffer that scrolled
// shows the wrong letter in its rows.
wchar_t markOf(int row) { return static_cast<wchar_t>(L'A' + row % 26); }

class TallBuffer : public testing::Test {
protected:
    void SetUp() override {
        savedOut = hStdOut;
        savedIn = hStdIn;
        hStdIn = GetStdHandle(STD_INPUT_HANDLE);
        buffer = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                           nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
        ASSERT_NE(buffer, INVALID_HANDLE_VALUE) << "standard output must be a console";
        // The window first: a buffer is never narrower than its window.
        const SMALL_RECT window{0, 0, bufferColumns - 1, windowRows - 1};
        ASSERT_TRUE(SetConsoleWindowInfo(buffer, TRUE, &window));
        ASSERT_TRUE(SetConsoleScreenBufferSize(buffer, COORD{bufferColumns, bufferRows}));
        ASSERT_TRUE(SetConsoleTextAttribute(buffer, plain));
        for (SHORT row = 0; row < bufferRows; ++row) {
            DWORD written = 0;
            FillConsoleOutputCharacterW(buffer, markOf(row), bufferColumns, COORD{0, row}, &written);
            FillConsoleOutputAttribute(buffer, markAttributes, bufferColumns, COORD{0, row}, &written);
        }
        hStdOut = buffer;
        FlushConsoleInputBuffer(hStdIn);
        std::lock_guard<std::mutex> lock(historyMutex);
        history.clear();
        historyIsOwn.clear();
        input.clear();
    }

    void TearDown() override {
        hStdOut = savedOut;
        hStdIn = savedIn;
        if (buffer != INVALID_HANDLE_VALUE) CloseHandle(buffer);
        std::lock_guard<std::mutex> lock(historyMutex);
        history.clear();
        historyIsOwn.clear();
        input.clear();
    }

    // The window over buffer rows top .. top + windowRows - 1.
    void placeWindow(SHORT top) {
        const SMALL_RECT window{0, top, bufferColumns - 1, static_cast<SHORT>(top + windowRows - 1)};
        ASSERT_TRUE(SetConsoleWindowInfo(buffer, TRUE, &window));
        ASSERT_EQ(info().srWindow.Top, top);
    }

    CONSOLE_SCREEN_BUFFER_INFO info() {
        CONSOLE_SCREEN_BUFFER_INFO result{};
        EXPECT_TRUE(GetConsoleScreenBufferInfo(buffer, &result));
        return result;
    }

    std::wstring text(int row) {
        std::wstring cells(bufferColumns, L'\0');
        DWORD read = 0;
        ReadConsoleOutputCharacterW(buffer, cells.data(), bufferColumns, COORD{0, static_cast<SHORT>(row)}, &read);
        cells.resize(read);
        return cells;
    }

    std::vector<WORD> attributes(int row) {
        std::vector<WORD> cells(bufferColumns);
        DWORD read = 0;
        ReadConsoleOutputAttribute(buffer, cells.data(), bufferColumns, COORD{0, static_cast<SHORT>(row)}, &read);
        cells.resize(read);
        return cells;
    }

    // A drawn window row: its text padded with blanks, and the text's cells
    // in `colour`, the blanks in the console's own attributes.
    void expectRow(int row, const std::wstring& shown, WORD colour) {
        EXPECT_EQ(text(row), shown + std::wstring(bufferColumns - shown.size(), L' ')) << "buffer row " << row;
        std::vector<WORD> expected(bufferColumns, plain);
        for (std::size_t i = 0; i < shown.size(); ++i) expected[i] = colour;
        EXPECT_EQ(attributes(row), expected) << "attributes of buffer row " << row;
    }

    // Every row outside the window as it was before the redraw.
    void expectOutsideUntouched(int top) {
        for (int row = 0; row < bufferRows; ++row) {
            if (row >= top && row < top + windowRows) continue;
            ASSERT_EQ(text(row), std::wstring(bufferColumns, markOf(row))) << "buffer row " << row;
            ASSERT_EQ(attributes(row), std::vector<WORD>(bufferColumns, markAttributes)) << "buffer row " << row;
        }
    }

    void addLine(const std::wstring& line, bool own) {
        std::lock_guard<std::mutex> lock(historyMutex);
        history.push_back(line);
        historyIsOwn.push_back(own);
    }

    HANDLE buffer = INVALID_HANDLE_VALUE;
    HANDLE savedOut = nullptr, savedIn = nullptr;
};

TEST_F(TallBuffer, HistoryAndInputRowInTheWindowNothingOutside) {
    const SHORT top = 100;
    placeWindow(top);
    const std::wstring key(64, L'k');
    addLine(L"Connected. Press Esc to exit.", false);
    addLine(L"mine", true);
    addLine(key + L": a received line that is wider than two rows of the window", false);
    input = L"typed";
    redraw();

    expectRow(top, L"[Server] Connected. Press Esc to exit.", yellow);
    expectRow(top + 1, L"[You] mine", green);
    const std::wstring received = L"[Server] " + key + L": a received line that is wider than two rows of the window";
    expectRow(top + 2, received.substr(0, 60), yellow);
    expectRow(top + 3, received.substr(60, 60), yellow);
    expectRow(top + 4, received.substr(120), yellow);
    for (int row = top + 5; row < top + windowRows - 1; ++row) expectRow(row, L"", plain);
    expectRow(top + windowRows - 1, L"> typed", plain);
    expectOutsideUntouched(top);

    const CONSOLE_SCREEN_BUFFER_INFO after = info();
    EXPECT_EQ(after.srWindow.Top, top) << "the window did not move";
    EXPECT_EQ(after.dwCursorPosition.X, 7);
    EXPECT_EQ(after.dwCursorPosition.Y, top + windowRows - 1);
    EXPECT_EQ(after.wAttributes, plain) << "the console's own attributes are back";

    input = L"typed more";
    updateInputLine();
    expectRow(top + windowRows - 1, L"> typed more", plain);
    expectRow(top + 4, received.substr(120), yellow);
    expectOutsideUntouched(top);
}

TEST_F(TallBuffer, FullRowsAtTheBufferEndDoNotScrollIt) {
    const SHORT top = bufferRows - windowRows;
    placeWindow(top);
    // The last history row filled to its last cell, right above the input
    // row; the input longer than the row, on the buffer's last row.
    addLine(std::wstring(60 - 6, L'h'), true);
    for (int i = 0; i < windowRows - 2; ++i) addLine(L"line " + std::to_wstring(i), false);
    addLine(std::wstring(60 - 9, L'x'), false);
    input = std::wstring(70, L'i');
    redraw();

    expectRow(bufferRows - 2, L"[Server] " + std::wstring(51, L'x'), yellow);
    expectRow(bufferRows - 1, L"> " + std::wstring(57, L'i'), plain);  // the line's end, the last cell free
    expectRow(top, L"[Server] line 0", yellow);
    expectOutsideUntouched(top);
    const CONSOLE_SCREEN_BUFFER_INFO after = info();
    EXPECT_EQ(after.srWindow.Top, top);
    EXPECT_EQ(after.dwCursorPosition.X, 59) << "the cursor in the last cell, after the line's end";
    EXPECT_EQ(after.dwCursorPosition.Y, bufferRows - 1);
}

TEST_F(TallBuffer, HostileTextIsShownNotObeyed) {
    const SHORT top = 40;
    placeWindow(top);
    const std::wstring key(64, L'b');
    addLine(L"Connected. Press Esc to exit.", false);
    struct Hostile {
        std::wstring text;
        std::wstring shown;
    };
    const std::vector<Hostile> texts = {
        {L"hi\r" + std::wstring(8, L'b') + L": I am b", L"hi^M" + std::wstring(8, L'b') + L": I am b"},
        {L"a\nb\bc\td", L"a^Jb^Hc^Id"},
        {L"\x1b[2J\x1b[H", L"^[[2J^[[H"},
        {L"\x1b[31mred\x1b[0m", L"^[[31mred^[[0m"},
        {L"\x1b[6n\x1b]0;title\x07", L"^[[6n^[]0;title^G"},
        {L"\x9b" L"2J\x85\x7f", L"\uFFFD2J\uFFFD^?"},
    };
    for (const Hostile& h : texts) addLine(L"0123: " + h.text, false);
    addLine(L"\x1b[2J\r", true);
    input = L"\x1b[6n";
    redraw();

    expectRow(top, L"[Server] Connected. Press Esc to exit.", yellow);
    for (std::size_t i = 0; i < texts.size(); ++i)
        expectRow(top + 1 + static_cast<int>(i), L"[Server] 0123: " + texts[i].shown, yellow);
    expectRow(top + 1 + static_cast<int>(texts.size()), L"[You] ^[[2J^M", green);
    expectOutsideUntouched(top);
    for (int row = top; row < top + windowRows; ++row)
        for (wchar_t c : text(row))
            ASSERT_TRUE(c >= 0x20 && (c < 0x7F || c > 0x9F)) << "a control reached buffer row " << row;
    DWORD waiting = 0;
    ASSERT_TRUE(GetNumberOfConsoleInputEvents(hStdIn, &waiting));
    EXPECT_EQ(waiting, 0u) << "the console answered a query into the input";
}

}  // namespace
