// UTF-8 <-> UTF-16 at the Win32 boundary.
#pragma once

#include <string>

namespace orvel::win {

std::wstring widen(const std::string& utf8);
std::string narrow(const std::wstring& utf16);
std::string narrow(const wchar_t* utf16, size_t length);
// The system's text for a Win32 error code, without trailing line breaks.
std::string errorText(unsigned long code);

}  // namespace orvel::win
