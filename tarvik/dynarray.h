#pragma once
// DYNARRAY: a growable array of owned STRING items, guarded by its own
// recursive lock so that one array may be shared between threads. Every
// operation holds the lock for its whole duration; a caller that needs a
// sequence of operations to be atomic holds the lock itself (Lock/Unlock or
// ARRAYLOCK).

#include "strings.h"

class CRITSECT; // recursive critical section (osys.h)

class DYNARRAY {
public:
  CRITSECT* pLock = nullptr;  // the array's own lock
  STRING** ppItems = nullptr; // slots; those at and beyond ItemCount hold no item
  int ItemCount = 0;
  int MaxItems = 0;           // number of slots: 64 after construction
  int GrowBy = 64;            // the least number of slots added when the array is full

  DYNARRAY();
  virtual ~DYNARRAY();
  DYNARRAY(const DYNARRAY&) = delete;
  DYNARRAY& operator=(const DYNARRAY&) = delete;

  // Ordering of two items; the base class has none (reports and returns 0).
  virtual int Compare(const STRING* a, const STRING* b, int flags);

  int Count();
  // The item at i, still owned by the array and changeable in place;
  // nullptr (after a failed assertion) when i is not below Count().
  STRING* Get(int i);
  // Inserts a copy of item at pos (0 to Count()); later items move up.
  void InsertAt(int pos, const STRING& item);
  void Add(const STRING& item);
  // Destroys the item at pos (0 to Count() - 1); later items move down.
  void DeleteAt(int pos);
  // Destroys every item and the slots; the next insertion allocates again.
  void Clear();
  // Takes over the other array's items as copies (other's lock is not taken);
  // meant for an array that was just cleared or constructed.
  void CopyFrom(const DYNARRAY& other);
  // Makes room for at least n items without further growth.
  void Reserve(int n);

  void Lock();
  void Unlock();

private:
  bool Grow(int atleast);
};

// Holds an array's lock for the lifetime of the object.
class ARRAYLOCK {
public:
  explicit ARRAYLOCK(DYNARRAY& a) : array(a) { array.Lock(); }
  ~ARRAYLOCK() { array.Unlock(); }
  ARRAYLOCK(const ARRAYLOCK&) = delete;
  ARRAYLOCK& operator=(const ARRAYLOCK&) = delete;

private:
  DYNARRAY& array;
};
