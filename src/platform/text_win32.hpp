#pragma once
// Text between the program (single-byte, in the ANSI code page) and the Windows
// services, shared by the Windows files of this folder.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

namespace dotwright::platform {

// The text as UTF-16 for the wide services; empty when it cannot be converted.
std::wstring Widen(const std::string& text);

// UTF-16 from the services back to the program's text.
std::string Narrow(const wchar_t* text, std::size_t size);

// The system's own text for an error code, without the line end it comes with.
std::string Reason(DWORD error);

}  // namespace dotwright::platform
