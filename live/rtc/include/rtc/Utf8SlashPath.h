// Paths handed to the media and messaging kits: forward slashes, UTF-8.
#pragma once

#include <cstddef>
#include <string>

// Converts a path in the process code page to UTF-8 with every '\\' made '/',
// into buffer with its terminator. False, and buffer left empty, when the
// buffer is too small or the text cannot be converted.
bool ToUtf8SlashPath(const std::string& codePagePath, char* buffer, std::size_t bufferBytes);
