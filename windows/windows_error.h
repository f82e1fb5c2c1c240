// System message for a Win32 error code.
#pragma once

#include <string>

#include <windows.h>

// Without the trailing line end; "Windows error N" when the system has none.
std::string windowsErrorText(DWORD code);
