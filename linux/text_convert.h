// UTF-8 to and from the front ends' wide strings. The rules depend only on the
// width of the code unit: 32-bit units are code points (Linux wchar_t),
// 16-bit units are UTF-16 (Windows wchar_t). Both widths are instantiated on
// every platform so that each set of rules can be tested anywhere.
#pragma once

#include <string>
#include <vector>

// Never fails: a unit that cannot be encoded (a surrogate that is not part of
// a valid pair, or a value above U+10FFFF) becomes U+FFFD.
template <class Unit>
std::vector<unsigned char> encodeUtf8(const std::basic_string<Unit>& text);

// Throws std::range_error("wstring_convert::from_bytes") on bytes that are not
// well-formed UTF-8. An incomplete sequence at the very end is dropped.
template <class Unit>
std::basic_string<Unit> decodeUtf8(const std::vector<unsigned char>& bytes);
// The same, appended to `out` so that a caller can put text in front without
// copying the decoded text again. When it throws, `out` holds what it held
// plus the text decoded before the fault.
template <class Unit>
void appendDecodedUtf8(std::basic_string<Unit>& out, const std::vector<unsigned char>& bytes);

extern template std::vector<unsigned char> encodeUtf8<wchar_t>(const std::wstring&);
extern template std::vector<unsigned char> encodeUtf8<char16_t>(const std::u16string&);
extern template std::vector<unsigned char> encodeUtf8<char32_t>(const std::u32string&);
extern template void appendDecodedUtf8<wchar_t>(std::wstring&, const std::vector<unsigned char>&);
extern template void appendDecodedUtf8<char16_t>(std::u16string&, const std::vector<unsigned char>&);
extern template void appendDecodedUtf8<char32_t>(std::u32string&, const std::vector<unsigned char>&);
extern template std::wstring decodeUtf8<wchar_t>(const std::vector<unsigned char>&);
extern template std::u16string decodeUtf8<char16_t>(const std::vector<unsigned char>&);
extern template std::u32string decodeUtf8<char32_t>(const std::vector<unsigned char>&);

std::vector<unsigned char> wstringToUtf8(const std::wstring& text);
std::wstring utf8ToWstring(const std::vector<unsigned char>& bytes);
