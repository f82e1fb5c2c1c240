// A whole file's bytes, written or read in one call.
#pragma once

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Binary mode keeps bytes untranslated. An open or write failure is not reported.
inline void writeBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Reads to end of stream; a file that cannot be opened gives an empty vector.
inline std::vector<unsigned char> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}
