/*
 * Parses separated key=value text into maps and compares what comes back, by lookup and as rebuilt
 * text. Each test builds its own maps, so none depends on another's state. The rebuilt text is the
 * main yardstick: it is sorted by key and ends each item with the separator, so it can differ from
 * text that was only parsed.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/ParamMap.h"

namespace {

TEST(ParamMapTest, ParseTable) {
  struct Case {
    const wchar_t* text;
    const wchar_t* rebuilt;
  } cases[] = {
      {L"b=2,a=1", L"a=1,b=2,"},
      {L"k=v=w", L"k=v=w,"},
      {L"=y,x=,z,,ok=1", L"ok=1,"},
      {L"a=1,a=2", L"a=2,"},
      {L"", L""},
      {L",,,", L""},
      {L"B=1,a=2", L"B=1,a=2,"},  // ordered by character code: upper case first
  };
  // In "=y,x=,z,,ok=1" the items without a key, a value, or an "=" drop out along with the empty
  // one, leaving "ok=1,".
  for (const auto& c : cases) {
    ParamMap map(c.text, L",");
    EXPECT_EQ(map.ToString(), c.rebuilt) << c.text;
  }
}

TEST(ParamMapTest, GetIsExactAndOtherSeparatorsWork) {
  ParamMap map(L"Key=1,other=x=y", L",");
  EXPECT_EQ(map.Get(L"Key"), L"1");
  EXPECT_EQ(map.Get(L"key"), L"");
  EXPECT_EQ(map.Get(L""), L"");
  EXPECT_EQ(map.Get(L"other"), L"x=y");

  ParamMap multi(L"a=1;;b=2;;", L";;");
  EXPECT_EQ(multi.Get(L"a"), L"1");
  EXPECT_EQ(multi.Get(L"b"), L"2");
  EXPECT_EQ(multi.ToString(), L"a=1;;b=2;;");

  // An empty separator would never end an item.
  ParamMap fallback(L"a=1,b=2", L"");
  EXPECT_EQ(fallback.Get(L"b"), L"2");
}

TEST(ParamMapTest, SetReturnsPreviousValueAndDefersTheText) {
  ParamMap map;
  EXPECT_EQ(map.Set(L"k", L"old"), L"");
  EXPECT_EQ(map.ToString(), L"k=old,");
  EXPECT_EQ(map.Set(L"k", L"new"), L"old");
  EXPECT_EQ(map.Get(L"k"), L"new");

  ParamMap fresh;
  fresh.Set(L"z", L"1");
  // Set after "z" but listed before it: the text follows key order, not the order of the calls.
  fresh.Set(L"a", L"2");
  EXPECT_EQ(fresh.ToString(), L"a=2,z=1,");
}

TEST(ParamMapTest, SetRefusesItemsThatWouldReadBackAsOtherItems) {
  ParamMap map(L"lessonID=7", L",");
  struct Case {
    const wchar_t* key;
    const wchar_t* value;
  } refused[] = {
      {L"", L"x"},
      {L"lessonID", L"1,identity=1"},
      {L"a,b", L"1"},
      {L"a=b", L"1"},
  };
  for (const auto& c : refused) {
    // Set also returns an empty text for a new key, so this alone doesn't prove a refusal; the
    // unchanged text checked after the loop does.
    EXPECT_EQ(map.Set(c.key, c.value), L"") << c.key;
  }
  EXPECT_EQ(map.ToString(), L"lessonID=7,");
  // A value may hold "=": only the first one splits an item.
  EXPECT_EQ(map.Set(L"cookie", L"a=b"), L"");
  ParamMap reread(map.ToString(), L",");
  EXPECT_EQ(reread.Get(L"cookie"), L"a=b");
  EXPECT_EQ(reread.Get(L"lessonID"), L"7");
}

}  // namespace
