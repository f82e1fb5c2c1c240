#include "linux/shared_state.h"

// Defined in this order so that they are destroyed in the reverse one, client last.
std::unique_ptr<Client> client;
std::vector<std::wstring> history;
std::vector<bool> historyIsOwn;
std::mutex historyMutex;
std::atomic<bool> running{true};
std::atomic<bool> needRedraw{true};

void addMessage(const std::wstring& text, bool own) {
    std::lock_guard<std::mutex> lock(historyMutex);
    history.push_back(text);
    historyIsOwn.push_back(own);
    // Inside the lock: a redraw that takes the flag sees the line it announces.
    needRedraw = true;
}
