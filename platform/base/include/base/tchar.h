#pragma once

// The wide character type of every text the host and the messages carry.
// Its width is the platform's: 16-bit UTF-16 on Windows, 32-bit on Linux.
// (Windows headers built with UNICODE declare the same type.)
typedef wchar_t TCHAR;
