#include "linux/shared_state.h"

#include <algorithm>
#include <utility>

// Defined in this order so that they are destroyed in the reverse one, client last.
std::unique_ptr<Client> client;
std::vector<std::wstring> history;
std::vector<bool> historyIsOwn;
std::mutex historyMutex;
std::atomic<bool> running{true};
std::atomic<bool> needRedraw{true};
std::size_t historyUnits = 0;
std::uint64_t historyLinesDropped = 0;

namespace {

// Drops the oldest lines past either bound, down to nine tenths of it, in one
// erase: a trim moves the lines that stay once per tenth of a bound added,
// not on every line.
void trimHistory(const HistoryBounds& bounds) {
    std::size_t drop = 0;
    std::size_t units = historyUnits;
    if (history.size() > bounds.lines) {
        const std::size_t keep = bounds.lines - bounds.lines / 10;
        drop = history.size() - keep;
        for (std::size_t i = 0; i < drop; ++i) units -= history[i].size();
    }
    if (units > bounds.units) {
        const std::size_t target = bounds.units - bounds.units / 10;
        while (units > target && drop < history.size()) units -= history[drop++].size();
    }
    // The newest line stays, even when it alone is past a bound.
    if (drop >= history.size()) {
        drop = history.size() - 1;
        units = history.back().size();
    }
    if (drop == 0) return;
    history.erase(history.begin(), history.begin() + static_cast<std::ptrdiff_t>(drop));
    historyIsOwn.erase(historyIsOwn.begin(), historyIsOwn.begin() + static_cast<std::ptrdiff_t>(drop));
    historyUnits = units;
    historyLinesDropped += drop;
}

// Grows the capacity as push_back would, so appends stay amortised.
template <class Vector>
void roomForOneMore(Vector& entries) {
    if (entries.size() == entries.capacity()) entries.reserve(std::max<std::size_t>(2 * entries.capacity(), 1));
}

}  // namespace

void addMessage(std::wstring text, bool own, const HistoryBounds& bounds) {
    std::lock_guard<std::mutex> lock(historyMutex);
    // Room for the line in both first: once it is there neither append can
    // fail, so a failed allocation leaves the two in step, each as it was.
    roomForOneMore(history);
    roomForOneMore(historyIsOwn);
    historyUnits += text.size();
    history.push_back(std::move(text));
    historyIsOwn.push_back(own);
    trimHistory(bounds);
    // Inside the lock: a redraw that takes the flag sees the line it announces.
    needRedraw = true;
}

void clearHistory() {
    std::lock_guard<std::mutex> lock(historyMutex);
    // Numbers go on: no line of the new history takes an old line's number.
    historyLinesDropped += history.size();
    history.clear();
    historyIsOwn.clear();
    historyUnits = 0;
}
