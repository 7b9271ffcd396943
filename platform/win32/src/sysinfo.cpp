#include "win32/sysinfo.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>

#include "win32/detail/exports.h"

namespace {

// Guards the test replacements.
std::mutex& MachineMutex() {
  static std::mutex mutex;
  return mutex;
}

struct Overrides {
  std::optional<std::pair<WORD, WORD>> architectures;
  std::optional<std::vector<win32::AdapterConfig>> adapters;
};

Overrides& OverridesLocked() {
  static Overrides overrides;
  return overrides;
}

WORD NativeArchitecture() {
  struct utsname name {};
  if (uname(&name) != 0) return PROCESSOR_ARCHITECTURE_UNKNOWN;
  return win32::ArchitectureOfMachine(name.machine);
}

WORD ProcessArchitecture(WORD native) {
  if (sizeof(void*) == 8) return native;
  if (native == PROCESSOR_ARCHITECTURE_AMD64) return PROCESSOR_ARCHITECTURE_INTEL;
  if (native == PROCESSOR_ARCHITECTURE_ARM64) return PROCESSOR_ARCHITECTURE_ARM;
  return native;
}

void Fill(LPSYSTEM_INFO info, WORD architecture) {
  std::memset(info, 0, sizeof(*info));
  info->wProcessorArchitecture = architecture;
  const long page = sysconf(_SC_PAGESIZE);
  info->dwPageSize = page > 0 ? static_cast<DWORD>(page) : 4096;
  info->dwAllocationGranularity = 65536;
  const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  info->dwNumberOfProcessors = cpus > 0 ? static_cast<DWORD>(cpus) : 1;
  info->dwActiveProcessorMask = info->dwNumberOfProcessors >= 8 * sizeof(DWORD_PTR)
                                    ? ~static_cast<DWORD_PTR>(0)
                                    : ((static_cast<DWORD_PTR>(1) << info->dwNumberOfProcessors) - 1);
}

std::pair<WORD, WORD> Architectures() {
  {
    std::lock_guard<std::mutex> lock(MachineMutex());
    if (OverridesLocked().architectures) return *OverridesLocked().architectures;
  }
  const WORD native = NativeArchitecture();
  return {native, ProcessArchitecture(native)};
}

std::vector<win32::AdapterConfig> MachineAdapters(std::vector<int>* indexes, std::vector<bool>* ethernet) {
  std::vector<win32::AdapterConfig> adapters;
  struct ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return adapters;
  for (struct ifaddrs* it = list; it; it = it->ifa_next) {
    if (!it->ifa_addr || it->ifa_addr->sa_family != AF_PACKET || (it->ifa_flags & IFF_LOOPBACK)) continue;
    const auto* link = reinterpret_cast<const struct sockaddr_ll*>(it->ifa_addr);
    if (link->sll_halen == 0) continue;
    win32::AdapterConfig adapter;
    adapter.name = it->ifa_name ? it->ifa_name : "";
    adapter.address.assign(link->sll_addr, link->sll_addr + std::min<int>(link->sll_halen, MAX_ADAPTER_ADDRESS_LENGTH));
    adapters.push_back(adapter);
    indexes->push_back(link->sll_ifindex);
    ethernet->push_back(link->sll_hatype == ARPHRD_ETHER);
  }
  freeifaddrs(list);
  return adapters;
}

ULONGLONG TicksTo100ns(unsigned long long ticks) {
  const long perSecond = sysconf(_SC_CLK_TCK);
  return ticks * (10000000ULL / static_cast<ULONGLONG>(perSecond > 0 ? perSecond : 100));
}

void SetFileTime(FILETIME* target, ULONGLONG value) {
  if (!target) return;
  target->dwLowDateTime = static_cast<DWORD>(value);
  target->dwHighDateTime = static_cast<DWORD>(value >> 32);
}

struct MemoryFacts {
  ULONGLONG total = 0, available = 0, swapTotal = 0, swapFree = 0;
};

bool ReadMemory(MemoryFacts* facts) {
  std::ifstream in("/proc/meminfo");
  std::string line;
  bool any = false;
  while (std::getline(in, line)) {
    char key[64] = {0};
    unsigned long long kb = 0;
    if (std::sscanf(line.c_str(), "%63[^:]: %llu", key, &kb) != 2) continue;
    const ULONGLONG bytes = kb * 1024ULL;
    if (std::strcmp(key, "MemTotal") == 0) {
      facts->total = bytes;
      any = true;
    } else if (std::strcmp(key, "MemAvailable") == 0) {
      facts->available = bytes;
    } else if (std::strcmp(key, "SwapTotal") == 0) {
      facts->swapTotal = bytes;
    } else if (std::strcmp(key, "SwapFree") == 0) {
      facts->swapFree = bytes;
    }
  }
  return any;
}

ULONGLONG AddressSpace() { return sizeof(void*) == 8 ? (1ULL << 47) : (1ULL << 31); }

}  // namespace

namespace win32 {

WORD ArchitectureOfMachine(const std::string& machine) {
  if (machine == "x86_64" || machine == "amd64") return PROCESSOR_ARCHITECTURE_AMD64;
  if (machine == "aarch64" || machine == "arm64") return PROCESSOR_ARCHITECTURE_ARM64;
  if (machine == "ia64") return PROCESSOR_ARCHITECTURE_IA64;
  if (machine.size() == 4 && machine[0] == 'i' && machine.substr(2) == "86") return PROCESSOR_ARCHITECTURE_INTEL;
  if (machine.rfind("arm", 0) == 0) return PROCESSOR_ARCHITECTURE_ARM;
  return PROCESSOR_ARCHITECTURE_UNKNOWN;
}

void SetProcessorArchitectures(WORD native, WORD process) {
  std::lock_guard<std::mutex> lock(MachineMutex());
  OverridesLocked().architectures = std::make_pair(native, process);
}

void SetAdapters(const std::vector<AdapterConfig>& adapters) {
  std::lock_guard<std::mutex> lock(MachineMutex());
  OverridesLocked().adapters = adapters;
}

void ResetMachineFacts() {
  std::lock_guard<std::mutex> lock(MachineMutex());
  OverridesLocked() = Overrides{};
}

}  // namespace win32

void GetSystemInfo(LPSYSTEM_INFO info) {
  if (info) Fill(info, Architectures().second);
}

void GetNativeSystemInfo(LPSYSTEM_INFO info) {
  if (info) Fill(info, Architectures().first);
}

namespace win32::detail {

void Kernel32GetNativeSystemInfo(SYSTEM_INFO* info) { GetNativeSystemInfo(info); }

}  // namespace win32::detail

ULONG GetAdaptersInfo(PIP_ADAPTER_INFO adapters, ULONG* size) {
  if (!size) return ERROR_INVALID_PARAMETER;
  std::vector<win32::AdapterConfig> list;
  std::vector<int> indexes;
  std::vector<bool> ethernet;
  {
    std::lock_guard<std::mutex> lock(MachineMutex());
    if (OverridesLocked().adapters) {
      list = *OverridesLocked().adapters;
      for (std::size_t i = 0; i < list.size(); ++i) {
        indexes.push_back(static_cast<int>(i + 2));
        ethernet.push_back(true);
      }
    }
  }
  if (indexes.empty() && list.empty()) {
    std::lock_guard<std::mutex> lock(MachineMutex());
    if (!OverridesLocked().adapters) list = MachineAdapters(&indexes, &ethernet);
  }
  if (list.empty()) return ERROR_NO_DATA;
  const ULONG needed = static_cast<ULONG>(list.size() * sizeof(IP_ADAPTER_INFO));
  if (!adapters || *size < needed) {
    *size = needed;
    return ERROR_BUFFER_OVERFLOW;
  }
  std::memset(adapters, 0, needed);
  for (std::size_t i = 0; i < list.size(); ++i) {
    IP_ADAPTER_INFO& entry = adapters[i];
    entry.Next = i + 1 < list.size() ? &adapters[i + 1] : nullptr;
    entry.ComboIndex = static_cast<DWORD>(indexes[i]);
    std::snprintf(entry.AdapterName, sizeof(entry.AdapterName), "%s", list[i].name.c_str());
    std::snprintf(entry.Description, sizeof(entry.Description), "%s", list[i].name.c_str());
    entry.AddressLength = static_cast<UINT>(std::min<std::size_t>(list[i].address.size(), MAX_ADAPTER_ADDRESS_LENGTH));
    std::memcpy(entry.Address, list[i].address.data(), entry.AddressLength);
    entry.Index = static_cast<DWORD>(indexes[i]);
    entry.Type = ethernet[i] ? MIB_IF_TYPE_ETHERNET : 1;
  }
  return ERROR_SUCCESS;
}

BOOL GetSystemTimes(FILETIME* idle, FILETIME* kernel, FILETIME* user) {
  std::ifstream in("/proc/stat");
  std::string line;
  if (!std::getline(in, line)) return FALSE;
  unsigned long long u = 0, nice = 0, system = 0, idleTicks = 0, iowait = 0, irq = 0, softirq = 0;
  if (std::sscanf(line.c_str(), "cpu %llu %llu %llu %llu %llu %llu %llu", &u, &nice, &system, &idleTicks, &iowait, &irq,
                  &softirq) < 4) {
    return FALSE;
  }
  const ULONGLONG idleTime = TicksTo100ns(idleTicks + iowait);
  SetFileTime(idle, idleTime);
  SetFileTime(kernel, TicksTo100ns(system + irq + softirq) + idleTime);
  SetFileTime(user, TicksTo100ns(u + nice));
  return TRUE;
}

void GlobalMemoryStatus(MEMORYSTATUS* status) {
  if (!status) return;
  MEMORYSTATUSEX ex{};
  ex.dwLength = sizeof(ex);
  GlobalMemoryStatusEx(&ex);
  status->dwLength = sizeof(*status);
  status->dwMemoryLoad = ex.dwMemoryLoad;
  status->dwTotalPhys = static_cast<SIZE_T>(ex.ullTotalPhys);
  status->dwAvailPhys = static_cast<SIZE_T>(ex.ullAvailPhys);
  status->dwTotalPageFile = static_cast<SIZE_T>(ex.ullTotalPageFile);
  status->dwAvailPageFile = static_cast<SIZE_T>(ex.ullAvailPageFile);
  status->dwTotalVirtual = static_cast<SIZE_T>(ex.ullTotalVirtual);
  status->dwAvailVirtual = static_cast<SIZE_T>(ex.ullAvailVirtual);
}

BOOL GlobalMemoryStatusEx(MEMORYSTATUSEX* status) {
  if (!status || status->dwLength != sizeof(MEMORYSTATUSEX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  MemoryFacts facts;
  if (!ReadMemory(&facts)) return FALSE;
  status->ullTotalPhys = facts.total;
  status->ullAvailPhys = facts.available;
  status->dwMemoryLoad =
      facts.total ? static_cast<DWORD>((facts.total - std::min(facts.available, facts.total)) * 100 / facts.total) : 0;
  status->ullTotalPageFile = facts.total + facts.swapTotal;
  status->ullAvailPageFile = facts.available + facts.swapFree;
  status->ullTotalVirtual = AddressSpace();
  status->ullAvailVirtual = AddressSpace();
  status->ullAvailExtendedVirtual = 0;
  return TRUE;
}
