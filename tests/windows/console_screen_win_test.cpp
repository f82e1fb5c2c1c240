// The chat screen drawn into a real console screen buffer that is taller
// and wider than its window, then read back cell by cell. Needs a console
// (the tests run in a tmux pane through run_in_console.sh).
#include <mutex>
#include <string>
#include <vector>

#include <windows.h>

#include <gtest/gtest.h>

#include "linux/shared_state.h"
#include "windows/console_cells.h"
#include "windows/console_keys.h"
#include "windows/console_screen.h"

namespace {

constexpr SHORT bufferColumns = 80;
constexpr SHORT bufferRows = 300;
// The window stands away from the buffer's left and right edges.
constexpr SHORT windowLeft = 12;
constexpr int windowColumns = 50;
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
        const SMALL_RECT window{0, 0, windowColumns - 1, windowRows - 1};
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
        const SMALL_RECT window = windowAt(top);
        ASSERT_TRUE(SetConsoleWindowInfo(buffer, TRUE, &window));
        expectWindowAt(top);
    }

    static SMALL_RECT windowAt(SHORT top) {
        return SMALL_RECT{windowLeft, top, static_cast<SHORT>(windowLeft + windowColumns - 1),
                          static_cast<SHORT>(top + windowRows - 1)};
    }

    void expectWindowAt(SHORT top) {
        const SMALL_RECT expected = windowAt(top);
        const SMALL_RECT window = info().srWindow;
        EXPECT_EQ(window.Left, expected.Left) << "the window did not move";
        EXPECT_EQ(window.Top, expected.Top) << "the window did not move";
        EXPECT_EQ(window.Right, expected.Right) << "the window did not move";
        EXPECT_EQ(window.Bottom, expected.Bottom) << "the window did not move";
    }

    // The cursor on the window's input row, `column` cells from its left.
    void expectCursorOnInputRow(SHORT top, int column) {
        const COORD cursor = info().dwCursorPosition;
        EXPECT_EQ(cursor.X, windowLeft + column);
        EXPECT_EQ(cursor.Y, top + windowRows - 1);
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

    // A drawn buffer row: the window's cells hold `shown` and its
    // attributes, then blanks in the console's own; the cells beside the
    // window are as they were.
    void expectCells(int row, const std::wstring& shown, const std::vector<WORD>& shownAttributes) {
        ASSERT_LE(shown.size(), static_cast<std::size_t>(windowColumns));
        std::wstring cells(bufferColumns, markOf(row));
        std::vector<WORD> expected(bufferColumns, markAttributes);
        for (int i = 0; i < windowColumns; ++i) {
            const auto at = static_cast<std::size_t>(i);
            cells[windowLeft + at] = at < shown.size() ? shown[at] : L' ';
            expected[windowLeft + at] = at < shown.size() ? shownAttributes[at] : plain;
        }
        EXPECT_EQ(text(row), cells) << "buffer row " << row;
        EXPECT_EQ(attributes(row), expected) << "attributes of buffer row " << row;
    }

    void expectRow(int row, const std::wstring& shown, WORD colour) {
        expectCells(row, shown, std::vector<WORD>(shown.size(), colour));
    }

    // Every row above and below the window as it was before the redraw.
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
    // Rows after a line's first start with two blanks, in the line's colour.
    expectRow(top + 2, received.substr(0, windowColumns), yellow);
    expectRow(top + 3, L"  " + received.substr(windowColumns, windowColumns - 2), yellow);
    expectRow(top + 4, L"  " + received.substr(2 * windowColumns - 2), yellow);
    for (int row = top + 5; row < top + windowRows - 1; ++row) expectRow(row, L"", plain);
    expectRow(top + windowRows - 1, L"> typed", plain);
    expectOutsideUntouched(top);

    expectWindowAt(top);
    expectCursorOnInputRow(top, 7);
    EXPECT_EQ(info().wAttributes, plain) << "the console's own attributes are kept";

    input = L"typed more";
    updateInputLine();
    expectRow(top + windowRows - 1, L"> typed more", plain);
    expectRow(top + 4, L"  " + received.substr(2 * windowColumns - 2), yellow);
    expectOutsideUntouched(top);
    expectWindowAt(top);
    expectCursorOnInputRow(top, 12);
}

TEST_F(TallBuffer, FullRowsAtTheBufferEndDoNotScrollIt) {
    const SHORT top = bufferRows - windowRows;
    placeWindow(top);
    // The last history row filled to its last cell, right above the input
    // row; the input longer than the row, on the buffer's last row.
    addLine(std::wstring(windowColumns - 6, L'h'), true);
    for (int i = 0; i < windowRows - 2; ++i) addLine(L"line " + std::to_wstring(i), false);
    addLine(std::wstring(windowColumns - 9, L'x'), false);
    input = std::wstring(windowColumns + 10, L'i');
    redraw();

    expectRow(bufferRows - 2, L"[Server] " + std::wstring(windowColumns - 9, L'x'), yellow);
    expectRow(bufferRows - 1, L"> " + std::wstring(windowColumns - 3, L'i'), plain);  // the line's end, the last cell free
    expectRow(top, L"[Server] line 0", yellow);
    expectOutsideUntouched(top);
    expectWindowAt(top);
    expectCursorOnInputRow(top, windowColumns - 1);
}

// A row written to its last cell leaves a console's text cursor past the
// window; the window must not follow it, message after message.
TEST_F(TallBuffer, RowsFillingTheWindowNeverMoveIt) {
    const SHORT top = 100;
    placeWindow(top);
    std::vector<std::wstring> shown;
    for (int message = 0; message < 4; ++message) {
        const std::wstring text = std::to_wstring(message) + std::wstring(windowColumns - 10, L'f');
        addLine(text, false);
        shown.push_back(L"[Server] " + text);
        redraw();
        expectWindowAt(top);
        expectCursorOnInputRow(top, 2);
    }
    for (std::size_t i = 0; i < shown.size(); ++i) expectRow(top + static_cast<int>(i), shown[i], yellow);
    input = std::wstring(windowColumns - 2, L'i');
    updateInputLine();
    expectRow(top + windowRows - 1, L"> " + input, plain);
    expectWindowAt(top);
    expectCursorOnInputRow(top, windowColumns - 1);
    expectOutsideUntouched(top);
}

// A wide character never makes a row wider than the window: two cells on a
// Windows console, one and a zero-width space under Wine, whose terminal
// shows the character two columns wide.
TEST_F(TallBuffer, WideCharactersTakeTwoCellsOfTheRow) {
    const SHORT top = 60;
    placeWindow(top);
    const wchar_t wide = 0x4E2D;
    // "[Server] " and 39 letters and one wide character fill the row exactly.
    const std::wstring letters(windowColumns - 11, L'w');
    addLine(letters + wide, false);
    addLine(std::wstring(1, wide) + L"x", true);
    redraw();

    std::wstring pairText;
    std::vector<WORD> pairAttributes;
    if (wideCharCellsHere() == WideCharCells::leadingAndTrailing) {
        pairText = {wide, wide};
        pairAttributes = {static_cast<WORD>(yellow | COMMON_LVB_LEADING_BYTE),
                          static_cast<WORD>(yellow | COMMON_LVB_TRAILING_BYTE)};
    } else {
        pairText = {wide, 0x200B};
        pairAttributes = {yellow, yellow};
    }
    const std::wstring first = L"[Server] " + letters;
    std::vector<WORD> firstAttributes(first.size(), yellow);
    firstAttributes.insert(firstAttributes.end(), pairAttributes.begin(), pairAttributes.end());
    expectCells(top, first + pairText, firstAttributes);

    std::vector<WORD> secondAttributes(6, green);
    for (WORD a : pairAttributes) secondAttributes.push_back(static_cast<WORD>((a & ~yellow) | green));
    secondAttributes.push_back(green);
    expectCells(top + 1, L"[You] " + pairText + L"x", secondAttributes);
    expectRow(top + 2, L"", plain);
    expectOutsideUntouched(top);
    expectWindowAt(top);
}

// The primitives the screen was once drawn with still work inside the window.
TEST_F(TallBuffer, PrimitivesWorkInsideTheWindow) {
    const SHORT top = 150;
    placeWindow(top);
    const COORD size = getConsoleSize();
    EXPECT_EQ(size.X, windowColumns);
    EXPECT_EQ(size.Y, windowRows);

    moveCursor(3, 5);
    EXPECT_EQ(info().dwCursorPosition.X, windowLeft + 4);
    EXPECT_EQ(info().dwCursorPosition.Y, top + 2);
    clearLine();  // the characters only, from the cursor to the window's edge
    const wchar_t mark = markOf(top + 2);
    EXPECT_EQ(text(top + 2), std::wstring(windowLeft + 4, mark) + std::wstring(windowColumns - 4, L' ') +
                                 std::wstring(bufferColumns - windowLeft - windowColumns, mark));
    EXPECT_EQ(attributes(top + 2), std::vector<WORD>(bufferColumns, markAttributes));

    clearScreen();
    for (int row = top; row < top + windowRows; ++row) expectRow(row, L"", plain);
    EXPECT_EQ(info().dwCursorPosition.X, windowLeft);
    EXPECT_EQ(info().dwCursorPosition.Y, top);
    expectOutsideUntouched(top);
    expectWindowAt(top);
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
