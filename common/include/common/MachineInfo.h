// Facts about the machine: bitness, the first adapter's MAC address, the
// first disk's identity, hardware identifiers (answered here from /sys,
// /proc and the processor), and the system load. CMachineInfo holds nothing;
// the two system-time samples are guarded by their own lock.
#pragma once

#include <windows.h>

#include <string>

class CMachineInfo {
 public:
  // "64" on a 64-bit system (x64, Itanium or ARM64), else "32".
  std::wstring GetOsBitsText();
  int GetOsBits();
  // The native system information, or the process's when the native call is missing.
  void GetNativeSystemInfoSafe(SYSTEM_INFO* info);
  // "%X-%X-%X-%X-%X-%X" of the first adapter's address; empty without one.
  std::wstring GetMacAddress();
  // The first disk's model, "-" and its serial; "-" alone when unknown.
  std::wstring GetDiskId();
  // Values of hardware query index (0-6) into slots of 128 characters, or
  // only counted when slots is null. -1 for an index outside 0-6.
  int QueryWmiValues(int index, wchar_t (*slots)[128], int slotCount);
  // Baseboard serial, BIOS serial, disk id, processor id and MAC, joined by "-".
  std::wstring BuildMachineId();
};

// The MAC text of an address's first six bytes (no leading zeros, upper case).
std::wstring FormatMacAddress(const BYTE* address);
// A disk serial as the hardware query gives it, made readable: 40 hexadecimal
// digits are first decoded to 20 characters, then each pair of characters is
// swapped back (a trailing odd one dropped) and the spaces removed.
std::wstring DecodeWmiDiskSerial(const std::wstring& value);

void LogPoint(const char* label, const POINT& point);
void LogRect(const char* label, const RECT& rect);
// Stores the system times as the first (0) or the second (1) sample.
void SampleSystemTimes(int which);
int GetCpuUsagePercent();
int GetMemoryLoadPercent();
double GetTotalMemoryGB();
std::string GetCpuBrandString();

namespace machineinfo_testing {
// Folder standing for "/" when /sys is read (empty: the real one).
void SetSystemRoot(const std::string& root);
// Sets a sample directly (times in 100-nanosecond units).
void SetSample(int which, ULONGLONG idle, ULONGLONG kernel, ULONGLONG user);
}  // namespace machineinfo_testing
