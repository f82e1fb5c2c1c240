// The thread that polls the client for received messages and turns each one
// into a history line. Shared by both front ends.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// "<64 lowercase hex digits of key>: <decoded text or <invalid UTF-8>>".
std::wstring receivedLine(const unsigned char (&key)[32], const std::vector<unsigned char>& payload);

// One pass of the reader: every message waiting, in arrival order, until
// readBytes hands out an empty payload or running is found false (so a flood
// cannot hold the reader past Esc). Returns how many lines it added.
std::size_t takeWaitingMessages();

// Runs until running is false: a pass, then a 10 ms sleep.
void readerThread();
