/*
 * Checks the registry that hands out video slots per uid, keeps their stacking order and maps
 * relative rectangles into a pixel area. Three tables of cases drive the slot, stacking and
 * mapping checks; single tests add resizing, replacement, copying and concurrent use. The tests
 * share one process-wide registry, so the fixture resets it around each of them, and a case's
 * steps build on each other only within that one test. Slots count down from 19, while the
 * stacking order lists the topmost slot first.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <numeric>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ui/VideoSlotRegistry.h"

using SOUI::CRect;
using ::testing::ElementsAreArray;

namespace {

// Rectangles are compared as text so that a failed check prints the four coordinates.
std::string Text(const CRect& r) {
  return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + ")";
}

// Half-open range: Iota(0, 3) gives 0, 1, 2, and equal bounds give an empty list. The bounds must
// not be reversed, because a negative difference would become a huge vector size.
std::vector<int> Iota(int from, int to) {
  std::vector<int> v(to - from);
  std::iota(v.begin(), v.end(), from);
  return v;
}

// The registry is a singleton that outlives a test. Resetting before and after keeps slots,
// stacking and rectangles of one test from changing the answers in another.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { registry().ResetForTesting(); }
  void TearDown() override { registry().ResetForTesting(); }
  static CVideoSlotRegistry& registry() { return CVideoSlotRegistry::GetInstance(); }
};

// ---- slots

struct SlotCase {
  // Becomes part of the generated test name, so it must be unique in its table and hold only
  // letters, digits or underscores.
  const char* name;
  std::vector<std::uint32_t> uids;  // asked in this order
  std::vector<int> slots;           // the answers
};
void PrintTo(const SlotCase& c, std::ostream* os) { *os << c.name; }

class SlotTable : public RegistryTest, public ::testing::WithParamInterface<SlotCase> {};

TEST_P(SlotTable, UidsGetTheseSlots) {
  std::vector<int> got;
  // Asking is what assigns a slot, so the order of the uids decides the answers.
  for (std::uint32_t uid : GetParam().uids) got.push_back(registry().GetOrAssignSlot(uid));
  EXPECT_EQ(got, GetParam().slots);
}

std::vector<SlotCase> SlotCases() {
  std::vector<SlotCase> cases = {
      {"FromTheBackAndKeptPerUid", {1001, 1002, 1001}, {19, 18, 19}},
      {"UidZeroIsAUidLikeAnyOther", {0, 7, 0}, {19, 18, 19}},
  };
  // Twenty new uids use up the slots: 2000 gets 19, 2001 gets 18, and so on down to 2019 with 0.
  // After that the unknown 9999 and 9998 get -1, while 2000 and 2019 still get 19 and 0.
  SlotCase full{"WhenAllAreTakenNewUidsGetMinusOneKnownOnesTheirSlot", {}, {}};
  for (std::uint32_t i = 0; i < 20; ++i) {
    full.uids.push_back(2000 + i);
    full.slots.push_back(19 - static_cast<int>(i));
  }
  full.uids.insert(full.uids.end(), {9999, 2000, 2019, 9998});
  full.slots.insert(full.slots.end(), {-1, 19, 0, -1});
  cases.push_back(full);
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Registry, SlotTable, ::testing::ValuesIn(SlotCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RegistryTest, ThereAreTwentySlots) { EXPECT_EQ(registry().GetSlotCount(), 20); }

// ---- stacking

struct StackCase {
  const char* name;
  std::vector<int> broughtToTop;
  std::vector<int> zOrder;
};
void PrintTo(const StackCase& c, std::ostream* os) { *os << c.name; }

class StackTable : public RegistryTest, public ::testing::WithParamInterface<StackCase> {};

TEST_P(StackTable, BringingSlotsToTopGivesThisOrder) {
  for (int slot : GetParam().broughtToTop) registry().BringSlotToTop(slot);
  EXPECT_EQ(registry().GetZOrder(), GetParam().zOrder);
}

// Joins runs of slots into one expected order. With 5 brought to the top, {5}, 0 to 4 and 6 to 19
// make up the twenty slots, with no second 5.
std::vector<int> Concat(std::initializer_list<std::vector<int>> parts) {
  std::vector<int> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Expected orders run from top to bottom. For 19, 3, 12 the last one brought leads, giving 12, 3,
// 19, and the untouched slots keep their relative order behind them. Slot 25 is added rather than
// moved, so that list has 21 entries.
const StackCase kStackCases[] = {
    {"Fresh", {}, Iota(0, 20)},
    {"FiveMovesToTheFront", {5}, Concat({{5}, Iota(0, 5), Iota(6, 20)})},
    {"AgainChangesNothing", {5, 5}, Concat({{5}, Iota(0, 5), Iota(6, 20)})},
    {"TheLastBroughtEndsOnTop", {19, 3, 12}, Concat({{12, 3, 19}, Iota(0, 3), Iota(4, 12), Iota(13, 19)})},
    {"TheBottomOneToTheTop", {19}, Concat({{19}, Iota(0, 19)})},
    // -1 is what a full registry hands out; it is no slot.
    {"MinusOneIsIgnored", {4, -1}, Concat({{4}, Iota(0, 4), Iota(5, 20)})},
    {"ASlotNotInTheListIsPutInFront", {25}, Concat({{25}, Iota(0, 20)})},
};

INSTANTIATE_TEST_SUITE_P(Registry, StackTable, ::testing::ValuesIn(kStackCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- mapping

struct MapCase {
  const char* name;
  CRect area;  // as given to SetAreaRect
  FreeRect relative;
  CRect absolute;
};
void PrintTo(const MapCase& c, std::ostream* os) { *os << c.name; }

class MapTable : public RegistryTest, public ::testing::WithParamInterface<MapCase> {};

// The same relative rectangle goes through a student's entry, the document camera's entry and
// CVideoRect directly; the three must agree to the pixel.
TEST_P(MapTable, RelativeRectanglesMapIntoTheArea) {
  const MapCase& c = GetParam();
  registry().SetAreaRect(c.area.left, c.area.top, c.area.right, c.area.bottom);
  registry().SetStudentRects({{42, c.relative}});
  registry().SetHighMeterRect(c.relative);
  EXPECT_EQ(Text(registry().GetStudentRect(42)), Text(c.absolute));
  EXPECT_EQ(Text(registry().GetHighMeterRect()), Text(c.absolute));
  EXPECT_EQ(Text(CVideoRect(c.area.left, c.area.top, c.area.right, c.area.bottom).ToAbsolute(c.relative)),
            Text(c.absolute));
}

// Each edge is the area's origin plus the fraction of its size, with the decimals dropped. In
// Quarter the area is 1520 by 855: left is 28 + 760 = 788, and top is 70 + 427.5 = 497.5, which
// becomes 497. Truncation toward zero shows with a negative edge: -1.5 becomes -1, where flooring
// would give -2.
const MapCase kMapCases[] = {
    {"Quarter", CRect(28, 70, 1548, 925), FreeRect(0.5, 0.5, 0.75, 0.75), CRect(788, 497, 1168, 711)},
    {"WholeArea", CRect(28, 70, 1548, 925), FreeRect(0, 0, 1, 1), CRect(28, 70, 1548, 925)},
    {"OutsideIsNotClipped", CRect(28, 70, 1548, 925), FreeRect(-0.1, 0, 1.2, 0.5), CRect(-124, 70, 1852, 497)},
    {"TruncatedTowardZeroNotFloored", CRect(0, 0, 1000, 1000), FreeRect(-0.0015, 0.0015, 0.9999, 1),
     CRect(-1, 1, 999, 1000)},
    {"ASwappedAreaIsPutInOrder", CRect(1548, 925, 28, 70), FreeRect(0.5, 0.5, 0.75, 0.75), CRect(788, 497, 1168, 711)},
    {"BeforeAnyAreaEverythingIsZero", CRect(0, 0, 0, 0), FreeRect(0.2, 0.2, 0.8, 0.8), CRect(0, 0, 0, 0)},
    // A teacher's absurd value stays a number instead of overflowing.
    {"HugeValuesAreBounded", CRect(0, 0, 1000, 1000), FreeRect(-1e300, 0, 1e300, 1), CRect(-1000000000, 0, 1000000000, 1000)},
};

INSTANTIATE_TEST_SUITE_P(Registry, MapTable, ::testing::ValuesIn(kMapCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RegistryTest, AFreshRegistryHasNoAreaAndTheDocumentCameraCoversIt) {
  EXPECT_EQ(Text(registry().GetAreaRect()), "(0,0,0,0)");
  registry().SetAreaRect(1548, 925, 28, 70);
  EXPECT_EQ(Text(registry().GetAreaRect()), "(28,70,1548,925)");
  EXPECT_EQ(Text(registry().GetHighMeterRect()), "(28,70,1548,925)");
  // Never set and set to empty are different states: the first covers the area, the second gives a
  // zero rectangle.
  registry().SetHighMeterRect(VideoFreeRect());
  EXPECT_EQ(Text(registry().GetHighMeterRect()), "(0,0,0,0)") << "an empty pointer maps to nothing";
}

TEST_F(RegistryTest, StudentRectanglesAreReplacedAsAWholeAndFollowTheArea) {
  registry().SetAreaRect(0, 0, 1000, 500);
  registry().SetStudentRects({{1, FreeRect(0, 0, 0.5, 0.5)}, {2, FreeRect(0.5, 0.5, 1, 1)}});
  EXPECT_EQ(Text(registry().GetStudentRect(2)), "(500,250,1000,500)");
  registry().SetStudentRects({{3, FreeRect(0.1, 0.1, 0.2, 0.2)}});
  EXPECT_EQ(Text(registry().GetStudentRect(1)), "(0,0,0,0)") << "not in the last command";
  EXPECT_EQ(Text(registry().GetStudentRect(3)), "(100,50,200,100)");
  // Only the area changes here, yet the answer doubles from (100,50,200,100), so the stored
  // rectangle must stay relative and be mapped against the current area.
  registry().SetAreaRect(0, 0, 2000, 1000);
  EXPECT_EQ(Text(registry().GetStudentRect(3)), "(200,100,400,200)") << "a resize moves the video";
  registry().ClearStudentRects();
  EXPECT_EQ(Text(registry().GetStudentRect(3)), "(0,0,0,0)");
}

TEST_F(RegistryTest, ARectangleIsCopiedWhenGiven) {
  FreeRect r(0.1, 0.1, 0.2, 0.2);
  VideoFreeRect held(r);
  r.right = 0.9;
  EXPECT_EQ(*held, FreeRect(0.1, 0.1, 0.2, 0.2));
}

// The stacking order and the rectangles are changed and read from several
// threads at once; every reader sees a whole state (run under tsan).
TEST_F(RegistryTest, BothLocksKeepConcurrentWritersAndReadersWhole) {
  registry().SetAreaRect(0, 0, 1000, 1000);
  constexpr int kRounds = 2000;
  // The threads only raise this flag, and it is checked once after they have joined.
  std::atomic<bool> torn{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        // 7 and 20 share no factor, so any twenty rounds in a row raise every slot once; t shifts
        // the threads against each other.
        registry().BringSlotToTop((i * 7 + t) % 20);
        std::vector<int> z = registry().GetZOrder();
        std::set<int> distinct(z.begin(), z.end());
        // A move seen halfway would show a slot missing or listed twice, so both the size and the
        // number of distinct slots must be 20.
        if (z.size() != 20 || distinct.size() != 20) torn = true;
      }
    });
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        if ((i + t) % 3 == 0) {
          registry().ClearStudentRects();
        } else {
          const double v = (i + t) % 2 ? 0.5 : 0.25;
          // All four edges carry one value, so a mix of two writes would show as unequal edges,
          // such as (500,500,250,250).
          registry().SetStudentRects({{7, FreeRect(v, v, v, v)}, {8, FreeRect(v, v, v, v)}});
        }
        registry().SetHighMeterRect(FreeRect(0, 0, 1, 1));
        // Every writer sets the same area, so the only valid answers are 500, 250 or the zero
        // rectangle left by a clear.
        registry().SetAreaRect(0, 0, 1000, 1000);
        const CRect r = registry().GetStudentRect(7);
        const bool ok = r == CRect() || r == CRect(500, 500, 500, 500) || r == CRect(250, 250, 250, 250);
        if (!ok || registry().GetHighMeterRect() != CRect(0, 0, 1000, 1000)) torn = true;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_FALSE(torn.load());
  std::vector<int> z = registry().GetZOrder();
  std::sort(z.begin(), z.end());
  EXPECT_THAT(z, ElementsAreArray(Iota(0, 20)));
}

}  // namespace
