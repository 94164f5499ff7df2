// Fernleaf Notes, the small product that the demo installs: one window with
// one note. The note lives in the user's application-data folder, which the
// program registers under the maker's per-product key so that a complete
// removal finds it.
#include <windows.h>
#include <shlobj.h>

#include <cstring>
#include <string>

namespace {

const char* const ProductKey = "Software\\Ovalo\\FernleafNotes";
const int IdNote = 100;

const char* const WelcomeText =
    "Welcome to Fernleaf Notes!\r\n\r\n"
    "Type your note here. It is saved when you close the window.";

// The edit control that fills the window. WM_CREATE sets it, so it can be used as soon as
// CreateWindowExA has returned in WinMain.
HWND Note = nullptr;

std::string DataFolder()
{
  char path[MAX_PATH] = "";
  if (FAILED(SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path)))
    return std::string();
  return std::string(path) + "\\Fernleaf Notes";
}

std::string NoteFile() { return DataFolder() + "\\note.txt"; }

// Appends the file's bytes to text, up to 4096 at a time. False means that the file could not be
// opened. An empty file gives true, so a note the user has emptied does not bring the welcome text
// back.
bool ReadNote(std::string& text)
{
  HANDLE file = CreateFileA(NoteFile().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return false;
  char chunk[4096];
  DWORD got = 0;
  while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0)
    text.append(chunk, got);
  CloseHandle(file);
  return true;
}

// The note and the folder's name in the registry; a failure to save is shown,
// since the user's text would be lost otherwise.
void SaveNote(HWND window)
{
  int length = GetWindowTextLengthA(Note);
  // One more than the length, because GetWindowTextA also writes a terminating zero: a note of 5
  // characters needs 6. The resize below drops that zero, which would otherwise end up in the
  // file.
  std::string text(length + 1, '\0');
  GetWindowTextA(Note, &text[0], length + 1);
  text.resize(length);

  std::string folder = DataFolder();
  // The result is not looked at: the folder may exist already, and if it could not be made,
  // opening the file below fails and the user is told.
  CreateDirectoryA(folder.c_str(), nullptr);
  HANDLE file = CreateFileA(NoteFile().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  // Saved means opened, written without error and complete, hence the comparison of the byte
  // counts. An empty note passes with 0 of 0 bytes.
  bool saved = file != INVALID_HANDLE_VALUE &&
               WriteFile(file, text.data(), (DWORD)text.size(), &written, nullptr) &&
               written == text.size();
  if (file != INVALID_HANDLE_VALUE)
    CloseHandle(file);
  if (!saved) {
    MessageBoxA(window, ("The note could not be saved to " + NoteFile() + ".").c_str(),
                "Fernleaf Notes", MB_OK | MB_ICONERROR);
    return;
  }
  HKEY key;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, ProductKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                      nullptr) == ERROR_SUCCESS) {
    // The size of a REG_SZ value includes the terminating zero, hence the + 1.
    RegSetValueExA(key, "ApplicationDataDir", 0, REG_SZ, (const BYTE*)folder.c_str(),
                   (DWORD)folder.size() + 1);
    RegCloseKey(key);
  }
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
  switch (message) {
  case WM_CREATE:
    // Created without a size, since WM_SIZE fits it to the client area.
    Note = CreateWindowExA(WS_EX_CLIENTEDGE, "EDIT", "",
                           WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL |
                               ES_WANTRETURN,
                           0, 0, 0, 0, window, (HMENU)(INT_PTR)IdNote, nullptr, nullptr);
    SendMessageA(Note, WM_SETFONT, (WPARAM)GetStockObject(DEFAULT_GUI_FONT), 0);
    return 0;
  case WM_SIZE:
    MoveWindow(Note, 0, 0, LOWORD(lparam), HIWORD(lparam), TRUE);
    return 0;
  case WM_SETFOCUS:
    // The frame itself takes no text, so it hands the keyboard on to the note.
    SetFocus(Note);
    return 0;
  case WM_CLOSE:
    // Must come before DestroyWindow, which destroys the edit control and its text along with the
    // window.
    SaveNote(window);
    DestroyWindow(window);
    return 0;
  case WM_DESTROY:
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandline, int show)
{
  WNDCLASSA windowclass = {};
  windowclass.lpfnWndProc = WindowProc;
  windowclass.hInstance = instance;
  windowclass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(1));
  windowclass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowclass.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
  windowclass.lpszClassName = "FernleafNotes";
  RegisterClassA(&windowclass);

  HWND window = CreateWindowExA(0, "FernleafNotes", "Fernleaf Notes", WS_OVERLAPPEDWINDOW,
                                CW_USEDEFAULT, CW_USEDEFAULT, 480, 360, nullptr, nullptr,
                                instance, nullptr);
  if (!window)
    return 1;

  // The start-menu link passes /welcome: a first start shows the welcome text.
  std::string text;
  if (!ReadNote(text) && strstr(commandline, "/welcome"))
    text = WelcomeText;
  SetWindowTextA(Note, text.c_str());

  ShowWindow(window, show);
  MSG message;
  // GetMessageA returns 0 for WM_QUIT and -1 on an error; the comparison ends the loop on both.
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return 0;
}
