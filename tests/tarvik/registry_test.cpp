// REGISTRY against the real registry; every value written is read back both
// through REGISTRY and through the system's reg.exe.

#include <gtest/gtest.h>

#include <string>

#include "osysfile.h"

namespace {

// Output of a command line run to its end, stdout and stderr together.
std::string RunCommand(const std::string& commandline, DWORD* exitcode = nullptr) {
  // Both pipe ends start out inheritable because the child can write to the pipe only through a
  // handle it inherits.
  SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
  HANDLE readend, writeend;
  if (!CreatePipe(&readend, &writeend, &sa, 0)) return "";
  // The child needs just the write end, so the read end is taken out of inheritance again and
  // stays with this process.
  SetHandleInformation(readend, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = si.hStdError = writeend;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION pi;
  // CreateProcessA takes the command line through a non-const pointer, so it gets a copy that may
  // be modified.
  std::string cmd = commandline;
  BOOL started = CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                nullptr, &si, &pi);
  // This must come before the read loop. While this process holds a write handle, ReadFile never
  // reports the end of the pipe and the loop would block after the child has exited.
  CloseHandle(writeend);
  std::string out;
  if (started) {
    char buf[4096];
    DWORD n;
    while (ReadFile(readend, buf, sizeof buf, &n, nullptr) && n > 0) out.append(buf, n);
    // Waiting comes after draining the pipe: a child with more output than the pipe holds would
    // block in its write and never end. The exit code is final only after this wait.
    WaitForSingleObject(pi.hProcess, INFINITE);
    if (exitcode) GetExitCodeProcess(pi.hProcess, exitcode);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
  }
  CloseHandle(readend);
  return out;
}

// The data reg.exe shows for a value, or "<missing>".
std::string RegQuery(const std::string& key, const std::string& value, std::string* type = nullptr) {
  // Starts as a failure because RunCommand leaves the exit code untouched when the process can't
  // be started.
  DWORD rc = 1;
  std::string out = RunCommand("reg.exe query \"" + key + "\" /v \"" + value + "\"", &rc);
  if (rc != 0) return "<missing>";
  // A line "    NAME    REG_SZ    DATA".
  size_t at = out.find("    " + value + "    ");
  if (at == std::string::npos) return "<missing>";
  // Skips four spaces, the name and four more spaces. In "    Version    REG_SZ    1.0" with at =
  // 0, t is 4 + 7 + 4 = 15, te is 21 and the data starts at d = 25.
  size_t t = at + 4 + value.size() + 4;
  size_t te = out.find("    ", t);
  if (te == std::string::npos) te = out.find_first_of("\r\n", t);
  if (type) *type = out.substr(t, te - t);
  // No separator after the type means the value is present but has no data, which differs from
  // "<missing>".
  if (out.compare(te, 4, "    ") != 0) return "";
  size_t d = te + 4;
  return out.substr(d, out.find_first_of("\r\n", d) - d);
}

bool KeyExists(HKEY root, const std::string& path) {
  HKEY k;
  // Any failure to open counts as absent, a refused access as well as a key that isn't there.
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
  RegCloseKey(k);
  return true;
}

class RegistryTest : public ::testing::Test {
protected:
  // Ends in a backslash, as does full, so tests append a key name directly and strip the last
  // character when they need the bare path.
  std::string base; // below HKCU, unique to this run
  std::string full; // the same as reg.exe names it

  void SetUp() override {
    base = "Software\\TarvikRegistryTest\\" + std::to_string(GetCurrentProcessId()) + "\\";
    full = "HKCU\\" + base;
  }
  void TearDown() override {
    // Runs after a failed ASSERT too. Results are ignored because a test may have created nothing
    // here; keys made outside this tree have to be removed by the test itself.
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\TarvikRegistryTest");
    RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\TarvikRegistryTest");
  }
};

TEST_F(RegistryTest, WriteThenReadBackThroughBothReaders) {
  REGISTRY reg("Product", base.c_str(), REGROOT_CURRENTUSER);
  ASSERT_NE(reg.hkApp, nullptr);
  EXPECT_TRUE(reg.Write("Version", "1.0"));
  STRING v = reg.ReadString("Version");
  EXPECT_STREQ(v, "1.0");
  // The text length leaves out the stored terminator, while Read counts it and reports 4 for a
  // text of three letters.
  EXPECT_EQ(v.Length(), 3);
  std::string type;
  EXPECT_EQ(RegQuery(full + "Product", "Version", &type), "1.0");
  EXPECT_EQ(type, "REG_SZ");
  // A predefined root handle given as the root code is the same root.
  REGISTRY byhandle("Product", base.c_str(), static_cast<int>(reinterpret_cast<INT_PTR>(HKEY_CURRENT_USER)));
  EXPECT_STREQ(byhandle.ReadString("Version"), "1.0");

  // A second write replaces the value; an empty text is a present, empty value.
  EXPECT_TRUE(reg.Write("Version", "2.5 beta"));
  EXPECT_EQ(RegQuery(full + "Product", "Version"), "2.5 beta");
  EXPECT_TRUE(reg.Write("Empty", ""));
  STRING e = reg.ReadString("Empty");
  // Both checks are needed: a missing value reads as null, an empty one as non-null with length 0.
  EXPECT_TRUE(e.NotNull());
  EXPECT_EQ(e.Length(), 0);
}

TEST_F(RegistryTest, TrailingBackslashOfBasePathNamesTheSameKey) {
  std::string bare = base.substr(0, base.size() - 1);
  {
    REGISTRY with("Same", base.c_str(), REGROOT_CURRENTUSER);
    ASSERT_TRUE(with.Write("Where", "here"));
  }
  REGISTRY without("Same", bare.c_str(), REGROOT_CURRENTUSER);
  EXPECT_STREQ(without.ReadString("Where"), "here");
  EXPECT_EQ(RegQuery(full + "Same", "Where"), "here");
}

TEST_F(RegistryTest, MissingKeyIsCreatedEmptyAndReadsGiveNull) {
  // Proves that the key found below was made by the constructor and isn't a leftover.
  ASSERT_FALSE(KeyExists(HKEY_CURRENT_USER, base + "Fresh"));
  REGISTRY reg("Fresh", base.c_str(), REGROOT_CURRENTUSER);
  EXPECT_NE(reg.hkApp, nullptr);
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, base + "Fresh"));
  EXPECT_FALSE(reg.ReadString("Version").NotNull());
  STRING names;
  EXPECT_EQ(reg.ListValues(names), 0);
  EXPECT_TRUE(names.NotNull());
  EXPECT_STREQ(names, "");
}

TEST_F(RegistryTest, NoApplicationNameOpensTheBasePath) {
  REGISTRY reg(nullptr, base.c_str(), REGROOT_CURRENTUSER);
  ASSERT_TRUE(reg.Write("AtBase", "x"));
  // The backslash is cut off because RegQuery puts the key in quotes, and a backslash right before
  // the closing quote would escape it on the command line.
  EXPECT_EQ(RegQuery(full.substr(0, full.size() - 1), "AtBase"), "x");
}

TEST_F(RegistryTest, ValuesOfAnySizeAreReadWhole) {
  REGISTRY reg("Big", base.c_str(), REGROOT_CURRENTUSER);
  // Far over the 8 KiB that a fixed buffer would take, and one byte around it.
  for (int size : {8191, 8192, 8193, 40000}) {
    std::string text;
    // The pattern repeats every 26 characters, so a lost or doubled block shows up: 8192 leaves a
    // remainder of 2 and would shift all letters after it.
    for (int i = 0; i < size; i++) text += static_cast<char>('a' + i % 26);
    ASSERT_TRUE(reg.Write("UninstallFiles", text.c_str()));
    STRING got = reg.ReadString("UninstallFiles");
    ASSERT_EQ(got.Length(), size);
    EXPECT_EQ(std::string(got.Buffer, got.Length()), text);
    if (size == 40000) {
      EXPECT_EQ(RegQuery(full + "Big", "UninstallFiles"), text);
    }
  }
}

TEST_F(RegistryTest, ValueTypes) {
  REGISTRY reg("Types", base.c_str(), REGROOT_CURRENTUSER);
  // With /f reg.exe overwrites without asking. The command's result isn't checked; a failed add
  // shows up in the length assertion.
  RunCommand("reg.exe add \"" + full + "Types\" /v Bin /t REG_BINARY /d 00FF0041 /f");
  STRING bin = reg.ReadString("Bin");
  ASSERT_EQ(bin.Length(), 4);
  // The length is given explicitly because the data contains zero bytes, at which a plain C string
  // would end.
  EXPECT_EQ(std::string(bin.Buffer, 4), std::string("\x00\xff\x00\x41", 4));

  RunCommand("reg.exe add \"" + full + "Types\" /v Num /t REG_DWORD /d 258 /f");
  STRING num = reg.ReadString("Num");
  ASSERT_EQ(num.Length(), 4);
  // 258 is 0x0102, stored with the low byte first, so numbers come back as raw bytes and not as
  // decimal text.
  EXPECT_EQ(std::string(num.Buffer, 4), std::string("\x02\x01\x00\x00", 4));

  // An expandable text is a text too: no terminator, nothing expanded.
  RunCommand("reg.exe add \"" + full + "Types\" /v Exp /t REG_EXPAND_SZ /d \"%TEMP%\\x\" /f");
  STRING exp = reg.ReadString("Exp");
  EXPECT_EQ(exp.Length(), 8);
  EXPECT_STREQ(exp, "%TEMP%\\x");
}

TEST_F(RegistryTest, ReadReportsSizes) {
  REGISTRY reg("Raw", base.c_str(), REGROOT_CURRENTUSER);
  ASSERT_TRUE(reg.Write("V", "abc"));
  char buf[16] = {};
  // Goes in as the room in the buffer and comes back as the number of bytes read.
  int size = sizeof buf;
  EXPECT_TRUE(reg.Read("V", buf, &size));
  EXPECT_EQ(size, 4); // the stored terminator counts
  EXPECT_STREQ(buf, "abc");

  struct Case {
    const char* name;
    // "V" holds 4 bytes, so a room of 2 is too small; "Missing" has room enough and fails because
    // there is no such value.
    int room;
  } cases[] = {{"V", 2}, {"Missing", 16}};
  for (const Case& c : cases) {
    // Set again on each pass, since a failed Read leaves it at 0.
    size = c.room;
    EXPECT_FALSE(reg.Read(c.name, buf, &size)) << c.name;
    EXPECT_EQ(size, 0) << c.name;
  }
}

TEST_F(RegistryTest, ListValuesJoinsNamesWithBars) {
  REGISTRY reg("List", base.c_str(), REGROOT_CURRENTUSER);
  ASSERT_TRUE(reg.Write("A", "1"));
  ASSERT_TRUE(reg.Write("B", "2"));
  STRING names;
  EXPECT_EQ(reg.ListValues(names), 2);
  // The registry promises no order for enumerated values, so both are accepted.
  EXPECT_TRUE(names == "A|B" || names == "B|A") << names.Buffer;

  // A name longer than 255 characters is listed whole.
  std::string longname(300, 'L');
  ASSERT_TRUE(reg.Write(longname.c_str(), "3"));
  EXPECT_EQ(reg.ListValues(names), 3);
  EXPECT_NE(std::string(names).find("|" + longname), std::string::npos);
}

TEST_F(RegistryTest, DeleteKeyRemovesTheSubkeyWithEverythingBelow) {
  REGISTRY reg("Owner", base.c_str(), REGROOT_CURRENTUSER);
  ASSERT_TRUE(reg.Write("Keep", "yes"));
  {
    // Gives Sub a subkey as well as a value of its own. RegDeleteKey alone refuses a key that has
    // subkeys, so DeleteKey has to work through the whole tree.
    REGISTRY deep("Deeper", (base + "Owner\\Sub").c_str(), REGROOT_CURRENTUSER);
    ASSERT_TRUE(deep.Write("Leaf", "1"));
    REGISTRY sub("Sub", (base + "Owner").c_str(), REGROOT_CURRENTUSER);
    ASSERT_TRUE(sub.Write("Mid", "1"));
  }
  EXPECT_TRUE(reg.DeleteKey("Sub"));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, base + "Owner\\Sub"));
  EXPECT_EQ(RegQuery(full + "Owner\\Sub\\Deeper", "Leaf"), "<missing>");
  // The application key itself and its values stay.
  EXPECT_EQ(RegQuery(full + "Owner", "Keep"), "yes");

  EXPECT_FALSE(reg.DeleteKey("Sub")); // already gone
  // An empty or missing name would name the application key itself.
  EXPECT_FALSE(reg.DeleteKey(""));
  EXPECT_FALSE(reg.DeleteKey(nullptr));
  EXPECT_EQ(RegQuery(full + "Owner", "Keep"), "yes");
}

TEST_F(RegistryTest, MirelockNamesAreRedirectedToTheirMakersKey) {
  // These keys lie outside the fixture's base, so the process ID in the name keeps them apart from
  // real ones.
  std::string tag = std::to_string(GetCurrentProcessId());
  struct Case {
    std::string app;
    const char* base;
    // The rows mark the limits of the redirection: the name must begin with "mirelock" and the
    // base must be Software\Ovalo itself, both in any case and with or without the final
    // backslash. A deeper base or a name merely containing the word stays put.
    std::string expected; // where the value must land
  } cases[] = {
      {"mirelock 2 t" + tag, "software\\ovalo", "Software\\Fendra\\mirelock 2 t" + tag},
      {"MIRELOCK t" + tag, "Software\\Ovalo\\", "Software\\Fendra\\MIRELOCK t" + tag},
      {"Mirelock t" + tag, "Software\\Ovalo\\Sub", "Software\\Ovalo\\Sub\\Mirelock t" + tag},
      {"Other t" + tag, "Software\\Ovalo\\", "Software\\Ovalo\\Other t" + tag},
      {"XMirelock t" + tag, "Software\\Ovalo", "Software\\Ovalo\\XMirelock t" + tag},
  };
  for (const Case& c : cases) {
    {
      REGISTRY reg(c.app.c_str(), c.base, REGROOT_CURRENTUSER);
      ASSERT_TRUE(reg.Write("Probe", "here")) << c.app;
    }
    EXPECT_EQ(RegQuery("HKCU\\" + c.expected, "Probe"), "here") << c.app;
    // TearDown doesn't reach these keys, so each pass removes its own.
    RegDeleteTreeA(HKEY_CURRENT_USER, c.expected.c_str());
    RegDeleteKeyA(HKEY_CURRENT_USER, c.expected.c_str());
  }
  // The redirected name must not also leave an empty key at the place asked for.
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\Ovalo\\mirelock 2 t" + tag));
}

TEST_F(RegistryTest, LocalMachineUninstallEntry) {
  // Writing below HKEY_LOCAL_MACHINE normally takes administrator rights, so this test depends on
  // how it is run.
  std::string product = "TarvikTest " + std::to_string(GetCurrentProcessId());
  const char* uninstall = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
  {
    REGISTRY reg(product.c_str(), uninstall, REGROOT_LOCALMACHINE);
    ASSERT_NE(reg.hkApp, nullptr);
    ASSERT_TRUE(reg.Write("DisplayName", "Tarvik Test"));
  }
  // reg.exe of the same bitness sees the same view of the machine key.
  EXPECT_EQ(RegQuery(std::string("HKLM\\") + uninstall + product, "DisplayName"), "Tarvik Test");
  // Without an application name the object stands on the Uninstall key itself, so DeleteKey can
  // name the product as a direct subkey.
  REGISTRY parent(nullptr, uninstall, REGROOT_LOCALMACHINE);
  EXPECT_TRUE(parent.DeleteKey(product.c_str()));
  EXPECT_EQ(RegQuery(std::string("HKLM\\") + uninstall + product, "DisplayName"), "<missing>");
}

TEST_F(RegistryTest, UnopenedOrClosedKeyFailsEveryOperation) {
  REGISTRY bad("x", "y", 12345); // no such root key: a quiet report, no box
  EXPECT_EQ(bad.hkApp, nullptr);
  REGISTRY closed("Closed", base.c_str(), REGROOT_CURRENTUSER);
  EXPECT_EQ(closed.Close(), 0);
  EXPECT_EQ(closed.hkApp, nullptr);
  // Closing a second time is harmless and gives the same result.
  EXPECT_EQ(closed.Close(), 0);

  for (REGISTRY* reg : {&bad, &closed}) {
    EXPECT_FALSE(reg->Write("V", "1"));
    EXPECT_FALSE(reg->ReadString("V").NotNull());
    char buf[8];
    int size = sizeof buf;
    EXPECT_FALSE(reg->Read("V", buf, &size));
    EXPECT_EQ(size, 0);
    // Starts with old text to show that a failed listing clears the string and doesn't just leave
    // it alone.
    STRING names("stale");
    EXPECT_EQ(reg->ListValues(names), 0);
    EXPECT_STREQ(names, "");
    EXPECT_FALSE(reg->DeleteKey("Sub"));
  }
}

} // namespace
