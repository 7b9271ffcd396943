// Conversions between wide text (std::wstring), UTF-8, code page 936 and the
// thread code page (UTF-8 on this platform); numbers to and from text; the
// program's own module paths. Stateless: any thread may call any function.
// None throws or logs; failure gives an empty result.
#pragma once

#include <string>
#include <vector>

std::string WideToUtf8(const wchar_t* text);
std::string WideStringToUtf8(const std::wstring& text);
std::wstring Utf8ToWide(const char* text);
std::wstring Utf8StringToWide(const std::string& text);

// Code page 936 is only for the texts the messaging kit exchanges.
std::string Utf8ToGbk(const char* text);
std::string GbkToUtf8(const char* text);
std::string GbkToUtf8(const std::string& text);

std::string WideToAnsi(const wchar_t* text);
std::string WideToAnsi(const std::wstring& text);
std::wstring AnsiToCStringW(const char* text);
std::wstring AnsiToCStringW(const std::string& text);

// C library rules: the text's leading number, 0 when there is none (out of
// range values are clamped).
float StringToFloat(const std::string& text);
int StringToInt(const std::string& text);
std::string FloatToString(float value);
std::string IntToString(int value);
// Upper-case hexadecimal without prefix; negatives show 32-bit two's complement.
std::wstring IntToHexString(int value);
// Hexadecimal with or without "0x"/"0X"; the low 32 bits; 0 when no number.
int HexStringToInt(const std::wstring& text);
// Appends every non-empty piece between separators to `list` (not cleared
// first) and returns the list's new size.
int SplitString(const std::wstring& text, const std::wstring& separator, std::vector<std::wstring>& list);

// The running executable and loaded modules, in the thread code page. Folders
// end with the path separator.
std::string GetExePathA();
std::string GetExeFolderA();
std::string GetExeFileNameA();
// A name that matches no loaded module gives the executable's path.
std::string GetModulePathA(const char* moduleName);
std::string GetModuleFolderA(const char* moduleName);
std::string GetModuleRootA(const char* moduleName);
