/*
 * Fills a GUID from sixteen random bytes of the kernel, then overwrites the version and variant
 * bits; a null pointer or a failed read returns E_FAIL before anything is stored.
 */
#include "win32/guid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

HRESULT CoCreateGuid(GUID* guid) {
  if (!guid) return E_FAIL;
  unsigned char bytes[16];
  size_t done = 0;
  while (done < sizeof bytes) {
    const ssize_t n = getrandom(bytes + done, sizeof bytes - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return E_FAIL;
    }
    // getrandom may deliver fewer bytes than asked, so the next round resumes at done.
    done += static_cast<size_t>(n);
  }
  std::memcpy(&guid->Data1, bytes, 4);
  std::memcpy(&guid->Data2, bytes + 4, 2);
  std::memcpy(&guid->Data3, bytes + 6, 2);
  std::memcpy(guid->Data4, bytes + 8, 8);
  guid->Data3 = static_cast<std::uint16_t>((guid->Data3 & 0x0FFF) | 0x4000);       // version 4
  guid->Data4[0] = static_cast<std::uint8_t>((guid->Data4[0] & 0x3F) | 0x80);      // variant 1
  return S_OK;
}
