/*
 * Checks the hardware and system facts that CMachineInfo and its helper functions report, using
 * simulated inputs where the result must be exact. Architectures, adapters and system exports are
 * replaced through the win32 layer, and disk, board and network data come from a small directory
 * tree that stands in for the system root. The fixture undoes these process-wide replacements
 * after each test. Values that depend on the real machine, such as memory and processor, are
 * checked only for range or presence.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "GLogTesting.h"
#include "common/Convert.h"
#include "common/MachineInfo.h"

namespace {

class MachineInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's trees;
    // removing the folder first clears what an earlier run with the same id may have left.
    root_ = std::filesystem::temp_directory_path() / ("korvel_machine_" + std::to_string(getpid()));
    std::filesystem::remove_all(root_);
  }
  void TearDown() override {
    // The overrides are global, so they are taken back here even when a test stopped early at an
    // ASSERT.
    machineinfo_testing::SetSystemRoot("");
    win32::ResetMachineFacts();
    win32::RestoreSystemModules();
    std::filesystem::remove_all(root_);
  }

  void Put(const std::string& path, const std::string& content) {
    const auto full = root_ / path;
    std::filesystem::create_directories(full.parent_path());
    // The temporary stream is closed at the end of the statement, so the content is on disk before
    // the next call reads it. Text is written as given, with spaces and newlines, because trimming
    // is part of what is tested.
    std::ofstream(full) << content;
  }

  std::filesystem::path root_;
};

TEST_F(MachineInfoTest, Bitness) {
  struct Case {
    // What the system really is, and what a 32-bit process is told when it asks the ordinary way.
    WORD native, process;
    bool nativeExport;
    const wchar_t* text;
  } cases[] = {
      {PROCESSOR_ARCHITECTURE_AMD64, PROCESSOR_ARCHITECTURE_AMD64, true, L"64"},
      {PROCESSOR_ARCHITECTURE_IA64, PROCESSOR_ARCHITECTURE_IA64, true, L"64"},
      {PROCESSOR_ARCHITECTURE_ARM64, PROCESSOR_ARCHITECTURE_ARM64, true, L"64"},
      {PROCESSOR_ARCHITECTURE_INTEL, PROCESSOR_ARCHITECTURE_INTEL, true, L"32"},
      {PROCESSOR_ARCHITECTURE_ARM, PROCESSOR_ARCHITECTURE_ARM, true, L"32"},
      // A 32-bit process on a 64-bit system sees the real architecture...
      {PROCESSOR_ARCHITECTURE_AMD64, PROCESSOR_ARCHITECTURE_INTEL, true, L"64"},
      // ...unless the native call is missing.
      {PROCESSOR_ARCHITECTURE_AMD64, PROCESSOR_ARCHITECTURE_INTEL, false, L"32"},
  };
  for (const auto& c : cases) {
    // Brings back the export that an earlier row may have removed, so the rows don't depend on
    // their order.
    win32::RestoreSystemModules();
    if (!c.nativeExport) win32::RemoveSystemExport("kernel32.dll", "GetNativeSystemInfo");
    win32::SetProcessorArchitectures(c.native, c.process);
    CMachineInfo info;
    EXPECT_EQ(info.GetOsBitsText(), c.text) << c.native << "/" << c.process;
    EXPECT_EQ(info.GetOsBits(), std::wstring(c.text) == L"64" ? 64 : 32);
  }
}

TEST_F(MachineInfoTest, MacAddressOfTheFirstAdapter) {
  CMachineInfo info;
  win32::SetAdapters({{"eth0", {0x00, 0x1A, 0x2B, 0x0C, 0x4D, 0x5E}}, {"eth1", {1, 2, 3, 4, 5, 6}}});
  // Bytes are written in upper-case hexadecimal without a leading zero: 0x00 becomes 0 and 0x0C
  // becomes C. The second adapter is ignored.
  EXPECT_EQ(info.GetMacAddress(), L"0-1A-2B-C-4D-5E");
  win32::SetAdapters({{"wlan0", {0xFF, 0xEE, 0x00, 0x10, 0x01, 0xAB}}});
  EXPECT_EQ(info.GetMacAddress(), L"FF-EE-0-10-1-AB");
  win32::SetAdapters({});
  EXPECT_EQ(info.GetMacAddress(), L"");
  // A list that does not fit the buffer gives no address either.
  win32::SetAdapters(std::vector<win32::AdapterConfig>(100, {"veth", {1, 2, 3, 4, 5, 6}}));
  EXPECT_EQ(info.GetMacAddress(), L"");
}

TEST_F(MachineInfoTest, DiskIdentityAndHardwareQueries) {
  Put("sys/block/loop0/device/model", "loop");
  Put("sys/block/sda/device/model", "  Fast Disk 2000   \n");
  Put("sys/block/sda/device/serial", "  SN12345 \n");
  Put("sys/block/sda/removable", "0\n");
  Put("sys/block/sdb/device/model", "Second");
  Put("sys/block/sdb/device/serial", "XY987");
  Put("sys/block/sdb/removable", "0\n");
  // This disk is marked removable, so its serial must not turn up among the fixed disks.
  Put("sys/block/sdc/device/serial", "USBSTICK");
  Put("sys/block/sdc/removable", "1\n");
  Put("sys/class/net/eth1/address", "00:1a:2b:0c:4d:5e\n");
  Put("sys/class/net/eth1/device/modalias", "pci:v00008086d0000100E sv\n");
  Put("sys/class/net/lo/address", "00:00:00:00:00:00\n");
  Put("sys/class/dmi/id/board_serial", "BS 42\n");
  Put("sys/class/dmi/id/product_serial", "PS-7\n");
  Put("sys/class/dmi/id/board_name", "Board X 1\n");
  machineinfo_testing::SetSystemRoot(root_.string());

  CMachineInfo info;
  // Model and serial are trimmed at the ends and joined by a dash; spaces inside the model stay.
  // The WMI-style queries below remove inner spaces too, so "BS 42" becomes BS42.
  EXPECT_EQ(info.GetDiskId(), L"Fast Disk 2000-SN12345");

  struct Case {
    int index;
    std::vector<std::wstring> values;
  } cases[] = {
      {0, {L"pci:v00008086d0000100Esv"}},
      {1, {L"SN12345", L"XY987"}},  // fixed disks only
      {2, {L"BS42"}},
      {4, {L"PS-7"}},
      {5, {L"BoardX1"}},
      {6, {L"001A2B0C4D5E"}},
  };
  for (const auto& c : cases) {
    wchar_t slots[4][128] = {};
    ASSERT_EQ(info.QueryWmiValues(c.index, slots, 4), static_cast<int>(c.values.size())) << c.index;
    for (std::size_t i = 0; i < c.values.size(); ++i) EXPECT_EQ(std::wstring(slots[i]), c.values[i]) << c.index;
    // With null slots and a capacity of 0 the call returns how many values there are, whereas a
    // capacity of 1 with two serials returns 1.
    EXPECT_EQ(info.QueryWmiValues(c.index, nullptr, 0), static_cast<int>(c.values.size())) << c.index;
  }
  wchar_t one[1][128] = {};
  EXPECT_EQ(info.QueryWmiValues(1, one, 1), 1);  // stops when the slots are full
  // The marker character shows that an unknown index returns -1 without touching the slots.
  wchar_t untouched[1][128] = {{L'x', 0}};
  EXPECT_EQ(info.QueryWmiValues(7, untouched, 1), -1);
  EXPECT_EQ(info.QueryWmiValues(-1, untouched, 1), -1);
  EXPECT_EQ(untouched[0][0], L'x');

  wchar_t processor[1][128] = {};
  // The processor value comes from the real machine, so it is queried first and inserted into the
  // expected id; it may be empty.
  const std::wstring cpu = info.QueryWmiValues(3, processor, 1) > 0 ? processor[0] : L"";
  EXPECT_EQ(info.BuildMachineId(), L"BS42-PS-7-Fast Disk 2000-SN12345-" + cpu + L"-001A2B0C4D5E");

  // This folder does not exist. The disk id shrinks to its bare dash, and a known index without
  // data gives 0, not the -1 of an unknown index.
  machineinfo_testing::SetSystemRoot((root_ / "empty").string());
  EXPECT_EQ(info.GetDiskId(), L"-");
  EXPECT_EQ(info.QueryWmiValues(6, nullptr, 0), 0);
}

TEST_F(MachineInfoTest, DiskSerialDecoding) {
  // An ATA serial as the drive stores it: space padded, characters in swapped pairs.
  const std::string readable = "     WD-WCC4E1234567";
  std::string raw = readable;
  // Swaps the characters of each pair, as in "1234" to "2143"; decoding does the same swap again.
  for (std::size_t i = 0; i + 1 < raw.size(); i += 2) std::swap(raw[i], raw[i + 1]);
  std::string hex;
  for (unsigned char c : raw) {
    // Two digits and the terminator. The loop variable is unsigned so that a high byte can't widen
    // to more digits.
    char pair[3];
    std::snprintf(pair, sizeof(pair), "%02x", c);
    hex += pair;
  }
  // Five spaces and fifteen characters make 20 bytes, thus 40 hexadecimal digits, the length that
  // the last table row uses with letters that are not hexadecimal.
  ASSERT_EQ(hex.size(), 40u);
  struct Case {
    std::wstring value;
    std::wstring decoded;
  } cases[] = {
      {Utf8StringToWide(hex), L"WD-WCC4E1234567"},
      {Utf8StringToWide(raw), L"WD-WCC4E1234567"},
      {L"1234", L"2143"},
      {L"abc", L"ba"},
      {L"", L""},
      {std::wstring(40, L'g'), std::wstring(40, L'g')},  // 40 characters but not hexadecimal
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeWmiDiskSerial(c.value), c.decoded) << WideStringToUtf8(c.value);
}

TEST_F(MachineInfoTest, LoadAndLogging) {
  struct Case {
    ULONGLONG idle, kernel, user;
    int percent;
  } cases[] = {{50, 100, 100, 75}, {0, 0, 0, 0}, {200, 150, 50, 0}, {300, 150, 50, 0}, {0, 30, 70, 100}, {static_cast<ULONGLONG>(-500), static_cast<ULONGLONG>(-100), 0, 0}};
  for (const auto& c : cases) {
    machineinfo_testing::SetSample(0, 1000, 2000, 3000);
    // The negative differences in the last row wrap in unsigned arithmetic, so adding them simply
    // lowers the counter: 1000 becomes 500.
    machineinfo_testing::SetSample(1, 1000 + c.idle, 2000 + c.kernel, 3000 + c.user);
    EXPECT_EQ(GetCpuUsagePercent(), c.percent) << c.idle << " " << c.kernel << " " << c.user;
  }
  // Two real samples taken directly after each other may span almost no time, so only the range of
  // the result is checked.
  SampleSystemTimes(0);
  SampleSystemTimes(1);
  const int usage = GetCpuUsagePercent();
  EXPECT_GE(usage, 0);
  EXPECT_LE(usage, 100);
  EXPECT_GE(GetMemoryLoadPercent(), 0);
  EXPECT_LE(GetMemoryLoadPercent(), 100);
  EXPECT_GT(GetTotalMemoryGB(), 0.0);
#if defined(__x86_64__) || defined(__i386__)
  EXPECT_FALSE(GetCpuBrandString().empty());
#endif

  glog_testing::LogCapture log;
  LogPoint("cursor", POINT{3, -4});
  LogRect("window", RECT{10, 20, 110, 70});
  EXPECT_TRUE(log.Contains("cursor, pt(3, -4)"));
  // Width and height are derived from the edges: 110 - 10 is 100 and 70 - 20 is 50.
  EXPECT_TRUE(log.Contains("window, rect(l=10, t=20, r=110, b=70, w=100, h=50)"));
}

}  // namespace
