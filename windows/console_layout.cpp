/*
 * Works out what the console shows from buffer info alone. consoleWindowOf clips srWindow to the
 * buffer; layOutInputRow puts the input on the window's last row through inputRow; and
 * layOutScreen adds history rows above it from historyRows, numbered from the window's top.
 */
#include "windows/console_layout.h"

#include <algorithm>

#include "linux/input_row.h"
#include "linux/screen_text.h"
#include "windows/console_width.h"

namespace {

constexpr wchar_t ownPrefix[] = L"[You] ";
constexpr wchar_t otherPrefix[] = L"[Server] ";

}  // namespace

ConsoleWindow consoleWindowOf(const CONSOLE_SCREEN_BUFFER_INFO& info) {
    // Clipping, for example: a Right of 120 in a buffer 100 wide becomes 99, so columns is 99 -
    // left + 1.
    const int left = std::max<int>(info.srWindow.Left, 0);
    const int top = std::max<int>(info.srWindow.Top, 0);
    const int right = std::min<int>(info.srWindow.Right, info.dwSize.X - 1);
    const int bottom = std::min<int>(info.srWindow.Bottom, info.dwSize.Y - 1);
    ConsoleWindow window;
    window.left = static_cast<SHORT>(left);
    window.top = static_cast<SHORT>(top);
    // The floor at 0 turns an inverted window into an empty one, which the layout functions then
    // return empty for.
    window.columns = std::max(right - left + 1, 0);
    window.rows = std::max(bottom - top + 1, 0);
    return window;
}

ScreenLayout layOutInputRow(const ConsoleWindow& window, const std::wstring& input) {
    ScreenLayout layout;
    // With no room, inputRowIndex stays 0 and the input row stays empty.
    if (window.rows < 1 || window.columns < 1) return layout;
    layout.inputRowIndex = window.rows - 1;
    InputRow<wchar_t> row = inputRow(input, window.columns, consoleCellWidth);
    layout.inputRow = std::move(row.text);
    layout.cursorColumn = row.cursorColumn;
    return layout;
}

ScreenLayout layOutScreen(const ConsoleWindow& window, const std::vector<std::wstring>& lines,
                          const std::vector<bool>& own, const std::wstring& input, KeptRows<wchar_t>& kept,
                          std::uint64_t firstLineNumber) {
    ScreenLayout layout = layOutInputRow(window, input);
    // A single row holds only the input, so there is no history.
    if (window.rows < 2 || window.columns < 1) return layout;
    const auto rows = historyRows<wchar_t>(
        lines.size(), window.rows - 1, window.columns,
        [&](std::size_t i) { return HistoryLine<wchar_t>{own[i] ? ownPrefix : otherPrefix, lines[i]}; },
        consoleCellWidth, kept, firstLineNumber);
    int row = 0;
    // shown.line indexes lines, and through it own, for the row's colour.
    for (const auto& shown : rows) layout.history.push_back({row++, shown.text, own[shown.line]});
    return layout;
}

ScreenLayout layOutScreen(const ConsoleWindow& window, const std::vector<std::wstring>& lines,
                          const std::vector<bool>& own, const std::wstring& input) {
    // An empty KeptRows and line number 0 mean nothing is carried over from an earlier layout.
    KeptRows<wchar_t> nothingKept;
    return layOutScreen(window, lines, own, input, nothingKept, 0);
}
