// holdout: a product's own program for the end-to-end tests of files in use.
// A window titled "Holdout App" that holds the file named on its command line
// open for reading and writing without delete sharing, as a program holds its
// open document, until the window is closed.
//
//   holdout.exe FILE

#include <windows.h>

namespace {

LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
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
