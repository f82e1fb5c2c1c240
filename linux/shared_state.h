// The globals through which the key loop, the screen and the reader thread
// meet, and the one way lines enter the history. Shared by both front ends.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/client.h"

// Nothing above the screen can be shown again, so the history keeps only
// the newest lines: at most `lines` of them and `units` wchar_t units of text
// in all, both far more than any screen shows. Past either bound the oldest
// lines go until a tenth of that bound is free again, so trimming is rare;
// the newest line always stays, however long.
struct HistoryBounds {
    std::size_t lines;
    std::size_t units;
};
inline constexpr HistoryBounds historyBounds{10'000, 16 * 1024 * 1024};

// Set once at start-up, before the reader thread starts; destroyed last.
extern std::unique_ptr<Client> client;
// Guarded together by historyMutex, with the two counts below.
extern std::vector<std::wstring> history;
extern std::vector<bool> historyIsOwn;
extern std::mutex historyMutex;
extern std::atomic<bool> running;
extern std::atomic<bool> needRedraw;
// Units of text in `history`.
extern std::size_t historyUnits;
// Lines dropped from the front of the history so far: history[i] is line
// number historyLinesDropped + i of the run, a number no other line gets.
extern std::uint64_t historyLinesDropped;

// Appends the line, then trims the history to the bounds.
void addMessage(std::wstring text, bool own, const HistoryBounds& bounds = historyBounds);
// Empties the history and its counts (a new start, as tests need).
void clearHistory();
