// SetupMain: opens the shipment, names the application, loads the language
// library and the product's hook library, and runs the order, remove or
// install flow.

#include "main.h"

#include "app.h"
#include "install/install.h"
#include "order/order.h"
#include "osysfile.h"
#include "ovalo.h"
#include "shipment.h"
#include "unattended.h"
#include "uninstall/uninstall.h"
#include "unzip/widepath.h"

SETUPHOOKPROC fpSetupHook = SETUP::SetupHookDummy;
NEWSETUPHOOKPROC fpNewSetupHook = SETUP::NewSetupHookDummy;

int WINAPI SETUP::SetupHookDummy(int, const char*) { return 1; }

int WINAPI SETUP::NewSetupHookDummy(int code, int number, HWND, HWND, INT_PTR, INT_PTR value)
{
  LogPrintf("SETUP::NewSetupHookDummy %d %d %08x\n", code, number, static_cast<unsigned>(value));
  return 1;
}

namespace {

// The hook library beside modulepath (the executable, or its name in the
// run's folder of a one-file setup), by its full path only: a SETUPHOOK.dll in
// the current folder or on the search path is never loaded.
HMODULE LoadHookLibrary(const char* modulepath)
{
  STRING path = JoinPath(DirectoryOfPath(modulepath), "SETUPHOOK.dll");
  HMODULE library = LoadLibraryA(path);
  LogPrintf("SetupMain hook library %s %s\n", static_cast<const char*>(path), library ? "loaded" : "not loaded");
  if (!library) return nullptr;
  fpSetupHook = reinterpret_cast<SETUPHOOKPROC>(reinterpret_cast<void*>(GetProcAddress(library, "SetupHook")));
  AssertCheck(fpSetupHook != nullptr, "fpSetupHook", __FILE__, __LINE__, path, 0);
  fpNewSetupHook =
      reinterpret_cast<NEWSETUPHOOKPROC>(reinterpret_cast<void*>(GetProcAddress(library, "NewSetupHook")));
  return library;
}

// A one-file setup that cannot run says so before anything else. Its language
// libraries are what it cannot reach: the texts are built in.
int ShipmentFailed(SHIPMENT::STATUS status, const char* programpath)
{
  bool damaged = status == SHIPMENT::DAMAGED;
  // The language library's own code when it cannot be loaded; unattended, a damaged file has its own.
  int code = damaged ? FlowExitCode(SETUPEXIT_DAMAGED) : 99;
  LogPrintf("SetupMain %s: nothing is done, exit code %d\n",
            damaged ? "the setup file is damaged or cut short" : "the setup's libraries cannot be written below TEMP",
            code);
  if (Unattended()) return code;
  static const wchar_t* const texts[][2] = {
      {L"This setup file is damaged or incomplete; perhaps its download did not finish.\n\n"
       L"Nothing has been installed or changed. Please download the file again.",
       L"Setup cannot write its files into the temporary folder (TEMP).\n\n"
       L"Nothing has been installed or changed. Please check that the folder exists and has room."},
      {L"Diese Setup-Datei ist beschädigt oder unvollständig; vielleicht wurde der Download nicht beendet.\n\n"
       L"Es wurde nichts installiert oder geändert. Bitte laden Sie die Datei erneut herunter.",
       L"Setup kann seine Dateien nicht in den temporären Ordner (TEMP) schreiben.\n\n"
       L"Es wurde nichts installiert oder geändert. Bitte prüfen Sie, ob der Ordner existiert und Platz bietet."},
      {L"Ce fichier d'installation est endommagé ou incomplet ; son téléchargement ne s'est peut-être pas "
       L"terminé.\n\nRien n'a été installé ni modifié. Veuillez télécharger le fichier à nouveau.",
       L"Le programme d'installation ne peut pas écrire ses fichiers dans le dossier temporaire (TEMP).\n\n"
       L"Rien n'a été installé ni modifié. Vérifiez que le dossier existe et qu'il reste de la place."},
      {L"Ez a telepítőfájl sérült vagy hiányos; talán nem fejeződött be a letöltése.\n\n"
       L"Semmi sem települt és semmi sem változott. Kérjük, töltse le újra a fájlt.",
       L"A telepítő nem tudja a fájljait az ideiglenes mappába (TEMP) írni.\n\n"
       L"Semmi sem települt és semmi sem változott. Ellenőrizze, hogy a mappa létezik-e, és van-e benne hely."},
  };
  int language = LanguageId == 7 ? 1 : LanguageId == 12 ? 2 : LanguageId == 14 ? 3 : 0;
  // Wide texts: the accented letters come out right whatever the system's code page.
  std::wstring caption = AnsiToWide(FILENAME(programpath).Name().Buffer);
  MessageBoxW(nullptr, texts[language][damaged ? 0 : 1], caption.c_str(), MB_ICONERROR | MB_SETFOREGROUND);
  return code;
}

int RunFlow(const char* programpath, const char* modulepath)
{
  // Nobody answers a box in an unattended run: a failed assertion goes to the logs.
  if (Unattended()) SetQuietAssertions(1);
  HMODULE hooklibrary = LoadHookLibrary(modulepath);

  int code = 0;
  if (TestArgValue("ORDER", 0))
    OrderMain();
  // /REMOVEALL without a key is a removal that finds nothing, never an installation.
  else if (TestArgValue("REMOVE", 0) || TestArg("REMOVEALL"))
    code = UninstallMain(programpath);
  else
    code = InstallMain();

  if (hooklibrary) {
    // Both pointers lead into the library that goes now.
    fpSetupHook = nullptr;
    fpNewSetupHook = nullptr;
    FreeLibrary(hooklibrary);
  }
  return code;
}

} // namespace

int SetupMain(int, char** argv)
{
  SHIPMENT::STATUS shipment = Shipment.Open(argv[0]);
  if (shipment == SHIPMENT::DAMAGED || shipment == SHIPMENT::NOFOLDER) return ShipmentFailed(shipment, argv[0]);
  // A payload's libraries are loaded from the run's own folder.
  STRING modulepath = Shipment.LibraryModulePath(argv[0]);
  LoadLanguageLibrary(modulepath, "setup", "1.00", !Unattended());
  if (TestArg("AUTODIR")) SetCurrentDirectoryA(DirectoryOfPath(argv[0]));

  int code = 0;
  if (HelpWanted())
    ShowHelp();
  else
    code = RunFlow(argv[0], modulepath);

  if (Shipment.HasPayload()) {
    // The run's folder goes, and the language library with it.
    HMODULE language = ResourceModule;
    ResourceModule = ProgramInstance;
    FreeLibrary(language);
    Shipment.Close();
  }
  LogPrintf("SetupMain exit code %d\n", FlowExitCode(code));
  return FlowExitCode(code);
}
