// OSYS services against the real system: Wine's registry, real threads and
// events, and a child program started as a real process.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "osys.h"
#include "testing.h"

namespace {

// Set in main before the tests run; thanks to the backslash, file names are simply appended.
std::string TempRoot; // fresh folder of this run, ends in a backslash
std::string LogPath;  // the log of this process

using testing_util::Exists;
using testing_util::ReadBytes;

bool IsDirectory(const std::string& path)
{
  DWORD a = GetFileAttributesA(path.c_str());
  // A missing path gives a value with all bits set, so the folder bit alone would make it look
  // like a folder.
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

std::string OwnFolder()
{
  char buf[MAX_PATH];
  GetModuleFileNameA(nullptr, buf, sizeof buf);
  std::string s = buf;
  return s.substr(0, s.find_last_of('\\') + 1);
}

std::string OwnPath()
{
  char buf[MAX_PATH];
  GetModuleFileNameA(nullptr, buf, sizeof buf);
  return buf;
}

// Log lines written since `mark` (a length of the log file taken earlier).
std::string LogSince(size_t mark)
{
  // The mark is taken just before the calls under test, so lines logged by earlier tests cannot
  // satisfy a check.
  std::string all = ReadBytes(LogPath);
  return mark < all.size() ? all.substr(mark) : std::string();
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Value of "key=" in a child's record, or "<missing>".
std::string RecordValue(const std::string& record, const std::string& key)
{
  std::istringstream in(record);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The = is part of the comparison, so a key does not match a longer one that starts the same.
    // A key with nothing after the = gives "", which differs from "<missing>".
    if (line.compare(0, key.size() + 1, key + "=") == 0) return line.substr(key.size() + 1);
  }
  return "<missing>";
}

// Output of a command run through the system's command interpreter.
std::string RunCommand(const std::string& command)
{
  FILE* p = _popen(command.c_str(), "r");
  if (!p) return "<popen failed>";
  std::string out;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) out += buf;
  _pclose(p);
  return out;
}

// The child program is expected in the same folder as this test.
std::string ChildPath() { return OwnFolder() + "osys_child.exe"; }

// ---------------------------------------------------------------- resource strings

TEST(OsysResourceString, ReadsTheModulesStrings)
{
  // A null name gives the running program itself, so the strings come from this test's own
  // resources.
  HMODULE self = GetModuleHandleA(nullptr);
  EXPECT_STREQ(OSYS::GetStringFromResource(100, self), "Hello from the resource");

  // Longer strings are cut to 255 characters.
  STRING cut = OSYS::GetStringFromResource(101, self);
  EXPECT_EQ(cut.Length(), 255);
  std::string digits;
  while (digits.size() < 290) digits += "0123456789";
  // The resource repeats the ten digits, so the cut text must equal the first 255 of the 290
  // characters built here.
  EXPECT_EQ(std::string(cut), digits.substr(0, 255));

  // The default module is the language library, ResourceModule.
  HMODULE saved = ResourceModule;
  // A global that other tests see too. The checks before the restoring line use EXPECT, which does
  // not leave the function, so the old module is put back even when one fails.
  ResourceModule = self;
  EXPECT_STREQ(OSYS::GetStringFromResource(100), "Hello from the resource");
  ResourceModule = saved;
}

TEST(OsysResourceString, MissingStringGivesErrorTextAndLogLine)
{
  size_t mark = ReadBytes(LogPath).size();
  EXPECT_STREQ(OSYS::GetStringFromResource(4242, GetModuleHandleA(nullptr)), "<STR-ERR>");
  // A successful lookup is logged as well, with the text it returned.
  EXPECT_STREQ(OSYS::GetStringFromResource(100, GetModuleHandleA(nullptr)), "Hello from the resource");
  std::string log = LogSince(mark);
  EXPECT_TRUE(Contains(log, "OSYS::GetStringFromResource 4242 returns <STR-ERR>\r\n")) << log;
  EXPECT_TRUE(Contains(log, "OSYS::GetStringFromResource 100 returns Hello from the resource\r\n")) << log;
}

// ---------------------------------------------------------------- special folders

TEST(OsysSystemPath, EveryFolderExistsAndEndsInBackslash)
{
  for (unsigned folder : {0u, 1u, 2u, 5u, 6u, 7u, 8u, 10u, 11u}) {
    STRING path = GetWin32SystemPath(folder);
    ASSERT_TRUE(path.NotNull()) << folder;
    std::string p(path);
    EXPECT_EQ(p.back(), '\\') << folder << " " << p;
    // The folder gets one backslash, not a second one after a path that already had it.
    EXPECT_NE(p.substr(p.size() - 2), "\\\\") << folder << " " << p;
    EXPECT_TRUE(IsDirectory(p)) << folder << " " << p;
  }
  // A 32-bit program sees the 32-bit program files folder, as its environment does.
  char expected[MAX_PATH];
  ExpandEnvironmentStringsA("%ProgramFiles%\\", expected, sizeof expected);
  EXPECT_STREQ(GetWin32SystemPath(2), expected);
}

TEST(OsysSystemPath, UndefinedNumbersGiveNull)
{
  size_t mark = ReadBytes(LogPath).size();
  for (unsigned folder : {3u, 4u, 9u, 12u, 0xffffffffu}) EXPECT_FALSE(GetWin32SystemPath(folder).NotNull()) << folder;
  std::string log = LogSince(mark);
  EXPECT_TRUE(Contains(log, "Condition: FALSE")) << log;
}

// Changes the "My Pictures" value of the user's shell folders for one test.
class OsysStoredFolder : public ::testing::Test {
protected:
  static constexpr const char* Key = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
  HKEY key = nullptr;
  std::vector<BYTE> saved;
  DWORD savedType = 0;
  // Decides whether TearDown writes the old value back or deletes what the test stored.
  bool hadValue = false;

  void SetUp() override
  {
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, Key, 0, KEY_READ | KEY_WRITE, &key), ERROR_SUCCESS);
    DWORD size = 0;
    // Without a buffer the call only tells the type and the size.
    hadValue = RegQueryValueExA(key, "My Pictures", nullptr, &savedType, nullptr, &size) == ERROR_SUCCESS;
    // The spare byte keeps the buffer from being empty when the size is 0. It is cut off again
    // below, so TearDown writes back exactly the bytes that were there.
    saved.resize(size + 1);
    if (hadValue) RegQueryValueExA(key, "My Pictures", nullptr, &savedType, saved.data(), &size);
    saved.resize(size);
  }
  void TearDown() override
  {
    if (hadValue)
      RegSetValueExA(key, "My Pictures", 0, savedType, saved.data(), static_cast<DWORD>(saved.size()));
    else
      RegDeleteValueA(key, "My Pictures");
    RegCloseKey(key);
  }
  // The size includes the closing zero, which belongs to a string value in the registry.
  void Store(DWORD type, const std::string& value)
  {
    RegSetValueExA(key, "My Pictures", 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>(value.size() + 1));
  }
};

TEST_F(OsysStoredFolder, ValueIsExpandedAndGetsOneBackslash)
{
  // Set in this process, where the stored text gets expanded. "%OSYS_TEST_ROOT%\Pictures" becomes
  // "C:\osys root\Pictures" and then gets its backslash, while "D:\Pictures\" already has one and
  // stays as it is.
  SetEnvironmentVariableA("OSYS_TEST_ROOT", "C:\\osys root");
  std::string longtail(300, 'x'); // longer than a MAX_PATH buffer
  struct CASE {
    DWORD type;
    std::string stored, expected;
  } cases[] = {
    {REG_EXPAND_SZ, "%OSYS_TEST_ROOT%\\Pictures", "C:\\osys root\\Pictures\\"},
    {REG_SZ, "%OSYS_TEST_ROOT%\\Pictures", "C:\\osys root\\Pictures\\"}, // plain text is expanded too
    {REG_SZ, "D:\\Pictures\\", "D:\\Pictures\\"},
    {REG_SZ, "%OSYS_TEST_ROOT%\\" + longtail, "C:\\osys root\\" + longtail + "\\"},
  };
  for (const CASE& c : cases) {
    Store(c.type, c.stored);
    EXPECT_STREQ(GetWin32SystemPath(7), c.expected.c_str()) << c.stored;
  }
}

TEST_F(OsysStoredFolder, MissingValueGivesNullAndQuietReport)
{
  // The value may be deleted freely, since TearDown restores it.
  RegDeleteValueA(key, "My Pictures");
  size_t mark = ReadBytes(LogPath).size();
  EXPECT_FALSE(GetWin32SystemPath(7).NotNull());
  std::string log = LogSince(mark);
  EXPECT_TRUE(Contains(log, "Condition: rc==ERROR_SUCCESS")) << log;
  EXPECT_TRUE(Contains(log, "Add. Info: GetWin32SystemPath 7")) << log;
}

// ---------------------------------------------------------------- versions, errors, clock

TEST(OsysInfo, ErrorTextWithoutLineEnd)
{
  STRING text = OSYS::GetErrorText(ERROR_FILE_NOT_FOUND);
  ASSERT_TRUE(text.NotNull());
  std::string t(text);
  EXPECT_FALSE(t.empty());
  EXPECT_NE(t, "<no error>");
  // Windows hands out its message texts with a line end, so the call has to remove it.
  EXPECT_EQ(t.find_first_of("\r\n"), std::string::npos) << t;

  // A number without a system message gives this fixed text instead of null.
  EXPECT_STREQ(OSYS::GetErrorText(0x2a3b4c5d), "<no error>");

  // The last error of the calling thread.
  SetLastError(ERROR_ACCESS_DENIED);
  EXPECT_STREQ(OSYS::GetErrorText(OSYS_LASTERROR), OSYS::GetErrorText(ERROR_ACCESS_DENIED));
  EXPECT_STRNE(OSYS::GetErrorText(ERROR_ACCESS_DENIED), text);
}

TEST(OsysInfo, DateAndTimeTexts)
{
  SYSTEMTIME st;
  GetLocalTime(&st);
  char iso[16];
  snprintf(iso, sizeof iso, "%04d-%02d-%02d", st.wYear, st.wMonth, st.wDay);
  STRING date = OSYS::GetIsoDate();
  if (std::string(date) != iso) { // the day turned between the two readings
    GetLocalTime(&st);
    snprintf(iso, sizeof iso, "%04d-%02d-%02d", st.wYear, st.wMonth, st.wDay);
  }
  EXPECT_STREQ(date, iso);

  std::string time(OSYS::GetTime());
  // Must stop on a wrong length, because the next lines index into the text.
  ASSERT_EQ(time.size(), 8u) << time;
  EXPECT_EQ(time[2], ':');
  EXPECT_EQ(time[5], ':');
  EXPECT_LT(std::stoi(time.substr(0, 2)), 24);

  char shortdate[64];
  // The short date follows the user's regional settings, so the expected text is asked from the
  // system, not built here.
  GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, nullptr, nullptr, shortdate, sizeof shortdate);
  EXPECT_STREQ(OSYS::GetDate(), shortdate);
}

TEST(OsysInfo, MillisecondsCountFromReset)
{
  // The argument 1 restarts the count and returns 0; 0 or no argument only reads it.
  EXPECT_EQ(OSYS::Milliseconds(1), 0);
  OSYS::Sleep(120);
  int elapsed = OSYS::Milliseconds(0);
  EXPECT_GE(elapsed, 100);
  EXPECT_LT(elapsed, 60000);
  int later = OSYS::Milliseconds();
  EXPECT_GE(later, elapsed);
  EXPECT_EQ(OSYS::Milliseconds(1), 0);
  // After the restart the reading must be below the one taken after the sleep of 120, which shows
  // that the count did start again.
  EXPECT_LT(OSYS::Milliseconds(0), elapsed);
}

TEST(OsysInfo, TimeIsTheCalendarClock)
{
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  // A FILETIME counts steps of 100 nanoseconds from the year 1601. Taking off the distance to 1970
  // and dividing by 10 million gives seconds since 1970. The high half is widened before the
  // shift, which would otherwise exceed 32 bits.
  long long epoch = ((static_cast<long long>(ft.dwHighDateTime) << 32 | ft.dwLowDateTime) - 116444736000000000LL) / 10000000;
  // The two clocks are read one after the other, so a second may turn in between.
  EXPECT_NEAR(OSYS::Time(), epoch, 2);
}

// ---------------------------------------------------------------- threads and events

DWORD WINAPI WaitForEvent(void* p)
{
  static_cast<EVENTSEM*>(p)->Wait(-1);
  return 0;
}

TEST(OsysThread, WaitThreadTestsAndJoins)
{
  EVENTSEM go(0);
  HANDLE h = OSYS::CreateThread(WaitForEvent, &go);
  ASSERT_NE(h, nullptr);
  // A time-out of 0 only asks whether the thread has ended.
  EXPECT_FALSE(OSYS::WaitThread(h, 0));
  EXPECT_FALSE(OSYS::WaitThread(h, 50));
  // The handle stays usable after a time-out.
  EXPECT_EQ(WaitForSingleObject(h, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  go.Set();
  // A true result means the thread has ended and its handle is closed, so h must not be used or
  // closed after this. A false result leaves the handle open.
  EXPECT_TRUE(OSYS::WaitThread(h, -1));
  DWORD flags;
  EXPECT_FALSE(GetHandleInformation(h, &flags)); // joined: the handle is closed
}

TEST(OsysThread, WaitThreadLogsAndReportsMissingHandle)
{
  size_t mark = ReadBytes(LogPath).size();
  EXPECT_FALSE(OSYS::WaitThread(nullptr, -1));
  EVENTSEM go(0);
  HANDLE h = OSYS::CreateThread(WaitForEvent, &go);
  OSYS::WaitThread(h, 10);
  go.Set();
  OSYS::WaitThread(h, 0);
  OSYS::WaitThread(h, -1);
  std::string log = LogSince(mark);
  EXPECT_TRUE(Contains(log, "Condition: hThread!=NULL")) << log;
  EXPECT_TRUE(Contains(log, "OSYS::CreateThread returned ")) << log;
  EXPECT_TRUE(Contains(log, " timeout= 10\r\n")) << log;
  // A wait that times out leaves two lines, one for the call and one for the failure.
  EXPECT_TRUE(Contains(log, " timeout= 10 failed\r\n")) << log;
  EXPECT_TRUE(Contains(log, " timeout= -1\r\n")) << log;
  EXPECT_FALSE(Contains(log, " timeout= 0")) << log; // a plain test is not logged
}

// No lock protects value. The two events pass the turn back and forth, so only one thread touches
// it at a time.
struct PINGPONG {
  EVENTSEM ping{0}, pong{0};
  int rounds = 0;
  int value = 0;
};

DWORD WINAPI Ponger(void* p)
{
  PINGPONG& pp = *static_cast<PINGPONG*>(p);
  for (int i = 0; i < pp.rounds; ++i) {
    // The limit ends the thread if the other side stops, where an endless wait would hang the test
    // run.
    if (!pp.ping.Wait(10000)) return 1;
    // The event stays signalled until reset, and the reset must come before the answer. Once pong
    // is set the other thread may send its next ping, and a later reset would wipe that out and
    // leave both sides waiting.
    pp.ping.Reset();
    pp.value += 1; // answers each ping with one step
    pp.pong.Set();
  }
  return 0;
}

TEST(OsysThread, EventRoundTripsBetweenThreads)
{
  PINGPONG pp;
  pp.rounds = 200;
  HANDLE h = OSYS::CreateThread(Ponger, &pp);
  ASSERT_NE(h, nullptr);
  for (int i = 0; i < pp.rounds; ++i) {
    pp.value += 1;
    pp.ping.Set();
    ASSERT_TRUE(pp.pong.Wait(10000)) << i;
    // Reset before the next ping for the same reason: the answer to that ping must not be lost.
    pp.pong.Reset();
    // Both threads add one per round, so round 0 ends at 2 and round 199 at 400.
    ASSERT_EQ(pp.value, 2 * (i + 1));
  }
  EXPECT_TRUE(OSYS::WaitThread(h, 10000));
}

TEST(OsysEvent, ManualResetStaysSignalledUntilReset)
{
  // The argument 1 creates the event already signalled; 0 creates it unsignalled.
  EVENTSEM event(1);
  // A wait does not use the signal up, so it succeeds three times in a row.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(event.Wait(0));
  event.Reset();
  EXPECT_FALSE(event.Wait(0));
  DWORD start = GetTickCount();
  EXPECT_FALSE(event.Wait(100));
  // The limit is below 100 because the tick count moves in coarse steps. The unsigned difference
  // stays right even if the count wraps to 0.
  EXPECT_GE(GetTickCount() - start, 80u); // it did wait
  event.Set();
  EXPECT_TRUE(event.Wait(-1));
}

TEST(OsysEvent, SetReleasesEveryWaiter)
{
  EVENTSEM go(0);
  HANDLE threads[4];
  for (HANDLE& h : threads) h = OSYS::CreateThread(WaitForEvent, &go);
  // Gives the threads time to reach their wait. One that comes later still passes, since the event
  // stays set.
  OSYS::Sleep(50);
  for (HANDLE h : threads) EXPECT_FALSE(OSYS::WaitThread(h, 0));
  go.Set();
  for (HANDLE h : threads) EXPECT_TRUE(OSYS::WaitThread(h, 10000));
}

// ---------------------------------------------------------------- locks

struct COUNTER {
  CRITSECT crit;
  MUTEXSEM mutex{0, nullptr};
  bool useMutex = false;
  // Makes the compiler carry out the read and the write as separate accesses; it does not replace
  // the lock.
  volatile int value = 0;
  int steps = 0;
};

DWORD WINAPI CountUp(void* p)
{
  COUNTER& c = *static_cast<COUNTER*>(p);
  for (int i = 0; i < c.steps; ++i) {
    if (c.useMutex) {
      if (!c.mutex.Obtain(-1)) return 1;
    } else {
      c.crit.Enter();
      // The section counts its entries, so each of the two needs its own Leave below, or the other
      // threads would wait forever.
      c.crit.Enter(); // the owner may enter again
    }
    int v = c.value; // read, yield, write: lost updates without the lock
    // Gives up the time slice between reading and writing in each 16th step, which makes a broken
    // lock likely to lose a count.
    if (i % 16 == 0) ::Sleep(0);
    c.value = v + 1;
    if (c.useMutex) {
      c.mutex.Release();
    } else {
      c.crit.Leave();
      c.crit.Leave();
    }
  }
  return 0;
}

TEST(OsysLock, ContendedCountsAreExact)
{
  for (bool mutex : {false, true}) {
    COUNTER c;
    c.useMutex = mutex;
    // With four threads the expected totals are 4 * 300 = 1200 for the mutex and 4 * 3000 = 12000
    // for the critical section.
    c.steps = mutex ? 300 : 3000;
    HANDLE threads[4];
    for (HANDLE& h : threads) h = OSYS::CreateThread(CountUp, &c);
    // The threads work on c through a pointer, so they must be joined before it goes out of scope.
    for (HANDLE h : threads) EXPECT_TRUE(OSYS::WaitThread(h, 60000));
    EXPECT_EQ(c.value, 4 * c.steps) << (mutex ? "MUTEXSEM" : "CRITSECT");
  }
}

// Two signals steer the thread: it sets owned once it has the mutex, and the test sets release to
// let it go. The mutex pointer must be filled in before the thread starts.
struct HOLDER {
  MUTEXSEM* mutex;
  EVENTSEM owned{0}, release{0};
  bool abandon = false;
};

// A second thread is needed because a Windows mutex belongs to a thread, and its owner could
// obtain it again without waiting.
DWORD WINAPI HoldMutex(void* p)
{
  HOLDER& h = *static_cast<HOLDER*>(p);
  if (!h.mutex->Obtain(-1)) return 1;
  h.owned.Set();
  if (h.abandon) return 0; // ends while owning it
  h.release.Wait(-1);
  h.mutex->Release();
  return 0;
}

TEST(OsysLock, MutexIsExclusiveBetweenThreads)
{
  MUTEXSEM mutex(0, nullptr);
  HOLDER holder;
  holder.mutex = &mutex;
  HANDLE h = OSYS::CreateThread(HoldMutex, &holder);
  // Without this wait the test might obtain the mutex before the thread does, and the two checks
  // below would fail.
  ASSERT_TRUE(holder.owned.Wait(10000));
  EXPECT_FALSE(mutex.Obtain(0));
  EXPECT_FALSE(mutex.Obtain(50));
  holder.release.Set();
  EXPECT_TRUE(mutex.Obtain(10000));
  mutex.Release();
  // Joined before returning, since the thread still uses the mutex and the holder, which live on
  // this stack.
  EXPECT_TRUE(OSYS::WaitThread(h, 10000));
}

TEST(OsysLock, AbandonedMutexIsNotObtainedButFreed)
{
  MUTEXSEM mutex(0, nullptr);
  HOLDER holder;
  holder.mutex = &mutex;
  holder.abandon = true;
  HANDLE h = OSYS::CreateThread(HoldMutex, &holder);
  // Once the thread has ended without a release, Windows marks the mutex as abandoned and gives it
  // to the next waiter with a special result.
  ASSERT_TRUE(OSYS::WaitThread(h, 10000));
  EXPECT_FALSE(mutex.Obtain(1000));

  // The caller heard "not obtained", so nobody holds it now: another thread gets it.
  holder.abandon = false;
  // This event is still set from the first thread, so without the reset the wait below would pass
  // before the second thread owned anything.
  holder.owned.Reset();
  h = OSYS::CreateThread(HoldMutex, &holder);
  EXPECT_TRUE(holder.owned.Wait(10000));
  holder.release.Set();
  EXPECT_TRUE(OSYS::WaitThread(h, 10000));
}

TEST(OsysLock, MutexOwnedAtCreation)
{
  // The argument 1 makes the creating thread the owner, so the release below has to come from this
  // same thread.
  MUTEXSEM mutex(1, nullptr);
  HOLDER holder;
  holder.mutex = &mutex;
  HANDLE h = OSYS::CreateThread(HoldMutex, &holder);
  EXPECT_FALSE(holder.owned.Wait(100));
  mutex.Release();
  EXPECT_TRUE(holder.owned.Wait(10000));
  holder.release.Set();
  EXPECT_TRUE(OSYS::WaitThread(h, 10000));
}

TEST(OsysLock, NamedMutexIsSharedWithAnotherProcess)
{
  char name[64];
  // The process number in the name keeps two runs at the same time from sharing the mutex and the
  // events.
  snprintf(name, sizeof name, "osys_test_mutex_%lu", GetCurrentProcessId());
  std::string n = name;
  // Both events are created before the child starts, so they exist when it looks for them by name.
  HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, (n + ".ready").c_str());
  HANDLE done = CreateEventA(nullptr, TRUE, FALSE, (n + ".done").c_str());
  ASSERT_NE(StartProgram(ChildPath().c_str(), ("holdmutex " + n).c_str(), nullptr, "", 0), 0);
  // The child reports here that it holds the mutex; trying to obtain it earlier would be a race.
  ASSERT_EQ(WaitForSingleObject(ready, 30000), static_cast<DWORD>(WAIT_OBJECT_0));

  MUTEXSEM mutex(0, name);
  EXPECT_FALSE(mutex.Obtain(0));
  // A different name gives a different mutex, so this one is free while the other is held.
  MUTEXSEM unrelated(0, (n + ".other").c_str());
  EXPECT_TRUE(unrelated.Obtain(0));
  unrelated.Release();

  SetEvent(done);
  EXPECT_TRUE(mutex.Obtain(30000));
  mutex.Release();
  CloseHandle(ready);
  CloseHandle(done);
}

TEST(OsysLock, LockObjectsLogAtTheirLevels)
{
  // The child logs with one mask each; a line shows when the mask's detail
  // level covers the line's level.
  struct CASE {
    // A line of level n appears when the mask is n or more. With 11 the lines of levels 7 and 11
    // show but those of level 12 do not.
    int mask;
    bool created7, event12, mutex11;
  } cases[] = {
    {6, false, false, false},
    {7, true, false, false},
    {11, true, false, true},
    {12, true, true, true},
  };
  for (const CASE& c : cases) {
    std::string log = TempRoot + "levels" + std::to_string(c.mask) + ".log";
    // The path is quoted because the temporary folder may have blanks in its name.
    std::string args = "loglevels " + std::to_string(c.mask) + " \"" + log + "\"";
    // The last argument 1 waits for the child to end, so its log is complete when it is read.
    ASSERT_EQ(StartProgram(ChildPath().c_str(), args.c_str(), nullptr, "", 1), 1);
    std::string text = ReadBytes(log);
    SCOPED_TRACE(std::to_string(c.mask) + ":\n" + text);
    EXPECT_EQ(Contains(text, "EVENTSEM::EVENTSEM created "), c.created7);
    for (const char* line : {"EVENTSEM::Set ", "EVENTSEM::Reset ", "EVENTSEM::Wait ", "EVENTSEM::~EVENTSEM deleted ",
                             "OSYS::GetStringFromResource 100 returns <STR-ERR>"})
      EXPECT_EQ(Contains(text, line), c.event12) << line;
    for (const char* line : {"MUTEXSEM::MUTEXSEM created ", "MUTEXSEM::MUTEXSEM obtained ",
                             "MUTEXSEM::MUTEXSEM released ", "MUTEXSEM::MUTEXSEM delete "})
      EXPECT_EQ(Contains(text, line), c.mutex11) << line;
    if (c.event12) {
      EXPECT_TRUE(Contains(text, " rc=0\r\n")) << "signalled wait";
      EXPECT_TRUE(Contains(text, "name= <NULL>\r\n"));
    }
  }
}

// ---------------------------------------------------------------- starting programs

// Copies of the child in a folder with blanks, and a decoy where an unquoted
// command line would look first.
class OsysStart : public ::testing::Test {
protected:
  std::string folder, program, decoy, record;

  void SetUp() override
  {
    folder = TempRoot + "tool dir\\";
    program = folder + "tool prog.exe";
    // For an unquoted path with blanks Windows tries the part before each blank as a program. The
    // path "...\tool dir\tool prog.exe" would therefore start "...\tool.exe", which is this copy.
    decoy = TempRoot + "tool.exe";
    record = TempRoot + "record.txt";
    CreateDirectoryA(folder.c_str(), nullptr);
    ASSERT_TRUE(CopyWhenFree(program));
    ASSERT_TRUE(CopyWhenFree(decoy));
    // Removes the record of an earlier child, which could otherwise be taken for the new one.
    DeleteFileA(record.c_str());
    // Children inherit the environment, and this variable tells them where to write their record.
    SetEnvironmentVariableA("OSYS_CHILD_RECORD", record.c_str());
  }
  void TearDown() override { SetEnvironmentVariableA("OSYS_CHILD_RECORD", nullptr); }

  // A child of the previous case may still be on its way out, holding its file.
  static bool CopyWhenFree(const std::string& target)
  {
    // Tries for about 5 seconds, 100 times 50 milliseconds, before giving up.
    for (int i = 0; i < 100; ++i) {
      if (CopyFileA(ChildPath().c_str(), target.c_str(), FALSE)) return true;
      OSYS::Sleep(50);
    }
    return false;
  }
};

TEST_F(OsysStart, CommandLinesAreQuotedOnce)
{
  std::string quoted = "\"" + program + "\"";
  // A path already in quotes gets no second pair, and null or empty arguments leave no blank at
  // the end. A leading * is taken off and starts the program hidden; without it the child records
  // -1 for show.
  struct CASE {
    std::string program;
    const char* arguments;
    std::string cmdline;
    int show;
  } cases[] = {
    {program, "-remove", quoted + " -remove", -1},
    {quoted, "-a \"b c\"", quoted + " -a \"b c\"", -1},
    {program, nullptr, quoted, -1},
    {program, "", quoted, -1},
    {"*" + program, nullptr, quoted, SW_HIDE},
    {"*" + quoted, "-x", quoted + " -x", SW_HIDE},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.program);
    // Deleted for each case, so a child that writes nothing is not judged by the record of the
    // case before.
    DeleteFileA(record.c_str());
    ASSERT_EQ(StartProgram(c.program.c_str(), c.arguments, nullptr, "", 1), 1);
    std::string r = ReadBytes(record);
    EXPECT_EQ(RecordValue(r, "cmdline"), c.cmdline);
    EXPECT_EQ(RecordValue(r, "module"), program); // never the decoy
    EXPECT_EQ(RecordValue(r, "show"), std::to_string(c.show));
  }
}

TEST_F(OsysStart, WorkingFolderAndTitle)
{
  ASSERT_EQ(StartProgram(program.c_str(), "-x", folder.c_str(), "Tool title", 1), 1);
  std::string r = ReadBytes(record);
  std::string cwd = RecordValue(r, "cwd");
  // The child reports its folder without the final backslash that folder has.
  EXPECT_EQ(cwd + "\\", folder);
  EXPECT_EQ(RecordValue(r, "title"), "Tool title");

  // Without a folder the child starts in the caller's current directory.
  char own[MAX_PATH];
  GetCurrentDirectoryA(sizeof own, own);
  ASSERT_EQ(StartProgram(program.c_str(), "-x", nullptr, "", 1), 1);
  EXPECT_EQ(RecordValue(ReadBytes(record), "cwd"), own);
}

TEST_F(OsysStart, WithoutWaitingReturnsWhileTheChildRuns)
{
  char name[64];
  snprintf(name, sizeof name, "osys_test_go_%lu", GetCurrentProcessId());
  HANDLE go = CreateEventA(nullptr, TRUE, FALSE, name);
  EXPECT_NE(StartProgram(program.c_str(), (std::string("waitfor ") + name).c_str(), nullptr, "", 0), 0);
  OSYS::Sleep(200);
  EXPECT_FALSE(Exists(record)); // still waiting for the event
  SetEvent(go);
  // Polls for up to 15 seconds. A record that is missing or only half written has no "end" yet, so
  // the loop goes on.
  for (int i = 0; i < 300 && RecordValue(ReadBytes(record), "end") != "1"; ++i) OSYS::Sleep(50);
  // Checked again because the loop also ends when the time is up.
  EXPECT_EQ(RecordValue(ReadBytes(record), "end"), "1");
  CloseHandle(go);
}

TEST_F(OsysStart, MissingProgramGivesZeroAndLogLines)
{
  size_t mark = ReadBytes(LogPath).size();
  EXPECT_EQ(StartProgram((folder + "missing.exe").c_str(), "-a", nullptr, "", 1), 0);
  std::string log = LogSince(mark);
  // The log shows program and arguments joined by a blank, without the quotes used for starting.
  EXPECT_TRUE(Contains(log, "START PROGRAM: " + folder + "missing.exe -a\r\n")) << log;
  EXPECT_TRUE(Contains(log, "START PROGRAM: rc= 0\r\n")) << log;
  EXPECT_TRUE(Contains(log, "START PROGRAM: return\r\n")) << log;
}

TEST_F(OsysStart, ReportsTheWindowsVersion)
{
  // Wine pretends to be another Windows for a program named in AppDefaults.
  const std::string key = "Software\\Wine\\AppDefaults\\tool prog.exe";
  struct CASE {
    const char* version;
    // The child answers 0 for Windows 98, 2 for 2000 and XP, and 1 for 7 and 10.
    int expected;
  } cases[] = {{"win98", 0}, {"win2k", 2}, {"winxp", 2}, {"win7", 1}, {"win10", 1}};
  HKEY k;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  for (const CASE& c : cases) {
    // Rewritten before each start, because a new process picks up the version set for its file
    // name. This test has another name and is not affected.
    RegSetValueExA(k, "Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(c.version),
                   static_cast<DWORD>(strlen(c.version) + 1));
    ASSERT_EQ(StartProgram(program.c_str(), nullptr, nullptr, "", 1), 1);
    EXPECT_EQ(RecordValue(ReadBytes(record), "version"), std::to_string(c.expected)) << c.version;
  }
  RegCloseKey(k);
  // Removed so that later starts of this program name see the normal version again.
  RegDeleteKeyA(HKEY_CURRENT_USER, key.c_str());
  EXPECT_EQ(OSYS::GetWindowsVersion(), 1); // this prefix's own version is a newer NT
}

// ---------------------------------------------------------------- autostart

const char RunKey[] = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// What reg.exe shows for one Run value, "" when it is missing.
std::string RunValue(const char* name)
{
  // Asks the system's own tool, so what SetAutostart wrote is checked by an independent reader.
  std::string out = RunCommand(std::string("reg query \"") + RunKey + "\" /v \"" + name + "\" 2>nul");
  size_t at = out.find("REG_SZ");
  if (at == std::string::npos) return "";
  // Skips the six letters of the type. From "REG_SZ    other.exe" and its line ends the two steps
  // below leave "other.exe".
  std::string v = out.substr(at + 6);
  v.erase(0, v.find_first_not_of(' '));
  v.erase(v.find_last_not_of("\r\n") + 1);
  return v;
}

TEST(OsysAutostart, WritesReadsBackAndRemoves)
{
  EXPECT_TRUE(SetAutostart("OsysTest Tool", "\"C:\\Tools\\tool.exe\" -quiet"));
  EXPECT_EQ(RunValue("OsysTest Tool"), "\"C:\\Tools\\tool.exe\" -quiet");

  // "<self>" in any case stands for this program, quoted as a command line.
  EXPECT_TRUE(SetAutostart("OsysTest Tool", "<SELF>"));
  EXPECT_EQ(RunValue("OsysTest Tool"), "\"" + OwnPath() + "\"");

  EXPECT_TRUE(SetAutostart("OsysTest Other", "other.exe"));
  // A null command removes the entry.
  EXPECT_TRUE(SetAutostart("OsysTest Tool", nullptr));
  EXPECT_EQ(RunValue("OsysTest Tool"), "");
  EXPECT_EQ(RunValue("OsysTest Other"), "other.exe"); // only the named entry goes
  EXPECT_FALSE(SetAutostart("OsysTest Tool", nullptr)); // nothing left to remove
  EXPECT_TRUE(SetAutostart("OsysTest Other", nullptr));
}

TEST(OsysAutostart, MissingRunKeyIsNotCreated)
{
  const char* sub = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  // Keep what other programs have in the key, and put it back afterwards.
  std::vector<std::pair<std::string, std::string>> values;
  HKEY k;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, sub, 0, KEY_READ, &k) == ERROR_SUCCESS) {
    char name[1024];
    BYTE data[8192];
    for (DWORD i = 0;; ++i) {
      // The call overwrites both lengths with the actual ones, so they must be set again in each
      // round. One byte of data is held back for the zero added below.
      DWORD nl = sizeof name, dl = sizeof data - 1, type;
      if (RegEnumValueA(k, i, name, &nl, nullptr, &type, data, &dl) != ERROR_SUCCESS) break;
      // String data in the registry need not end in a zero, so one is added before it is read as
      // text.
      data[dl] = 0;
      values.emplace_back(name, reinterpret_cast<char*>(data));
    }
    RegCloseKey(k);
  }
  ASSERT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, sub), ERROR_SUCCESS);

  EXPECT_FALSE(SetAutostart("OsysTest Tool", "<self>"));
  EXPECT_FALSE(SetAutostart("OsysTest Tool", nullptr));
  // Neither call may have created the key, not even the one that had a value to write.
  EXPECT_NE(RegOpenKeyExA(HKEY_CURRENT_USER, sub, 0, KEY_READ, &k), ERROR_SUCCESS);

  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, sub, 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr), ERROR_SUCCESS);
  for (auto& v : values)
    RegSetValueExA(k, v.first.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(v.second.c_str()),
                   static_cast<DWORD>(v.second.size() + 1));
  RegCloseKey(k);
}

} // namespace

int main(int argc, char** argv)
{
  // Declared first, so it is destroyed last, after the log has been closed.
  testing_util::WorkFolder work("osys_test"); // assert.log lands here
  TempRoot = work.Path() + "\\";
  LogPath = TempRoot + "osys.log";
  // The path must be set before this switch, which directs the log to it.
  LogSwitch(("/LOGIT:" + LogPath).c_str());
  // High enough for the levels 7, 11 and 12, so the lines the tests look for do get written.
  LogSwitch("/LOG:15");
  LogSwitch("/NOASSERT"); // failed preconditions are checked in the log, never in a box

  ::testing::InitGoogleTest(&argc, argv);
  int rc = RUN_ALL_TESTS();

  // Closed before the work folder goes out of scope, since Windows does not delete a file that is
  // still open in the usual way.
  LogSwitch("/LOGITCLOSE");
  if (rc != 0) work.Keep(); // left for looking into
  return rc;
}
