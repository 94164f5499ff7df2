/*
 * Puts the system's own dialogs in front of the user and hands their answers back in simple form.
 * The message boxes share one helper, which supplies the title and brings the box to the
 * foreground. The save dialog turns a readable filter text into the system's list and keeps its
 * result in a static buffer, so a later call overwrites an earlier answer. The two push actions
 * give their working text back unchanged; the folder picker delivers its choice through the
 * dialog's edit field instead.
 */
#include "winmisc.h"

#include <commdlg.h>
#include <objbase.h>
#include <shlobj.h>
#include <shellapi.h>

#include <cstring>
#include <string>

#include "osys.h"
#include "osysfile.h"
#include "ovalo.h"

namespace {

int MessageBoxOf(HWND owner, const char* caption, const char* text, UINT style) {
  STRING title = caption ? STRING(caption) : OSYS::GetStringFromResource(10001, ResourceModule);
  return MessageBoxA(owner, text ? text : "", title, style | MB_SETFOREGROUND);
}

// Receives the chosen path; it keeps its content between calls as the proposed name.
// As long as the longest path the system knows, so that no choice is cut.
char SaveFileBuffer[32768];

int CALLBACK BrowseCallback(HWND hwnd, UINT message, LPARAM lparam, LPARAM data) {
  // The start folder can be selected only once the picker's window exists. data is the lParam set
  // in BrowseFolder, whose string outlives the modal call.
  if (message == BFFM_INITIALIZED) {
    const char* folder = reinterpret_cast<const char*>(data);
    if (folder && *folder) SendMessageA(hwnd, BFFM_SETSELECTIONA, TRUE, reinterpret_cast<LPARAM>(folder));
  } else if (message == BFFM_VALIDATEFAILEDA) {
    (void)lparam;
    return 1; // a typed name that is no folder keeps the picker open
  }
  return 0;
}

} // namespace

void ShowInfo(HWND owner, const char* caption, const char* text) {
  MessageBoxOf(owner, caption, text, MB_OK | MB_ICONINFORMATION);
}

void ShowError(HWND owner, const char* caption, const char* text) {
  MessageBoxOf(owner, caption, text, MB_OK | MB_ICONERROR);
}

int AskYesNo(HWND owner, const char* caption, const char* text) {
  return MessageBoxOf(owner, caption, text, MB_YESNO | MB_ICONQUESTION) == IDYES ? 1 : 0;
}

int AskYesNoCancel(HWND owner, const char* caption, const char* text) {
  int answer = MessageBoxOf(owner, caption, text, MB_YESNOCANCEL | MB_ICONQUESTION);
  // Any other result, including the 0 of a box that could not be shown, counts as Cancel.
  return answer == IDYES || answer == IDNO ? answer : IDCANCEL;
}

const char* AskSaveFile(HWND owner, const char* title, const char* defaultpath, const char* filter) {
  STRING filters = filter ? filter : (LanguageId == 7 ? "\nAlle Dateien|*.*" : "\nAll Files|*.*");

  // The system's list: "description (pattern)" NUL pattern NUL ... NUL.
  std::string list;
  // The default "\nAll Files|*.*" has an empty first line, which is skipped; the second gives "All
  // Files (*.*)" NUL "*.*" NUL, and the NUL after the loop ends the list.
  for (int i = 0;; i++) {
    STRING line = filters.Token(i, "\n");
    if (!line.NotNull()) break;
    if (i == 0 && line.Length() > 0 && line[0] == '.') continue;
    STRING description = line.Token(0, "|");
    if (description.Length() == 0) continue;
    STRING pattern = line.Token(1, "|");
    const char* p = pattern.NotNull() ? static_cast<const char*>(pattern) : "";
    list.append(description).append(" (").append(p).append(")");
    list.push_back('\0');
    list.append(p);
    list.push_back('\0');
  }
  list.push_back('\0');

  STRING path = defaultpath ? defaultpath : "";
  STRING folder;
  // For a folder the buffer stays untouched, so the name chosen last is proposed again. Otherwise
  // "C:\docs\a.txt" is cut at index 7 into "C:\docs" and "a.txt", and a bare name starts in ".".
  if (IsDirectory(path)) {
    folder = path;
  } else {
    int cut = -1;
    for (int i = 0; i < path.Length(); i++)
      if (path[i] == '\\') cut = i;
    folder = cut < 0 ? STRING(".") : path.Left(cut);
    STRING name = cut < 0 ? path : path.Mid(cut + 1);
    lstrcpynA(SaveFileBuffer, name, sizeof SaveFileBuffer);
  }

  OPENFILENAMEA ofn;
  memset(&ofn, 0, sizeof ofn);
  // Windows 2000 and XP take the structure with its newer fields, others the older size.
  ofn.lStructSize = OSYS::GetWindowsVersion() == 2 ? sizeof(OPENFILENAMEA) : OPENFILENAME_SIZE_VERSION_400A;
  ofn.hwndOwner = owner;
  ofn.lpstrFilter = list.c_str();
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = SaveFileBuffer;
  ofn.nMaxFile = sizeof SaveFileBuffer;
  ofn.lpstrInitialDir = folder;
  ofn.lpstrTitle = title;
  ofn.Flags = OFN_LONGNAMES | OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
  if (!GetSaveFileNameA(&ofn)) {
    // The logged code is 0 when the user cancelled and non-zero when the dialog failed; callers
    // get null for both.
    LogPrintf("AskSaveFile cancelled (%lu)\n", static_cast<unsigned long>(CommDlgExtendedError()));
    return nullptr;
  }
  size_t length = strlen(SaveFileBuffer);
  // One trailing dot is dropped: "report." becomes "report".
  if (length > 0 && SaveFileBuffer[length - 1] == '.') SaveFileBuffer[length - 1] = 0;
  return SaveFileBuffer;
}

STRING BrowseFolder(int editid, HWND dialog, STRING working) {
  HRESULT com = CoInitialize(nullptr);
  HWND edit = GetDlgItem(dialog, editid);
  int length = GetWindowTextLengthA(edit);
  std::string current(length + 1, '\0');
  GetWindowTextA(edit, &current[0], length + 1);
  // The reported length can exceed the real text, so the string is cut at its first NUL.
  current.resize(strlen(current.c_str()));

  STRING title = working.Token(0, "|");
  BROWSEINFOA bi;
  memset(&bi, 0, sizeof bi);
  char display[MAX_PATH] = "";
  bi.hwndOwner = dialog;
  bi.pszDisplayName = display;
  bi.lpszTitle = title;
  bi.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE | BIF_VALIDATE;
  bi.lpfn = BrowseCallback;
  bi.lParam = reinterpret_cast<LPARAM>(current.c_str());
  LPITEMIDLIST item = SHBrowseForFolderA(&bi);
  if (item) {
    char path[MAX_PATH] = "";
    BOOL ok = SHGetPathFromIDListA(item, path);
    IMalloc* malloc = nullptr;
    if (SUCCEEDED(SHGetMalloc(&malloc)) && malloc) {
      // The caller owns the returned item list and must free it with the shell's allocator, after
      // the path has been read from it.
      malloc->Free(item);
      malloc->Release();
    }
    if (ok) {
      size_t n = strlen(path);
      // "C:" would name the drive's current folder, not its root: a root keeps its backslash.
      bool root = n == 3 && path[1] == ':';
      if (n > 0 && path[n - 1] == '\\' && !root) path[n - 1] = 0;
      SetWindowTextA(edit, path);
    }
  }
  // Only a successful CoInitialize, which includes S_FALSE for a thread already initialized, may
  // be balanced here.
  if (SUCCEEDED(com)) CoUninitialize();
  return working;
}

STRING OpenWithShell(int, HWND dialog, STRING working) {
  STRING folder = CurrentDirectory();
  ShellExecuteA(dialog, "open", working, nullptr, folder, SW_SHOWNORMAL);
  return working;
}
