#pragma once
// Start and end of every program of the library: the command line and the
// commandline.ini files as one argument table, the language choice and the
// language library.

#include <windows.h>

#include <string>
#include <vector>

#include "ovalo.h"
#include "strings.h"

// Room in the argument table and the argument vector. The last slot of each
// always stays empty: the table ends at the first entry without text, the
// vector with a null pointer. Arguments beyond are logged as dropped.
const int ARGTABLE_SIZE = 256;
const int ARGVECTOR_SIZE = 256;

// Entry 0: the executable's full file name; then the command line words; then
// the lines of the commandline.ini files.
extern STRING ArgTable[ARGTABLE_SIZE];
// The executable's directory (development-tree rule applied); the current
// directory from the start on.
extern STRING ProgramDirectory;

// The application's main routine: command line words (program included) and
// the argument vector, ended by a null pointer. Its result is the exit code.
typedef int (*APPMAIN)(int argc, char** argv);

namespace APP {
// The process entry: parses the arguments, chooses the language, waits
// STARTDELAY seconds when asked, runs appmain and closes the log.
int WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandtail, int show, APPMAIN appmain);
} // namespace APP

// Fills ProgramInstance, ResourceModule, ProgramDirectory, argv (room for
// ARGVECTOR_SIZE pointers) and ArgTable from the command line copy, which is
// split in place. argv[0] is modulename (buffer of size bytes), which receives
// the module's file name. Returns the count of command line words.
int ParseCommandLine(char* modulename, int size, char* commandline, char** argv, HINSTANCE instance);
// The same for a given module file name; ProgramInstance and ResourceModule stay.
int ParseArguments(const char* modulefilename, char* modulename, int size, char* commandline, char** argv);

// The application's own switch names, besides the library's (LANG,
// STARTDELAY and the logging switches). An entry that is one of these names
// whole, alone or followed by ":" and a value, is that switch only: where one
// name begins with another, TestArgValue and GetArgValue of the shorter one
// pass it over (/REMOVEALL is not REMOVE with the value ALL). Set before
// APP::WinMain, which reads LANG and STARTDELAY.
void SetSwitchNames(const std::vector<std::string>& names);

// An entry "/name" or "-name", compared without regard to case.
int TestArg(const char* name);
// More than index entries "/" or "-" followed by a text that begins with name.
int TestArgValue(const char* name, int index);
// The value of match number index of TestArgValue: for "/" the text behind the
// name (a ":" right behind it skipped), for "-" the next entry; a null STRING
// when there is no such match.
STRING GetArgValue(const char* name, int index);

// The language from the LANG option or the thread locale: 7, 9, 12, 14, or
// whatever number the option gives (0 for an unknown word).
int ChooseLanguage();
// The STARTDELAY option in seconds, 0 to 3600.
int StartDelaySeconds();
// A directory of a build below the folder of the program's main source file
// ("...\Release" beside main.cpp) stands for that folder.
STRING StripBuildDirectory(const STRING& directory);

// Completes ApplicationTitle and loads the language library beside the
// program by LanguageId, falling back to English once; when even that is
// missing, logs it, tells the user in a box unless tell is false (nobody is
// there to answer it), and ends the process with exit code 99.
void LoadLanguageLibrary(const char* modulepath, const char* appname, const char* version, bool tell = true);
