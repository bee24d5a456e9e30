// The owning list behind the INI model.
#include "common/ssList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Counts its own destruction through an optional pointer. Several items share one counter, so a
// test can tell exactly when the list frees something; with a null pointer nothing is counted.
struct Item {
  explicit Item(int v, int *freed = nullptr) : value(v), freedCount(freed) {}
  ~Item() {
    if (freedCount != nullptr) ++*freedCount;
  }
  int value;
  int *freedCount;
};

std::vector<int> Values(const TssList<Item> &list) {
  std::vector<int> out;
  // A new iterator stands before the first item, so Next gives the head. HasNext guards the
  // dereference, also for an empty list.
  for (auto it = list.CreateIterator(); it.HasNext();) out.push_back(it.Next()->value);
  return out;
}

TEST(TssList, AddInsertMoveExchange) {
  TssList<Item> list;
  for (int i = 1; i <= 4; ++i) list.Add(std::make_unique<Item>(i));
  list.Insert(0, std::make_unique<Item>(0));
  // The list holds five items here, so index 5 equals the count and appends.
  list.Insert(5, std::make_unique<Item>(5));
  EXPECT_EQ(Values(list), (std::vector<int>{0, 1, 2, 3, 4, 5}));
  list.Move(5, 1); // the item at the first index ends at the second
  EXPECT_EQ(Values(list), (std::vector<int>{0, 5, 1, 2, 3, 4}));
  // The target index counts after the item has been taken out: without 5 the list is 0,1,2,3,4,
  // and index 4 is then the place before the last.
  list.Move(1, 4);
  EXPECT_EQ(Values(list), (std::vector<int>{0, 1, 2, 3, 5, 4}));
  list.Exchange(0, 5);
  EXPECT_EQ(Values(list), (std::vector<int>{4, 1, 2, 3, 5, 0}));
  EXPECT_EQ(list.IndexOf(list[2]), 2);
  EXPECT_EQ(list.IndexOf(nullptr), -1);
  // Six items allow indexes up to 6, so 9 is out of range.
  EXPECT_THROW(list.Insert(9, std::make_unique<Item>(9)), std::out_of_range);
}

TEST(TssList, DeleteAndRemoveFreeExtractOnlyUnlinks) {
  int freed = 0;
  {
    TssList<Item> list;
    for (int i = 0; i < 4; ++i) list.Add(std::make_unique<Item>(i, &freed));
    list.Delete(0);
    EXPECT_EQ(freed, 1);
    // Item 0 is gone, so list[0] is now item 1. Remove takes the pointer where Delete takes an
    // index.
    list.Remove(list[0]);
    EXPECT_EQ(freed, 2);
    // Ownership passes to the caller, which is why the counter stays at 2 while the item has
    // already left the list.
    std::unique_ptr<Item> taken = list.Extract(list[0]);
    EXPECT_EQ(freed, 2);
    EXPECT_EQ(taken->value, 2);
    EXPECT_EQ(Values(list), (std::vector<int>{3}));
  }
  EXPECT_EQ(freed, 4); // the extracted one with its owner, the last with the list
}

TEST(TssList, CurrentPositionWalksBothWays) {
  TssList<Item> list;
  EXPECT_EQ(list.First(), nullptr);
  EXPECT_EQ(list.Last(), nullptr);
  for (int i = 0; i < 3; ++i) list.Add(std::make_unique<Item>(i));
  EXPECT_EQ(list.First()->value, 0);
  EXPECT_EQ(list.Next()->value, 1);
  EXPECT_EQ(list.Next()->value, 2);
  EXPECT_EQ(list.Next(), nullptr);
  // Stepping past the end again still gives null, and Last can then set the position anew.
  EXPECT_EQ(list.Next(), nullptr);
  EXPECT_EQ(list.Last()->value, 2);
  EXPECT_EQ(list.Prev()->value, 1);
  EXPECT_EQ(list.Prev()->value, 0);
  EXPECT_EQ(list.Prev(), nullptr);
}

TEST(TssList, ComparisonFunctionKeepsTheOrder) {
  TssList<Item> list([](const Item &a, const Item &b) { return a.value - b.value; });
  // With a comparison function Add puts each item at its sorted place instead of the end, and
  // equal values are both kept.
  for (const int v : {5, 1, 4, 1, 3}) list.Add(std::make_unique<Item>(v));
  EXPECT_EQ(Values(list), (std::vector<int>{1, 1, 3, 4, 5}));
}

TEST(TssList, IteratorWalksFromTheHead) {
  TssList<Item> list;
  for (int i = 0; i < 3; ++i) list.Add(std::make_unique<Item>(i));
  auto it = list.CreateIterator();
  EXPECT_EQ(it.First()->value, 0);
  // First already returned the head, so Next goes on to the second item. On a new iterator Next
  // would give the head itself.
  EXPECT_EQ(it.Next()->value, 1);
  EXPECT_TRUE(it.hasPrev());
  EXPECT_EQ(it.Prev()->value, 0);
  EXPECT_EQ(it.Last()->value, 2);
  EXPECT_FALSE(it.HasNext());
}

} // namespace
