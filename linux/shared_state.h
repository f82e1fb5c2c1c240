// The globals through which the key loop, the screen and the reader thread
// meet, and the one way lines enter the history. Shared by both front ends.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/client.h"

// Set once at start-up, before the reader thread starts; destroyed last.
extern std::unique_ptr<Client> client;
// Guarded together by historyMutex; the history only grows.
extern std::vector<std::wstring> history;
extern std::vector<bool> historyIsOwn;
extern std::mutex historyMutex;
extern std::atomic<bool> running;
extern std::atomic<bool> needRedraw;

void addMessage(const std::wstring& text, bool own);
