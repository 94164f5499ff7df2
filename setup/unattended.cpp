// Unattended runs: switches, exit codes and the per-product lock.

#include "unattended.h"

#include "app.h"
#include "osys.h"
#include "ovalo.h"
#include "setuptable.h"
#include "winmisc.h"

// The list is built on the first call and lives until the process ends, so the reference stays
// valid. A switch that begins with another's name, as REMOVEALL does with REMOVE, has to be listed
// to be told apart from it.
const std::vector<std::string>& SetupSwitchNames()
{
  static const std::vector<std::string> names = {
      "AUTODIR", "ORDER",       "REMOVE",    "REMOVEALL", "FINAL", "PARENT", "SILENT", "VERYSILENT",
      "DIR",     "ALLUSERS",    "NOSHORTCUTS", "NODESKTOP", "HELP", "?",     "CURRENTUSER", "ELEVATED",
      "CLOSEAPPLICATIONS"};
  return names;
}

// /VERYSILENT alone is enough, so code that tests this needs VerySilent only to choose between the
// two.
bool Unattended() { return TestArg("SILENT") || TestArg("VERYSILENT"); }

bool VerySilent() { return TestArg("VERYSILENT"); }

bool HelpWanted() { return TestArg("?") || TestArg("HELP"); }

// Switch names and exit codes are written out by hand here, so a change to either has to be made
// in this text too.
void ShowHelp()
{
  // Switches are the same words in every language; the box is for administrators.
  ShowInfo(nullptr, ApplicationTitle,
           "setup.exe [switches]\r\n"
           "\r\n"
           "/SILENT\tinstall without pages or questions, with a progress window\r\n"
           "/VERYSILENT\tthe same without any window\r\n"
           "\"/DIR:<folder>\"\tdestination folder (absolute, not a drive root)\r\n"
           "/ALLUSERS\tfor all users (start-menu folder too)\r\n"
           "/CURRENTUSER\tfor the current user alone, without administrator rights\r\n"
           "\t(when setup.cfg's InstallScope allows it)\r\n"
           "/NOSHORTCUTS\tno start-menu folder or links\r\n"
           "/NODESKTOP\tno desktop link\r\n"
           "-remove \"<key>\" /SILENT\tremove without questions, keeping user data\r\n"
           "\t(/CURRENTUSER: the installation of the current user)\r\n"
           "/REMOVEALL\twith -remove: remove user data too\r\n"
           "\"/LOGIT:<file>\"\tlog every step\r\n"
           "/CLOSEAPPLICATIONS\tclose the programs that use the product's files\r\n"
           "\r\n"
           "A switch with a value is quoted whole: \"/DIR:C:\\Program Files\\Product\".\r\n"
           "\r\n"
           "Exit codes of unattended runs: 0 success, 1 setup.cfg missing or unusable,\r\n"
           "2 destination or scope refused, 3 extraction failed, 4 removal key unknown,\r\n"
           "5 cancelled or administrator rights refused, 6 another run for the product is going on,\r\n"
           "7 the setup file is damaged or incomplete,\r\n"
           "3010 done; files in use are replaced or deleted at the next restart.");
}

// A cancelled interactive run thus ends with 0, an unattended one with 5.
int FlowExitCode(int code) { return Unattended() ? code : SETUPEXIT_OK; }

PRODUCTLOCK::PRODUCTLOCK(const char* productkey, int milliseconds)
{
  STRING key(productkey ? productkey : "");
  if (key.Length() == 0) {
    // Held() is true with no mutex behind it: the caller goes on, and Release has nothing to give
    // back.
    held = true; // nothing to tell runs apart by
    return;
  }
  // A backslash would be taken as a namespace separator.
  key.Replace("\\", "/");
  // Key "A\B" gives "Global\OvaloSetup.A/B"; the Global prefix makes runs in different sessions
  // meet at one mutex.
  STRING name = STRING("Global\\OvaloSetup.") || key;
  // Not owned at creation, so ownership comes from the wait below alone and a single ReleaseMutex
  // ends it.
  mutex = CreateMutexA(nullptr, FALSE, name);
  if (!mutex) {
    LogPrintf("PRODUCTLOCK %s cannot be made: %s\n", name.Buffer, OSYS::GetErrorText(OSYS_LASTERROR).Buffer);
    held = true;
    return;
  }
  // With 0 milliseconds this only tests the mutex and returns at once.
  DWORD rc = WaitForSingleObject(mutex, static_cast<DWORD>(milliseconds));
  // An abandoned mutex is owned by the waiter just as a signalled one is; a timeout or failed wait
  // leaves held false.
  held = rc == WAIT_OBJECT_0 || rc == WAIT_ABANDONED;
  LogPrintf("PRODUCTLOCK %s %s\n", name.Buffer,
            held ? (rc == WAIT_ABANDONED ? "taken over from a run that died" : "taken") : "held by another run");
}

PRODUCTLOCK::~PRODUCTLOCK()
{
  // Ownership goes first, since closing the handle does not release the mutex.
  Release();
  if (mutex) CloseHandle(mutex);
}

void PRODUCTLOCK::Release()
{
  if (mutex && held) ReleaseMutex(mutex);
  // Makes a second call harmless, such as the destructor's after UninstallMain has released the
  // lock for the copy.
  held = false;
}

// The box waits for an answer, so UninstallMain calls this only when the run is not unattended.
void ShowAlreadyRunning(const char* productname)
{
  STRING text = OSYS::GetStringFromResource(2970);
  text.Replace("$PROGRAM", productname);
  ShowError(nullptr, ApplicationTitle, text);
}
