// The read loop's debug log. It holds every received message in the clear, so
// it is written only when CHAT_CLIENT_DEBUG_LOG names a file, and that file is
// created readable and writable by its owner alone.
#pragma once

#include <fstream>
#include <vector>

class DebugLog {
public:
    static constexpr const char* pathVariable = "CHAT_CLIENT_DEBUG_LOG";

    DebugLog();  // opens for appending, or stays closed; never reports
    void keyLine(const unsigned char (&publicKey)[32]);
    void reading();
    void dump(const std::vector<unsigned char>& payload);

private:
    std::ofstream stream;
};
