// Pictures of the running order form: every page in every language, filled
// in as a customer would, saved as BMP files (language-page.bmp).
//   order_screens.exe DIST SAMPLES OUT
// DIST holds the language libraries and setup.exe, SAMPLES the sample
// order.cfg and price lists, OUT receives the pictures.

#include <windows.h>

#include <string>

#include "lang/order_ids.h"
#include "order/order.h"
#include "order_driver.h"
#include "ovalo.h"
#include "screens/capture.h"

using namespace order_driver;

namespace {

// Out and Language are shared by the functions below: WinMain sets Out once from the third
// argument, RunLanguage sets Language before it starts the form, and Shot joins both with the page
// number into the picture's file name.
std::string Out;
std::string Language;

void Shot(HWND frame, int page)
{
  screens::Save(frame, Out + "\\" + Language + "-" + std::to_string(page) + ".bmp");
}

// Captures the page as filled in, then goes on.
Event Visit(int page, std::function<void(HWND)> fill = nullptr)
{
  // Page and fill are captured by value because the script runs later, when Visit has long
  // returned. The picture has to come after the filling and before Next, which leaves the page.
  return Page(page, [page, fill](HWND f, HWND p) {
    if (fill) fill(p);
    Shot(f, page);
    Next(f);
  });
}

void RunLanguage(const std::string& dist, const std::string& samples, const char* name, int id)
{
  Language = name;
  LanguageId = id;
  ResourceModule = LoadLibraryA((dist + "\\setup" + name + ".dll").c_str());
  // A library that can't be loaded skips its language; the others are still pictured.
  if (!ResourceModule) return;
  char temp[MAX_PATH];
  GetTempPathA(sizeof temp, temp);
  std::string folder = std::string(temp) + "orderscreens-" + name;
  // An existing folder from an earlier run is used again: creating it then fails without effect,
  // and the copies below overwrite the files of the same name.
  CreateDirectoryA(folder.c_str(), nullptr);
  for (const char* file : {"order.cfg", "alpha.cfg", "beta.cfg"})
    CopyFileA((samples + "\\" + file).c_str(), (folder + "\\" + file).c_str(), FALSE);
  // From here on relative paths resolve against this folder, the picture paths in Out included.
  SetCurrentDirectoryA(folder.c_str());

  DRIVER d;
  // One entry for each page in the order the form shows them. The script has to be set and started
  // before OrderMain, which returns only when the form is done.
  d.Script = {
      Visit(IDD_ORDER_WELCOME),
      Visit(IDD_ORDER_CHOICE),
      Visit(IDD_ORDER_DISTRIBUTOR),
      Visit(IDD_ORDER_PRODUCTS,
            [](HWND p) {
              Type(p, IDC_ORDER_QUANTITY0, "1");
              Type(p, IDC_ORDER_QUANTITY0 + 2, "2");
            }),
      Visit(IDD_ORDER_TOTALS, [](HWND p) { Type(p, IDC_ORDER_REFERENCE, "SW3-0042-7781"); }),
      Visit(IDD_ORDER_CUSTOMER,
            [](HWND p) {
              // The eight fields have consecutive ids from IDC_ORDER_NAME, so the position in this
              // array picks the field; the seventh stays empty.
              const char* fields[] = {"Jane Doe",          "1 High Street", "Flat 2", "SW1A 1AA London",
                                      "United Kingdom", "+44 20 7946 0000", "",      "jane.doe@example.org"};
              for (int i = 0; i < 8; i++) Type(p, IDC_ORDER_NAME + i, fields[i]);
            }),
      Visit(IDD_ORDER_PAYMENT,
            [](HWND p) {
              Tick(p, IDC_ORDER_METHOD0);
              Type(p, IDC_ORDER_CARD, "4111-1111-1111-1111");
              Type(p, IDC_ORDER_CARD_EXPIRY, "12/29");
            }),
      Visit(IDD_ORDER_COMMENT,
            [](HWND p) { Type(p, IDC_ORDER_TEXT, "Please send the invoice to my office address.\r\nThank you."); }),
      Visit(IDD_ORDER_PREVIEW),
      Visit(IDD_ORDER_OUTPUT),
      Page(IDD_ORDER_FINAL,
           [](HWND f, HWND) {
             // The final page is closed with the cancel button instead of Next, so it takes its
             // picture without Visit.
             Shot(f, IDD_ORDER_FINAL);
             Press(f, IDCANCEL);
           }),
      Box(""),
  };
  d.Start();
  OrderMain();
  FreeLibrary(ResourceModule);
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
  if (__argc < 4) return 2;
  Out = __argv[3];
  // Only resources are needed from setup.exe, so it is mapped as data and none of its code runs.
  // If that fails, ProgramInstance keeps its earlier value.
  if (HMODULE program = LoadLibraryExA((std::string(__argv[1]) + "\\setup.exe").c_str(), nullptr,
                                       LOAD_LIBRARY_AS_DATAFILE))
    ProgramInstance = program;
  const struct {
    const char* name;
    int id;
  } languages[] = {{"english", 9}, {"german", 7}, {"french", 12}, {"hungarian", 14}};
  for (const auto& language : languages) RunLanguage(__argv[1], __argv[2], language.name, language.id);
  return 0;
}
