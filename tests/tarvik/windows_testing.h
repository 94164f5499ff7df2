#pragma once
// Shared by the window, control and help tests: start-up of the toolkit and a
// modal loop driven step by step from a thread timer, with a guard that ends
// the dialog when a step never does, so that no test leaves a window open.

#include <windows.h>
#include <commctrl.h>
#include <functional>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "ovalo.h"
#include "testing.h"
#include "windows.h"

namespace uitest {

constexpr int GuardCode = -999; // Run's result when the guard had to end it

struct Driver {
  std::vector<std::function<void()>> steps;
  size_t next = 0;
  UINT_PTR stepTimer = 0, guardTimer = 0;
  HWND dialog = nullptr;
};
inline Driver& CurrentDriver()
{
  static Driver driver;
  return driver;
}

inline void CALLBACK StepTimer(HWND, UINT, UINT_PTR id, DWORD)
{
  Driver& d = CurrentDriver();
  if (id == d.guardTimer) {
    ADD_FAILURE() << "the dialog did not end by itself";
    PostMessageA(d.dialog, WMU_ENDDIALOG, (WPARAM)GuardCode, 0);
    return;
  }
  if (d.next >= d.steps.size()) {
    KillTimer(nullptr, d.stepTimer);
    d.stepTimer = 0;
    return;
  }
  d.steps[d.next++]();
}

// Runs the dialog's modal loop; each step runs from a timer tick inside it.
inline int RunDriven(DIALOG& dialog, std::vector<std::function<void()>> steps, int keepvisible = 0)
{
  Driver& d = CurrentDriver();
  d.steps = std::move(steps);
  d.next = 0;
  d.dialog = dialog.hWnd;
  d.stepTimer = SetTimer(nullptr, 0, 15, StepTimer);
  d.guardTimer = SetTimer(nullptr, 0, 10000, StepTimer);
  int code = dialog.Run(keepvisible);
  if (d.stepTimer) KillTimer(nullptr, d.stepTimer);
  KillTimer(nullptr, d.guardTimer);
  d = Driver();
  return code;
}

// Delivers what is queued for this thread (deferred creation notices and the like).
inline void Pump()
{
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage((int)msg.wParam);
      break;
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

inline void Click(HWND dialog, int button) { SendMessageA(GetDlgItem(dialog, button), BM_CLICK, 0, 0); }

inline RECT Rect(HWND hwnd)
{
  RECT r = {};
  GetWindowRect(hwnd, &r);
  return r;
}

} // namespace uitest

// The toolkit's start-up as the program makes it: common controls, the
// resource module, and no assertion boxes.
int main(int argc, char** argv)
{
  INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_WIN95_CLASSES | ICC_PROGRESS_CLASS | ICC_UPDOWN_CLASS};
  InitCommonControlsEx(&icc);
  ProgramInstance = GetModuleHandleA(nullptr);
  ResourceModule = ProgramInstance;
  LogSwitch("/NOASSERT");
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
