// holdout: a product's own program for the end-to-end tests of files in use.
// A window titled "Holdout App" that holds the file named on its command line
// open for reading and writing without delete sharing, as a program holds its
// open document, until the window is closed. With "stay" first, it refuses to
// close, as a program whose user does not answer its question to save.
//
//   holdout.exe [stay] FILE

#include <windows.h>

#include <cstring>

namespace {

bool Stay = false;

LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
  if (message == WM_CLOSE && Stay) return 0;
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(hwnd, message, wparam, lparam);
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandline, int)
{
  const char* name = commandline;
  while (*name == ' ') name++;
  if (strncmp(name, "stay ", 5) == 0) {
    Stay = true;
    name += 5;
  }
  HANDLE held = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (held == INVALID_HANDLE_VALUE) return 1;
  WNDCLASSA type = {};
  type.lpfnWndProc = WindowProc;
  type.hInstance = instance;
  type.lpszClassName = "HoldoutApp";
  RegisterClassA(&type);
  CreateWindowA("HoldoutApp", "Holdout App", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 240, 120, nullptr, nullptr,
                instance, nullptr);
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  CloseHandle(held);
  return 0;
}
