// UTF-8 <-> wchar_t (UTF-32 here) conversion shared by the layer's sources.
// Invalid input (bad sequences, surrogates, code points above U+10FFFF)
// becomes U+FFFD; no function here fails.
#pragma once

#include <cstddef>
#include <string>

namespace win32
{
// Appends the UTF-8 form of count wide characters (count == npos: up to the
// terminator) to out.
void AppendUtf8(std::string& out, const wchar_t* text, size_t count = std::string::npos);
std::string ToUtf8(const wchar_t* text);

// Appends the wide form of count bytes of UTF-8 (npos: up to the
// terminator) to out.
void AppendWide(std::wstring& out, const char* text, size_t count = std::string::npos);
std::wstring ToWide(const char* text);

// Decodes one code point at text[0..count); returns the bytes used (at
// least 1 when count > 0) and stores the code point (U+FFFD when invalid).
size_t DecodeUtf8(const char* text, size_t count, char32_t& codePoint);
} // namespace win32
