/*
 * Keeps heap copies of STRINGs behind an array of pointers. Add goes through InsertAt, which calls
 * Grow when the slots are full; Grow takes no lock itself and relies on its caller's. Inserting,
 * deleting and growing move only pointers, so an item keeps its address until it is destroyed.
 */
#include "dynarray.h"
#include "osys.h"
#include "ovalo.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr int InitialSlots = 64;

void IndexInfo(char (&buf)[32], int i) { snprintf(buf, sizeof buf, "i==%d", i); }

} // namespace

DYNARRAY::DYNARRAY()
{
  pLock = new (std::nothrow) CRITSECT;
  ASSERT(pLock);
  ARRAYLOCK lock(*this);
  ppItems = static_cast<STRING**>(calloc(InitialSlots, sizeof(STRING*)));
  ASSERT(this->ppItems);
  // After a failed allocation the array is empty with no slots, and the first insertion tries
  // again through Grow.
  MaxItems = ppItems ? InitialSlots : 0;
}

DYNARRAY::~DYNARRAY()
{
  // Locked by hand, because an ARRAYLOCK would release only after pLock had been deleted.
  Lock();
  for (int i = 0; i < ItemCount; i++) delete ppItems[i];
  free(ppItems);
  ppItems = nullptr;
  ItemCount = 0;
  MaxItems = 0;
  Unlock();
  delete pLock;
  pLock = nullptr;
}

// The lock is recursive: operations nest (Add calls InsertAt, HASH holds an
// array's lock around several of its operations).
void DYNARRAY::Lock()
{
  if (pLock) pLock->Enter();
}

void DYNARRAY::Unlock()
{
  if (pLock) pLock->Leave();
}

int DYNARRAY::Compare(const STRING*, const STRING*, int)
{
  AssertCheck(0, "FALSE", __FILE__, __LINE__, nullptr, 0);
  return 0;
}

int DYNARRAY::Count()
{
  ARRAYLOCK lock(*this);
  return ItemCount;
}

STRING* DYNARRAY::Get(int i)
{
  ARRAYLOCK lock(*this);
  char info[32];
  // With 3 items in 64 slots, index 70 fails here and index 10 fails the next test.
  if (i < 0 || i >= MaxItems) {
    IndexInfo(info, i);
    ASSERTINFO(i>=0 && i<this->MaxItems, info);
    return nullptr;
  }
  if (i >= ItemCount) {
    IndexInfo(info, i);
    ASSERTINFO(i<this->ItemCount, info);
    return nullptr;
  }
  // The lock ends with this call; a caller sharing the array must hold it while using the pointer.
  return ppItems[i];
}

// Grows the slot array to at least `atleast` slots. Growth is geometric beyond
// GrowBy, so that large arrays (a table loaded from a big file) do not copy
// their slots once per GrowBy insertions.
bool DYNARRAY::Grow(int atleast)
{
  // With GrowBy 64, 64 slots become 128, then 192, then 288, where half the size first exceeds
  // GrowBy.
  long long size = MaxItems + (GrowBy > 0 ? GrowBy : 1);
  if (size < MaxItems + MaxItems / 2LL) size = MaxItems + MaxItems / 2LL;
  if (size < atleast) size = atleast;
  if (size > 0x7fffffff / static_cast<long long>(sizeof(STRING*))) return false;
  STRING** slots = static_cast<STRING**>(calloc(static_cast<size_t>(size), sizeof(STRING*)));
  if (!slots) return false;
  // The old slots are freed only after the copy, so a failed Grow leaves the array as it was.
  if (ItemCount > 0) memcpy(slots, ppItems, ItemCount * sizeof(STRING*));
  free(ppItems);
  ppItems = slots;
  MaxItems = static_cast<int>(size);
  return true;
}

void DYNARRAY::InsertAt(int pos, const STRING& item)
{
  ARRAYLOCK lock(*this);
  if (pos < 0 || pos > ItemCount) {
    char info[32];
    snprintf(info, sizeof info, "%d/%d", pos, ItemCount);
    ASSERTINFO(pos>=0 && pos<=this->ItemCount, info);
    return;
  }
  if (ItemCount >= MaxItems) Grow(ItemCount + 1);
  if (ItemCount >= MaxItems) {
    ASSERT(this->ItemCount<this->MaxItems);
    return;
  }
  // Copied before the shift, so that a failed allocation leaves no gap.
  STRING* copy = new (std::nothrow) STRING(item);
  if (!copy) return;
  memmove(ppItems + pos + 1, ppItems + pos, (ItemCount - pos) * sizeof(STRING*));
  ppItems[pos] = copy;
  ItemCount++;
}

void DYNARRAY::Add(const STRING& item)
{
  ARRAYLOCK lock(*this);
  InsertAt(ItemCount, item);
}

void DYNARRAY::DeleteAt(int pos)
{
  ARRAYLOCK lock(*this);
  if (pos < 0 || pos >= ItemCount) {
    ASSERT(pos>=0 && pos<this->ItemCount);
    return;
  }
  delete ppItems[pos];
  memmove(ppItems + pos, ppItems + pos + 1, (ItemCount - pos - 1) * sizeof(STRING*));
  ItemCount--;
  // The shift leaves a second pointer to the last item in this slot.
  ppItems[ItemCount] = nullptr;
}

void DYNARRAY::Clear()
{
  ARRAYLOCK lock(*this);
  for (int i = 0; i < ItemCount; i++) delete ppItems[i];
  free(ppItems);
  ppItems = nullptr;
  ItemCount = 0;
  MaxItems = 0;
}

void DYNARRAY::CopyFrom(const DYNARRAY& other)
{
  // Clearing first would destroy the source of a self-copy.
  if (&other == this) return;
  ARRAYLOCK lock(*this);
  // Items held before would otherwise be lost without being destroyed.
  Clear();
  GrowBy = other.GrowBy;
  if (other.MaxItems <= 0) return;
  ppItems = static_cast<STRING**>(calloc(other.MaxItems, sizeof(STRING*)));
  if (!ppItems) {
    ASSERT(this->ppItems);
    return;
  }
  MaxItems = other.MaxItems;
  for (int i = 0; i < other.ItemCount; i++) {
    ppItems[i] = new (std::nothrow) STRING(*other.ppItems[i]);
    if (!ppItems[i]) break;
    // Counted one by one, so a failed copy leaves a shorter but consistent array.
    ItemCount = i + 1;
  }
}

void DYNARRAY::Reserve(int n)
{
  ARRAYLOCK lock(*this);
  if (n > MaxItems) Grow(n);
}
