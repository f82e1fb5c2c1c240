// The thread that polls the client for received messages and turns each one
// into a history line. Shared by both front ends.
#pragma once

#include <string>
#include <vector>

// "<64 lowercase hex digits of key>: <decoded text or <invalid UTF-8>>".
std::wstring receivedLine(const unsigned char (&key)[32], const std::vector<unsigned char>& payload);

// Runs until running is false. Each pass takes every message waiting (until
// readBytes hands out an empty payload), in arrival order, then sleeps 10 ms.
void readerThread();
