// Machine facts: processor architecture (from uname), network adapters (from
// getifaddrs: every interface but loopback that has a hardware address, in the
// system's order), processor times (/proc/stat) and memory (/proc/meminfo).
// Tests replace the architecture and the adapters. GetNativeSystemInfo is
// also an export of kernel32.dll (library.h).
#pragma once

#include <string>
#include <vector>

#include "win32/types.h"

#define PROCESSOR_ARCHITECTURE_INTEL 0
#define PROCESSOR_ARCHITECTURE_ARM 5
#define PROCESSOR_ARCHITECTURE_IA64 6
#define PROCESSOR_ARCHITECTURE_AMD64 9
#define PROCESSOR_ARCHITECTURE_ARM64 12
#define PROCESSOR_ARCHITECTURE_UNKNOWN 0xFFFF

struct SYSTEM_INFO {
  WORD wProcessorArchitecture;
  WORD wReserved;
  DWORD dwPageSize;
  LPVOID lpMinimumApplicationAddress;
  LPVOID lpMaximumApplicationAddress;
  DWORD_PTR dwActiveProcessorMask;
  DWORD dwNumberOfProcessors;
  DWORD dwProcessorType;
  DWORD dwAllocationGranularity;
  WORD wProcessorLevel;
  WORD wProcessorRevision;
};
using LPSYSTEM_INFO = SYSTEM_INFO*;

// What the calling process sees (a 32-bit process on a 64-bit system sees 32-bit).
void GetSystemInfo(LPSYSTEM_INFO info);
// The machine's own architecture.
void GetNativeSystemInfo(LPSYSTEM_INFO info);

#define MAX_ADAPTER_NAME_LENGTH 256
#define MAX_ADAPTER_DESCRIPTION_LENGTH 128
#define MAX_ADAPTER_ADDRESS_LENGTH 8
#define MIB_IF_TYPE_ETHERNET 6
#ifndef ERROR_BUFFER_OVERFLOW
#define ERROR_BUFFER_OVERFLOW 111
#endif
#ifndef ERROR_NO_DATA
#define ERROR_NO_DATA 232
#endif

struct IP_ADAPTER_INFO {
  IP_ADAPTER_INFO* Next;
  DWORD ComboIndex;
  char AdapterName[MAX_ADAPTER_NAME_LENGTH + 4];
  char Description[MAX_ADAPTER_DESCRIPTION_LENGTH + 4];
  UINT AddressLength;
  BYTE Address[MAX_ADAPTER_ADDRESS_LENGTH];
  DWORD Index;
  UINT Type;
  UINT DhcpEnabled;
};
using PIP_ADAPTER_INFO = IP_ADAPTER_INFO*;

// ERROR_SUCCESS with the list in the buffer; ERROR_BUFFER_OVERFLOW with the
// size needed in *size; ERROR_NO_DATA when there is no adapter.
ULONG GetAdaptersInfo(PIP_ADAPTER_INFO adapters, ULONG* size);

// Times in 100-nanosecond units since boot; kernel time includes idle time.
BOOL GetSystemTimes(FILETIME* idle, FILETIME* kernel, FILETIME* user);

struct MEMORYSTATUS {
  DWORD dwLength;
  DWORD dwMemoryLoad;
  SIZE_T dwTotalPhys;
  SIZE_T dwAvailPhys;
  SIZE_T dwTotalPageFile;
  SIZE_T dwAvailPageFile;
  SIZE_T dwTotalVirtual;
  SIZE_T dwAvailVirtual;
};
struct MEMORYSTATUSEX {
  DWORD dwLength;
  DWORD dwMemoryLoad;
  ULONGLONG ullTotalPhys;
  ULONGLONG ullAvailPhys;
  ULONGLONG ullTotalPageFile;
  ULONGLONG ullAvailPageFile;
  ULONGLONG ullTotalVirtual;
  ULONGLONG ullAvailVirtual;
  ULONGLONG ullAvailExtendedVirtual;
};
void GlobalMemoryStatus(MEMORYSTATUS* status);
// Needs dwLength set to the structure's size.
BOOL GlobalMemoryStatusEx(MEMORYSTATUSEX* status);

namespace win32 {

struct AdapterConfig {
  std::string name;
  std::vector<BYTE> address;
};

// Replaces the machine's architectures (PROCESSOR_ARCHITECTURE_*).
void SetProcessorArchitectures(WORD native, WORD process);
// Replaces the machine's adapters.
void SetAdapters(const std::vector<AdapterConfig>& adapters);
// Back to the machine's own facts.
void ResetMachineFacts();
// Architecture of a uname machine name ("x86_64" is AMD64).
WORD ArchitectureOfMachine(const std::string& machine);

}  // namespace win32
