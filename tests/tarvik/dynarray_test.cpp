/*
 * Exercises a growing array of strings: how its slots are added, which positions it accepts, who
 * owns the items and whether several threads can insert at once. The tests compare the contents
 * read through Items with the expected list and look at the public counters and slots where
 * capacity matters. Calls with a bad position are judged twice, by the unchanged array and by the
 * assertion log. Reading that log also empties it, so tests that expect a certain report clear it
 * just before the call in question.
 */
#include "testing.h"
#include "stringarray.h"

#include <process.h>

#include <set>
#include <vector>

using testing_util::Bytes;
using testing_util::Items;
using testing_util::Reported;
using testing_util::TakeAssertLog;

namespace {

// Appends to whatever the array already holds; it does not clear it first.
void Fill(DYNARRAY& a, std::initializer_list<const char*> items)
{
  for (const char* item : items) a.Add(item);
}

} // namespace

TEST(DynArray, GrowsPast64SlotsKeepingOrder)
{
  STRINGARRAY a;
  EXPECT_EQ(a.Count(), 0);
  EXPECT_EQ(a.MaxItems, 64);
  std::vector<std::string> expected;
  for (int i = 0; i < 64; i++) {
    a.Add(STRING(i));
    expected.push_back(std::to_string(i));
  }
  // The 64th item fills the last slot without growth; the 65th makes room for 128.
  EXPECT_EQ(a.MaxItems, 64);
  a.Add(STRING(64));
  expected.push_back("64");
  EXPECT_EQ(a.MaxItems, 128);
  for (int i = 65; i < 1000; i++) {
    a.Add(STRING(i));
    expected.push_back(std::to_string(i));
  }
  EXPECT_GE(a.MaxItems, 1000);
  EXPECT_EQ(Items(a), expected);
  // Slots beyond the last item must be null after each enlargement, not left with whatever the
  // memory held.
  for (int i = a.Count(); i < a.MaxItems; i++) EXPECT_EQ(a.ppItems[i], nullptr) << i;
  EXPECT_EQ(TakeAssertLog(), "");
}

TEST(DynArray, InsertAtPositions)
{
  // Position 3 of three items is valid and appends; 4 and -1 are refused and leave the array as it
  // was. The info reads position/count, so "4/3" is position 4 with three items.
  struct Case {
    int pos;
    std::vector<std::string> after;
    const char* info; // the reported position check, or none
  } cases[] = {
    {0, {"x", "a", "b", "c"}, nullptr},
    {1, {"a", "x", "b", "c"}, nullptr},
    {3, {"a", "b", "c", "x"}, nullptr},
    {4, {"a", "b", "c"}, "4/3"},
    {-1, {"a", "b", "c"}, "-1/3"},
  };
  for (const Case& c : cases) {
    STRINGARRAY a;
    Fill(a, {"a", "b", "c"});
    TakeAssertLog();
    a.InsertAt(c.pos, "x");
    EXPECT_EQ(Items(a), c.after) << "pos " << c.pos;
    std::string log = TakeAssertLog();
    if (c.info)
      EXPECT_TRUE(Reported(log, "pos>=0 && pos<=this->ItemCount", c.info)) << log;
    else
      EXPECT_EQ(log, "");
  }
}

TEST(DynArray, InsertAtFullArrayGrowsInTheMiddle)
{
  STRINGARRAY a;
  for (int i = 0; i < 64; i++) a.Add(STRING(i));
  // Growth and shifting meet in one call: all 64 slots are taken, so items 10 to 63 must move up
  // by one into the enlarged table.
  a.InsertAt(10, "x");
  EXPECT_EQ(a.Count(), 65);
  EXPECT_EQ(Bytes(*a.Get(9)), "9");
  EXPECT_EQ(Bytes(*a.Get(10)), "x");
  EXPECT_EQ(Bytes(*a.Get(11)), "10");
  EXPECT_EQ(Bytes(*a.Get(64)), "63");
}

TEST(DynArray, DeleteAtPositions)
{
  // Unlike insertion, deletion refuses a position equal to the count: with three items, 3 names no
  // item.
  struct Case {
    int pos;
    std::vector<std::string> after;
    bool reported;
  } cases[] = {
    {0, {"b", "c"}, false},
    {1, {"a", "c"}, false},
    {2, {"a", "b"}, false},
    {3, {"a", "b", "c"}, true},
    {-1, {"a", "b", "c"}, true},
  };
  for (const Case& c : cases) {
    STRINGARRAY a;
    Fill(a, {"a", "b", "c"});
    TakeAssertLog();
    a.DeleteAt(c.pos);
    EXPECT_EQ(Items(a), c.after) << "pos " << c.pos;
    // After a deletion the last item's old slot lies just past the end; a pointer left there would
    // refer to an item that another slot holds or that is gone.
    EXPECT_EQ(a.ppItems[a.ItemCount], nullptr) << "the freed slot is empty";
    EXPECT_EQ(Reported(TakeAssertLog(), "pos>=0 && pos<this->ItemCount"), c.reported) << "pos " << c.pos;
  }
}

TEST(DynArray, GetOutsideTheItems)
{
  // Two separate checks answer here. Indexes 3 and 63 lie within the 64 slots but past the three
  // items, so the count check reports them; 64 and -1 miss the slots altogether and fail the
  // capacity check.
  struct Case {
    int i;
    const char* condition;
    const char* info;
  } cases[] = {
    {3, "i<this->ItemCount", "i==3"},
    {63, "i<this->ItemCount", "i==63"},
    {64, "i>=0 && i<this->MaxItems", "i==64"},
    {-1, "i>=0 && i<this->MaxItems", "i==-1"},
  };
  STRINGARRAY a;
  Fill(a, {"a", "b", "c"});
  TakeAssertLog();
  for (const Case& c : cases) {
    EXPECT_EQ(a.Get(c.i), nullptr) << c.i;
    std::string log = TakeAssertLog();
    EXPECT_TRUE(Reported(log, c.condition, c.info)) << c.i << "\n" << log;
  }
}

TEST(DynArray, ItemsAreOwnedCopies)
{
  STRINGARRAY a;
  // The length is given explicitly, as a plain C string would end at the zero byte in the middle.
  STRING source = testing_util::Make(std::string("a\0b", 3));
  source.Flags |= STRINGFLAG_BASE64;
  a.Add(source);
  // Changed after Add, so an array that merely kept a reference would show "changed" below.
  source = "changed";
  STRING* item = a.Get(0);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(Bytes(*item), std::string("a\0b", 3)) << "zero bytes are copied too";
  EXPECT_TRUE(item->Flags & STRINGFLAG_BASE64);
  // Get gives the item itself: a change in place is a change of the array.
  item->Append("!");
  EXPECT_EQ(Bytes(*a.Get(0)), std::string("a\0b!", 4));
}

TEST(DynArray, ClearThenReuse)
{
  STRINGARRAY a;
  for (int i = 0; i < 100; i++) a.Add(STRING(i));
  a.Clear();
  EXPECT_EQ(a.Count(), 0);
  // Clear gives up the slots as well as the items, so the next Add has to allocate the first 64
  // again.
  EXPECT_EQ(a.MaxItems, 0);
  a.Add("again");
  EXPECT_EQ(a.MaxItems, 64);
  EXPECT_EQ(Items(a), std::vector<std::string>{"again"});
  EXPECT_EQ(TakeAssertLog(), "");
}

TEST(DynArray, CopyFromMakesIndependentCopies)
{
  STRINGARRAY source;
  // Seventy items take the source past its first 64 slots, so the copy must take over the larger
  // capacity too.
  for (int i = 0; i < 70; i++) source.Add(STRING(i));
  STRINGARRAY copy;
  Fill(copy, {"old", "items"}); // replaced, not kept
  copy.CopyFrom(source);
  EXPECT_EQ(copy.MaxItems, source.MaxItems);
  EXPECT_EQ(copy.GrowBy, source.GrowBy);
  EXPECT_EQ(Items(copy), Items(source));
  // The copied item becomes "0x" while the source keeps "0", which shows that the items were
  // duplicated and not shared.
  copy.Get(0)->Append("x");
  EXPECT_EQ(Bytes(*source.Get(0)), "0");
  copy.Add("more");
  EXPECT_EQ(source.Count(), 70);

  STRINGARRAY assigned;
  assigned = source;
  EXPECT_EQ(Items(assigned), Items(source));
  assigned = assigned; // self-assignment keeps the items
  EXPECT_EQ(assigned.Count(), 70);
}

TEST(DynArray, CompareOfTheBaseIsReported)
{
  DYNARRAY base;
  STRING a("1"), b("2");
  // The base class has no ordering of its own: it reports a failed assertion and returns 0, as if
  // the items were equal.
  EXPECT_EQ(base.Compare(&a, &b, 0), 0);
  EXPECT_TRUE(Reported(TakeAssertLog(), "FALSE"));
}

namespace {

struct Writer {
  STRINGARRAY* array;
  int id;
};

unsigned __stdcall AddMany(void* param)
{
  Writer* w = static_cast<Writer*>(param);
  for (int i = 0; i < 3000; i++) {
    STRING item;
    // Thread number and counter make each text unique, such as "2-17", so a repeated text in the
    // result can only be an item stored twice.
    item.Format("%d-%d", w->id, i);
    // One insertion in three goes to the front, which shifts all items and gives the other threads
    // the most chance to interfere.
    if (i % 3 == 0)
      w->array->InsertAt(0, item);
    else
      w->array->Add(item);
  }
  return 0;
}

} // namespace

// Operations from several threads at once lose nothing and duplicate nothing.
TEST(DynArray, ConcurrentInsertionsAreAtomic)
{
  STRINGARRAY a;
  constexpr int threads = 4;
  Writer writers[threads];
  HANDLE handles[threads];
  for (int t = 0; t < threads; t++) {
    writers[t] = {&a, t};
    // The thread gets a pointer into writers, which must stay alive until the wait below has seen
    // all threads end. The handle belongs to the caller and is closed after that.
    handles[t] = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, AddMany, &writers[t], 0, nullptr));
    ASSERT_NE(handles[t], nullptr);
  }
  WaitForMultipleObjects(threads, handles, TRUE, INFINITE);
  for (HANDLE h : handles) CloseHandle(h);
  // The count of 12000 shows that nothing was lost, and the set below that nothing is there twice.
  // The order is left open, as it depends on how the threads take turns.
  ASSERT_EQ(a.Count(), threads * 3000);
  std::vector<std::string> items = Items(a);
  std::set<std::string> distinct(items.begin(), items.end());
  EXPECT_EQ(distinct.size(), items.size());
  EXPECT_EQ(TakeAssertLog(), "");
}

int main(int argc, char** argv) { return testing_util::RunQuiet(argc, argv, "dynarray_test"); }
