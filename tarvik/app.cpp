// Process start and end: argument table, commandline.ini, language choice and
// language library.
#include "app.h"

#include <commctrl.h>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "osys.h"
#include "stringarray.h"

// Filled from the front by ParseArguments. Readers stop at the first null entry, so the last slot
// has to stay null.
STRING ArgTable[ARGTABLE_SIZE];
STRING ProgramDirectory = ".";

namespace {

const char* const BaseTitle = "Ovalo Application";
STRING TitleText; // the completed title behind ApplicationTitle
STRING ModuleNameText; // argv[0] when the caller's buffer is too small for it

STRING ModuleFileName(HMODULE module)
{
  std::vector<char> buffer(MAX_PATH);
  for (;;) {
    // A return value equal to the buffer size means the name was cut, so the buffer doubles, 260,
    // 520, 1040, until it fits. On failure 0 comes back and the zeroed buffer yields an empty
    // text.
    DWORD n = GetModuleFileNameA(module, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n < buffer.size()) return STRING(buffer.data());
    buffer.resize(buffer.size() * 2);
  }
}

// Everything before the last "\", "/" or ":"; "." when there is none.
STRING DirectoryPart(const char* path)
{
  const char* end = nullptr;
  for (const char* p = path; *p; p++)
    if (*p == '\\' || *p == '/' || *p == ':') end = p;
  if (!end) return STRING(".");
  STRING directory;
  // The separator itself is left out: C:\prog\a.exe gives C:\prog, and C:\a.exe gives C: alone.
  directory.Make(static_cast<int>(end - path), path);
  return directory;
}

bool EndsWithNoCase(const char* text, const char* ending)
{
  size_t n = strlen(text), m = strlen(ending);
  return n >= m && _stricmp(text + n - m, ending) == 0;
}

bool FileExists(const char* path)
{
  DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

const char* const LibrarySwitchNames[] = {"LANG",       "STARTDELAY", "LOG",      "LOGIT",  "LOGITKEEP",
                                          "LOGITHARD",  "LOGITCLOSE", "LOGDEBUG", "LOGDBG", "NOASSERT"};
std::vector<std::string> ApplicationSwitchNames;

// The word of a switch entry, without its sign and without ":" and a value.
bool IsSwitchName(const char* word, size_t length)
{
  for (const char* name : LibrarySwitchNames)
    if (strlen(name) == length && _strnicmp(word, name, length) == 0) return true;
  for (const std::string& name : ApplicationSwitchNames)
    if (name.size() == length && _strnicmp(word, name.c_str(), length) == 0) return true;
  return false;
}

// Entries "/..." or "-..." whose text behind the sign begins with name, unless
// the entry is another, longer switch name whole.
bool MatchesPrefix(const STRING& entry, const char* name)
{
  const char* text = entry;
  size_t length = strlen(name);
  if (!text || (text[0] != '/' && text[0] != '-') || _strnicmp(text + 1, name, length) != 0) return false;
  const char* colon = strchr(text + 1, ':');
  size_t word = colon ? static_cast<size_t>(colon - (text + 1)) : strlen(text + 1);
  return word <= length || !IsSwitchName(text + 1, word);
}

int ArgCount()
{
  int n = 0;
  while (n < ARGTABLE_SIZE && ArgTable[n].NotNull()) n++;
  return n;
}

long ToNumber(const STRING& text) { return text.NotNull() ? atol(text) : 0; }

// Only the system folder is searched for libraries loaded by name; the
// language and hook libraries are loaded by their full paths.
void SecureLibrarySearch()
{
  SetDllDirectoryA("");
  typedef BOOL(WINAPI * SETDEFAULTDLLDIRECTORIES)(DWORD);
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  // Looked up at run time because older Windows lacks this function; there only the
  // SetDllDirectoryA call above applies, which takes the current directory out of the search.
  auto setdefault = reinterpret_cast<SETDEFAULTDLLDIRECTORIES>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
  if (setdefault) setdefault(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

} // namespace

// The operator || on STRING joins texts here. With main.cpp in C:\src, C:\src\Release becomes
// C:\src, so a program run from its build folder works in the source folder; without main.cpp the
// directory stays.
STRING StripBuildDirectory(const STRING& directory)
{
  static const char* const endings[] = {"\\Debug", "\\Debug2", "\\Release", "\\Release2"};
  if (!directory.NotNull()) return directory;
  for (const char* ending : endings) {
    if (!EndsWithNoCase(directory, ending)) continue;
    STRING parent = directory.Left(directory.Length() - static_cast<int>(strlen(ending)));
    if (FileExists(parent || "\\main.cpp")) return parent;
  }
  return directory;
}

// Cuts commandline in place and points argv into it, so the buffer has to outlive argv. ArgTable
// gets its own sequence: module name, command line words, then the lines of the ini files.
// GetArgValue takes matches in that order, so the command line wins for index 0.
int ParseArguments(const char* modulefilename, char* modulename, int size, char* commandline, char** argv)
{
  for (STRING& entry : ArgTable) entry.Free();
  ProgramDirectory = StripBuildDirectory(DirectoryPart(modulefilename));
  // "C:" alone would name the drive's current directory, not its root.
  STRING current = ProgramDirectory;
  if (current.Length() && current[current.Length() - 1] == ':') current.Append("\\");
  SetCurrentDirectoryA(current);

  // Words: a quoted word ends at the next quote, any other at the next blank;
  // blanks behind a word are cleared. Tabs are ordinary characters.
  std::vector<const char*> dropped;
  char* p = commandline;
  while (*p == ' ') p++;
  for (char* end = p + strlen(p); end > p && end[-1] == ' ';) *--end = 0;
  int count = 0;
  auto record = [&](const char* word) {
    // One slot is kept for the null pointer that ends argv.
    if (count < ARGVECTOR_SIZE - 1) argv[count++] = const_cast<char*>(word);
    else dropped.push_back(word);
  };
  while (*p) {
    // A quote counts only as a word's first character: "a b" /X gives a b and /X, while /F:"a b"
    // is cut at the blank into /F:"a and b".
    char terminator = *p == '"' ? '"' : ' ';
    char* word = *p == '"' ? p + 1 : p;
    char* end = strchr(word, terminator);
    if (!end) break;
    record(word);
    *end++ = 0;
    while (*end == ' ') *end++ = 0;
    p = end;
  }
  // The last word has no terminator behind it, nor has a quoted word that is never closed; both
  // are recorded here.
  if (*p) record(*p == '"' ? p + 1 : p);

  // Entry 0 is the program itself, even for an empty command line.
  if (count == 0) argv[count++] = commandline;
  argv[count] = nullptr;
  for (int i = 1; i < count; i++) LogSwitch(argv[i]);

  // argv[0] is the module's full file name, in the caller's buffer when it fits.
  if (modulename && size > 0 && static_cast<int>(strlen(modulefilename)) < size) {
    strcpy(modulename, modulefilename);
    argv[0] = modulename;
  } else {
    // Kept in a variable that outlives this call, so argv[0] stays valid after the return.
    ModuleNameText = modulefilename;
    argv[0] = const_cast<char*>(static_cast<const char*>(ModuleNameText));
    LogPrintf("ParseCommandLine module file name longer than %d characters\n", size - 1);
  }

  int entries = 0;
  std::vector<STRING> droppedentries;
  auto add = [&](const STRING& text) {
    if (entries < ARGTABLE_SIZE - 1) ArgTable[entries++] = text;
    else droppedentries.push_back(text);
  };
  add(STRING(modulefilename));
  for (int i = 1; i < count; i++) add(STRING(argv[i]));
  for (const char* word : dropped) droppedentries.push_back(STRING(word));

  STRING candidates[2];
  candidates[0] = ProgramDirectory || "\\commandline.ini";
  if (EndsWithNoCase(modulefilename, ".exe")) {
    STRING name(modulefilename);
    // C:\prog\tool.exe leads to C:\prog\tool_commandline.ini, beside the program even when
    // ProgramDirectory was stripped. Both files are read if they exist.
    candidates[1] = name.Left(name.Length() - 4) || "_commandline.ini";
  }
  for (const STRING& candidate : candidates) {
    if (!candidate.NotNull()) continue;
    LogPrintf("Trying %s\n", static_cast<const char*>(candidate));
    if (!FileExists(candidate)) continue;
    STRINGARRAY lines;
    lines.Load(candidate);
    for (int i = 0; i < lines.Count(); i++) {
      STRING line = *lines.Get(i);
      if (line.Length() == 0) continue;
      line.Strip('B', " \t");
      LogSwitch(line);
      // A line is one entry, blanks inside it included, so the value of a "-" option belongs on
      // the next line.
      add(line);
    }
    LogPrintf("Processing %s done\n", static_cast<const char*>(candidate));
  }

  for (int i = 0; i < entries; i++) LogPrintf("Program Argument %d= %s\n", i, static_cast<const char*>(ArgTable[i]));
  for (size_t i = 0; i < droppedentries.size(); i++)
    LogPrintf("Program Argument %d dropped (no room): %s\n", entries + static_cast<int>(i),
              static_cast<const char*>(droppedentries[i]));
  return count;
}

int ParseCommandLine(char* modulename, int size, char* commandline, char** argv, HINSTANCE instance)
{
  ProgramInstance = instance;
  // The program's own resources serve until LoadLanguageLibrary puts a language library here.
  ResourceModule = instance;
  STRING name = ModuleFileName(instance);
  return ParseArguments(name, modulename, size, commandline, argv);
}

void SetSwitchNames(const std::vector<std::string>& names) { ApplicationSwitchNames = names; }

// Compares the whole text behind the sign, unlike TestArgValue: /X:5 is no match for X.
int TestArg(const char* name)
{
  int result = 0;
  for (int i = 0; i < ARGTABLE_SIZE && ArgTable[i].NotNull() && !result; i++) {
    const char* text = ArgTable[i];
    result = (text[0] == '/' || text[0] == '-') && _stricmp(text + 1, name) == 0;
  }
  LogPrintf("TestArg(\"%s\") returned %d\n", name, result);
  return result;
}

int TestArgValue(const char* name, int index)
{
  int matches = 0;
  for (int i = 0; i < ARGTABLE_SIZE && ArgTable[i].NotNull(); i++)
    if (MatchesPrefix(ArgTable[i], name)) matches++;
  int result = matches > index;
  LogPrintf("TestArgValue(\"%s\", %d) returned %d\n", name, index, result);
  return result;
}

STRING GetArgValue(const char* name, int index)
{
  STRING value;
  int match = 0;
  int n = ArgCount();
  for (int i = 0; i < n; i++) {
    // match++ runs only for entries that match, so it numbers the matches and not the entries.
    if (!MatchesPrefix(ArgTable[i], name) || match++ != index) continue;
    const char* text = ArgTable[i];
    // /LANG:GER and /LANGGER both give GER; -LANG takes the whole next entry, and as the last
    // entry it leaves value unset.
    if (text[0] == '/') {
      const char* rest = text + 1 + strlen(name);
      value = rest[0] == ':' ? rest + 1 : rest;
    } else if (i + 1 < n) {
      value = ArgTable[i + 1];
    }
    break;
  }
  LogPrintf("GetArgValue(\"%s\", %d) returned %s\n", name, index,
            value.NotNull() ? static_cast<const char*>(value) : "<NULL>");
  return value;
}

int ChooseLanguage()
{
  STRING text = GetArgValue("LANG", 0);
  // The low 10 bits are the primary language: 0x0407 and 0x0c07 both give 7, German in any
  // country.
  if (!text.NotNull()) text = STRING(static_cast<int>(GetThreadLocale() & 0x3ff));
  static const char* const words[][2] = {{"GER", "7"}, {"ENGL", "9"}, {"FRENCH", "12"}, {"HUNGARIAN", "14"}};
  for (const auto& word : words)
    if (_stricmp(text, word[0]) == 0) text = word[1];
  // A number such as 12 passes through; a word not in the table becomes 0, for which
  // LoadLanguageLibrary takes english.dll.
  return static_cast<int>(atol(text));
}

int StartDelaySeconds()
{
  if (!TestArgValue("STARTDELAY", 0)) return 0;
  long seconds = ToNumber(GetArgValue("STARTDELAY", 0));
  if (seconds < 0) return 0;
  // The limit of an hour also keeps the product with 1000 in WinMain within an int.
  return seconds > 3600 ? 3600 : static_cast<int>(seconds);
}

void LoadLanguageLibrary(const char* modulepath, const char* appname, const char* version, bool tell)
{
  STRING name(appname);
  if (name.Length()) name[0] = static_cast<char>(toupper(static_cast<unsigned char>(name[0])));
  TitleText = BaseTitle;
  TitleText.Append(" (").Append(name).Append(" ").Append(version).Append(")");
  ApplicationTitle = TitleText;

  // Loaded by full path, so that no other folder is searched for it.
  STRING base = StripBuildDirectory(DirectoryPart(modulepath)) || "\\" || appname;
  std::vector<char> full(MAX_PATH);
  DWORD n = GetFullPathNameA(base, static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (n >= full.size()) {
    full.resize(n + 1);
    n = GetFullPathNameA(base, static_cast<DWORD>(full.size()), full.data(), nullptr);
  }
  if (n > 0 && n < full.size()) base = full.data();

  for (;;) {
    const char* file = LanguageId == 7    ? "german.dll"
                       : LanguageId == 12 ? "french.dll"
                       : LanguageId == 14 ? "hungarian.dll"
                                          : "english.dll";
    STRING path = base || file;
    HMODULE module = LoadLibraryA(path);
    if (module) {
      ResourceModule = module;
      return;
    }
    if (strcmp(file, "english.dll") != 0) {
      LanguageId = 9;
      continue;
    }
    STRING text;
    text.Format("DLL not found:\r%s", static_cast<const char*>(path));
    LogPrintf("LoadLanguageLibrary DLL not found: %s\n", static_cast<const char*>(path));
    LogSwitch("/LOGITCLOSE");
    if (tell) MessageBoxA(nullptr, text, BaseTitle, MB_ICONERROR | MB_SETFOREGROUND);
    ExitProcess(99);
  }
}

// The order matters: the library search is restricted before other work, the arguments are parsed
// before ChooseLanguage and StartDelaySeconds look them up, and LanguageId is set before appmain
// runs.
int APP::WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandtail, int, APPMAIN appmain)
{
  SecureLibrarySearch();
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS | ICC_UPDOWN_CLASS};
  InitCommonControlsEx(&controls);

  const char* line = GetCommandLineA();
  // A writable copy, because parsing puts nulls into the text; argv points into it, so it is freed
  // only after appmain has returned.
  std::vector<char> commandline(line, line + strlen(line) + 1);
  OSYS::Milliseconds(0);

  std::vector<char> modulename(MAX_PATH + 1);
  std::vector<char*> argv(ARGVECTOR_SIZE);
  int count = ParseCommandLine(modulename.data(), static_cast<int>(modulename.size()), commandline.data(),
                               argv.data(), instance);
  LogPrintf("APP::WinMain instance=%08x parm=%s\n", static_cast<unsigned>(reinterpret_cast<UINT_PTR>(instance)),
            commandtail ? commandtail : "");

  LanguageId = ChooseLanguage();
  if (int seconds = StartDelaySeconds()) Sleep(seconds * 1000);

  int result = appmain ? appmain(count, argv.data()) : 0;

  LogSwitch("/LOGITCLOSE");
  commandline.clear();
  commandline.shrink_to_fit();
  STRING::ReleasePool();
  return result;
}
