/*
 * Gathers hardware identifiers from sysfs, CPUID and Win32-style system calls, and turns them into
 * a machine id, load figures and log lines. Identifiers take one path: RawValues collects the
 * strings for an index, QueryWmiValues normalises them into fixed slots, and BuildMachineId joins
 * the first value of several indexes with the disk id. CPU load needs three calls in order:
 * SampleSystemTimes(0), SampleSystemTimes(1) some time later, then GetCpuUsagePercent. The two
 * samples and the sysfs path prefix are shared state under one mutex.
 */
#include "common/MachineInfo.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "GLog.h"
#include "common/Convert.h"

namespace {

// Cumulative system times; load comes from the difference between two of these.
struct Sample {
  ULONGLONG idle = 0, kernel = 0, user = 0;
};

// Guards the two samples and the system root.
std::mutex& StateMutex() {
  static std::mutex mutex;
  return mutex;
}
// Slot 0 is the start of the measured interval, slot 1 its end.
Sample g_samples[2];
std::string g_systemRoot;

// Joined as text because the path operator / would drop the root in front of an absolute path such
// as "/sys/block". Callers get a copy, so they read files without holding the lock.
std::string SystemPath(const std::string& path) {
  std::lock_guard<std::mutex> lock(StateMutex());
  return g_systemRoot + path;
}

// A missing or unreadable file gives an empty string, which callers treat as "no value".
std::string ReadLine(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  // For text of blanks only, first is npos and the substr below would throw.
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::wstring Widen(const std::string& text) { return Utf8StringToWide(text); }

// A folder that cannot be opened gives an empty list; an error midway keeps the entries read so
// far.
std::vector<std::filesystem::path> SortedEntries(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> entries;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec))
    entries.push_back(it->path());
  // Directory order is unspecified. Sorting keeps the "first" disk and adapter, and so the machine
  // id, the same from run to run.
  std::sort(entries.begin(), entries.end());
  return entries;
}

bool Exists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

// Block devices that are disks of the machine (not loops, RAM or mapped devices).
std::vector<std::filesystem::path> Disks(bool fixedOnly) {
  std::vector<std::filesystem::path> disks;
  for (const auto& entry : SortedEntries(SystemPath("/sys/block"))) {
    const std::string name = entry.filename().string();
    static const char* const kVirtual[] = {"loop", "ram", "zram", "dm-", "md", "nbd", "sr", "fd"};
    // rfind at position 0 is a prefix test: "sr" drops "sr0" but not a name with "sr" further in.
    if (std::any_of(std::begin(kVirtual), std::end(kVirtual),
                    [&](const char* prefix) { return name.rfind(prefix, 0) == 0; }))
      continue;
    if (!Exists(entry / "device")) continue;
    // A disk without a "removable" file counts as fixed.
    if (fixedOnly && Trim(ReadLine(entry / "removable")) == "1") continue;
    disks.push_back(entry);
  }
  return disks;
}

std::string DiskModel(const std::filesystem::path& disk) { return Trim(ReadLine(disk / "device" / "model")); }

// The serial sits in different files depending on the driver, so the first non-empty one wins.
std::string DiskSerial(const std::filesystem::path& disk) {
  for (const char* file : {"device/serial", "serial", "device/vpd_unit_serial"}) {
    const std::string serial = Trim(ReadLine(disk / file));
    if (!serial.empty()) return serial;
  }
  return std::string();
}

// Network adapters of the machine's hardware, in name order.
std::vector<std::filesystem::path> HardwareAdapters() {
  std::vector<std::filesystem::path> adapters;
  for (const auto& entry : SortedEntries(SystemPath("/sys/class/net"))) {
    if (!Exists(entry / "device")) continue;
    const std::string address = Trim(ReadLine(entry / "address"));
    if (address.empty() || address == "00:00:00:00:00:00") continue;
    adapters.push_back(entry);
  }
  return adapters;
}

// CPUID leaf 1 as 16 hex digits, EDX before EAX: edx 0xBFEBFBFF and eax 0x000906EA give
// "BFEBFBFF000906EA". It describes the processor's model and features, so equal processors share
// it. Empty where the leaf is unavailable.
std::string ProcessorId() {
#if defined(__x86_64__) || defined(__i386__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return std::string();
  char text[17];
  std::snprintf(text, sizeof(text), "%08X%08X", edx, eax);
  return text;
#else
  return std::string();
#endif
}

// Raw values of one hardware query, before normalisation.
std::vector<std::string> RawValues(int index) {
  std::vector<std::string> values;
  // Empty values are dropped here, so QueryWmiValues counts only values that were found.
  auto add = [&](const std::string& value) {
    if (!value.empty()) values.push_back(value);
  };
  switch (index) {
    case 0:
      for (const auto& adapter : HardwareAdapters()) add(Trim(ReadLine(adapter / "device" / "modalias")));
      break;
    case 1:
      for (const auto& disk : Disks(true)) {
        // As the drive reports it: characters in swapped pairs, space padded.
        std::string serial = DiskSerial(disk);
        if (serial.empty()) continue;
        // The swap works on whole pairs, so an odd length is padded first: "AB12C" becomes "AB12C
        // " and then "BA21 C". DecodeWmiDiskSerial swaps it back and removes the blank; without
        // the padding it would lose the last character.
        if (serial.size() % 2) serial += ' ';
        for (std::size_t i = 0; i + 1 < serial.size(); i += 2) std::swap(serial[i], serial[i + 1]);
        add(serial);
      }
      break;
    case 2:
      add(Trim(ReadLine(SystemPath("/sys/class/dmi/id/board_serial"))));
      break;
    case 3:
      add(ProcessorId());
      break;
    case 4:
      add(Trim(ReadLine(SystemPath("/sys/class/dmi/id/product_serial"))));
      break;
    case 5:
      add(Trim(ReadLine(SystemPath("/sys/class/dmi/id/board_name"))));
      break;
    case 6:
      for (const auto& adapter : HardwareAdapters()) {
        std::string address = Trim(ReadLine(adapter / "address"));
        for (char& c : address) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        add(address);
      }
      break;
    default:
      break;
  }
  return values;
}

std::wstring Without(std::wstring text, wchar_t removed) {
  text.erase(std::remove(text.begin(), text.end(), removed), text.end());
  return text;
}

ULONGLONG Value(const FILETIME& time) {
  // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined.
  return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

}  // namespace

std::wstring CMachineInfo::GetOsBitsText() { return GetOsBits() == 64 ? L"64" : L"32"; }

int CMachineInfo::GetOsBits() {
  SYSTEM_INFO info{};
  GetNativeSystemInfoSafe(&info);
  switch (info.wProcessorArchitecture) {
    case PROCESSOR_ARCHITECTURE_AMD64:
    case PROCESSOR_ARCHITECTURE_IA64:
    case PROCESSOR_ARCHITECTURE_ARM64:
      return 64;
    default:
      return 32;
  }
}

// The native call reports the real processor even to a 32-bit process on 64-bit Windows, where
// GetSystemInfo describes the emulated one. That one is the fallback when the export is missing.
void CMachineInfo::GetNativeSystemInfoSafe(SYSTEM_INFO* info) {
  if (!info) return;
  HMODULE kernel32 = LoadLibraryW(L"kernel32.dll");
  using NativeFn = void (*)(SYSTEM_INFO*);
  auto native = kernel32 ? reinterpret_cast<NativeFn>(GetProcAddress(kernel32, "GetNativeSystemInfo")) : nullptr;
  if (native) {
    native(info);
  } else {
    GetSystemInfo(info);
  }
  // Released only after the call, since the function pointer is good only while the library is
  // loaded.
  if (kernel32) FreeLibrary(kernel32);
}

// Bytes are printed without leading zeros, so 00 1A 0B 2C 3D 4E gives "0-1A-B-2C-3D-4E". This
// differs from the form QueryWmiValues gives for index 6. The address must point to at least six
// bytes.
std::wstring FormatMacAddress(const BYTE* address) {
  wchar_t text[32];
  std::swprintf(text, 32, L"%X-%X-%X-%X-%X-%X", address[0], address[1], address[2], address[3], address[4], address[5]);
  return text;
}

std::wstring CMachineInfo::GetMacAddress() {
  constexpr ULONG kBufferBytes = 10368;
  // Rounded down to whole structures. If the list does not fit, the call fails and the result is
  // empty; there is no retry with a larger buffer.
  std::vector<IP_ADAPTER_INFO> buffer(kBufferBytes / sizeof(IP_ADAPTER_INFO));
  ULONG size = static_cast<ULONG>(buffer.size() * sizeof(IP_ADAPTER_INFO));
  if (GetAdaptersInfo(buffer.data(), &size) != ERROR_SUCCESS) return std::wstring();
  return FormatMacAddress(buffer[0].Address);
}

// Model and serial of the first disk, removable ones included, unlike index 1 of QueryWmiValues.
// Both are trimmed again after the cut, which can leave a blank at the end. Without a disk the
// result is "-".
std::wstring CMachineInfo::GetDiskId() {
  std::string model, serial;
  const auto disks = Disks(false);
  if (!disks.empty()) {
    model = DiskModel(disks.front()).substr(0, 40);
    serial = DiskSerial(disks.front()).substr(0, 20);
  }
  return Widen(Trim(model)) + L"-" + Widen(Trim(serial));
}

// Accepts a serial in two forms: 40 hex digits, decoded to 20 characters first ("4241" gives
// "BA"), or plain text. Either way the pairs are then swapped ("BA" to "AB") and blanks removed.
// An unpaired last character is dropped.
std::wstring DecodeWmiDiskSerial(const std::wstring& value) {
  std::wstring text = value;
  if (text.size() == 40 && std::all_of(text.begin(), text.end(), [](wchar_t c) { return std::iswxdigit(c) != 0; })) {
    std::wstring decoded;
    for (std::size_t i = 0; i < 40; i += 2)
      decoded += static_cast<wchar_t>(std::wcstol(text.substr(i, 2).c_str(), nullptr, 16));
    text = decoded;
  }
  std::wstring swapped;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    swapped += text[i + 1];
    swapped += text[i];
  }
  return Without(swapped, L' ');
}

// Returns the number of values, or -1 for an index outside 0 to 6. With null slots it counts them
// all and ignores slotCount; otherwise it stops when the slots are full. Index 6 loses its colons,
// so "00:1A:2B:3C:4D:5E" becomes "001A2B3C4D5E"; the others lose blanks.
int CMachineInfo::QueryWmiValues(int index, wchar_t (*slots)[128], int slotCount) {
  if (index < 0 || index > 6) return -1;
  int count = 0;
  for (const std::string& raw : RawValues(index)) {
    if (slots && count >= slotCount) break;
    std::wstring value = Widen(raw).substr(0, 127);
    if (index == 1) {
      value = DecodeWmiDiskSerial(value);
    } else {
      value = Without(value, index == 6 ? L':' : L' ');
    }
    if (slots) {
      // wcsncpy adds no terminator when the value fills all 127 characters, so the last element is
      // set by hand.
      std::wcsncpy(slots[count], value.c_str(), 127);
      slots[count][127] = L'\0';
    }
    ++count;
  }
  return count;
}

// Order: board serial, product serial, disk id, processor id, adapter address. A missing value
// leaves its place empty but keeps the dash, so with nothing found the id is "-----". Changing the
// order, the separators or the normalisation gives the same hardware a different id.
std::wstring CMachineInfo::BuildMachineId() {
  auto first = [this](int index) {
    wchar_t slot[1][128] = {{0}};
    return QueryWmiValues(index, slot, 1) > 0 ? std::wstring(slot[0]) : std::wstring();
  };
  return first(2) + L"-" + first(4) + L"-" + GetDiskId() + L"-" + first(3) + L"-" + first(6);
}

// The casts match %d, as LONG need not be an int. A null label prints as empty text.
void LogPoint(const char* label, const POINT& point) {
  GLog::InfoLogFmt("%s, pt(%d, %d)", label ? label : "", static_cast<int>(point.x), static_cast<int>(point.y));
}

void LogRect(const char* label, const RECT& rect) {
  GLog::InfoLogFmt("%s, rect(l=%d, t=%d, r=%d, b=%d, w=%d, h=%d)", label ? label : "", static_cast<int>(rect.left),
                   static_cast<int>(rect.top), static_cast<int>(rect.right), static_cast<int>(rect.bottom),
                   static_cast<int>(rect.right - rect.left), static_cast<int>(rect.bottom - rect.top));
}

// A failed reading or an invalid slot leaves the stored samples as they were.
void SampleSystemTimes(int which) {
  if (which != 0 && which != 1) return;
  FILETIME idle{}, kernel{}, user{};
  if (!GetSystemTimes(&idle, &kernel, &user)) return;
  std::lock_guard<std::mutex> lock(StateMutex());
  g_samples[which] = Sample{Value(idle), Value(kernel), Value(user)};
}

// Both samples are copied under one lock, so a concurrent SampleSystemTimes cannot change one of
// them halfway.
int GetCpuUsagePercent() {
  Sample first, second;
  {
    std::lock_guard<std::mutex> lock(StateMutex());
    first = g_samples[0];
    second = g_samples[1];
  }
  const long long idle = static_cast<long long>(second.idle - first.idle);
  const long long kernel = static_cast<long long>(second.kernel - first.kernel);
  const long long user = static_cast<long long>(second.user - first.user);
  // Kernel time already includes idle time, so idle is taken off once. With idle up by 600, kernel
  // by 700 and user by 300, total is 1000, busy is 400 and the result is 40.
  const long long total = kernel + user;
  const long long busy = total - idle;
  if (total <= 0 || busy <= 0) return 0;  // samples taken out of order give nothing
  return static_cast<int>(busy * 100 / total);
}

int GetMemoryLoadPercent() {
  MEMORYSTATUS status{};
  status.dwLength = sizeof(status);
  GlobalMemoryStatus(&status);
  return static_cast<int>(status.dwMemoryLoad);
}

// In units of 2^30 bytes, with the rest counted in whole megabytes: 8 GB and 512 MB give 8.5.
// Returns 0 when the query fails.
double GetTotalMemoryGB() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof(status);
  if (!GlobalMemoryStatusEx(&status)) return 0;
  const ULONGLONG gb = status.ullTotalPhys >> 30;
  const ULONGLONG mb = (status.ullTotalPhys & ((1ULL << 30) - 1)) >> 20;
  return static_cast<double>(gb) + static_cast<double>(mb) / 1024.0;
}

std::string GetCpuBrandString() {
#if defined(__x86_64__) || defined(__i386__)
  unsigned regs[12] = {0};
  // The highest extended leaf is checked first because the name is spread over three leaves,
  // 0x80000002 to 0x80000004. Each fills four registers, 16 bytes, so 48 bytes in all plus a
  // terminator.
  if (__get_cpuid_max(0x80000000u, nullptr) >= 0x80000004u) {
    for (unsigned leaf = 0; leaf < 3; ++leaf)
      __get_cpuid(0x80000002u + leaf, &regs[4 * leaf], &regs[4 * leaf + 1], &regs[4 * leaf + 2], &regs[4 * leaf + 3]);
    char brand[49] = {0};
    std::memcpy(brand, regs, 48);
    return brand;
  }
#endif
  // Fallback when CPUID has no name. This path ignores the system root set for sysfs.
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("model name", 0) == 0) {
      const auto colon = line.find(':');
      if (colon != std::string::npos) return Trim(line.substr(colon + 1));
    }
  }
  return std::string();
}

namespace machineinfo_testing {

// Redirects the sysfs reads to another tree; applies to later queries.
void SetSystemRoot(const std::string& root) {
  std::lock_guard<std::mutex> lock(StateMutex());
  g_systemRoot = root;
}

// Fills a slot directly, so GetCpuUsagePercent can be checked with known numbers.
void SetSample(int which, ULONGLONG idle, ULONGLONG kernel, ULONGLONG user) {
  if (which != 0 && which != 1) return;
  std::lock_guard<std::mutex> lock(StateMutex());
  g_samples[which] = Sample{idle, kernel, user};
}

}  // namespace machineinfo_testing
