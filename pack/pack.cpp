#include "pack.h"

#include <windows.h>

#include "onefile.h"
#include "packcheck.h"
#include "packoutput.h"
#include "packrun.h"
#include "packsource.h"
#include "utf8path.h"

namespace {

// True when path is folder or lies below it (both full paths).
bool Within(const std::string& path, const std::string& folder)
{
  std::wstring p = Utf8ToWide(path), f = Utf8ToWide(folder);
  if (p.size() < f.size() || CompareStringOrdinal(p.c_str(), static_cast<int>(f.size()), f.c_str(),
                                                  static_cast<int>(f.size()), TRUE) != CSTR_EQUAL)
    return false;
  // The prefix alone is not enough: "C:\application" starts with "C:\app", but the next character
  // is no separator, so it lies outside.
  return p.size() == f.size() || p[f.size()] == L'\\';
}

} // namespace

std::string FullPath(const std::string& path)
{
  std::wstring wide = Utf8ToWide(path);
  // The first call returns the size with the terminator, the second the length without it, hence
  // the resize. On failure the path comes back unchanged.
  DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0) return path;
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(wide.c_str(), n, &full[0], nullptr);
  full.resize(n);
  // A drive root keeps its separator.
  while (full.size() > 3 && (full.back() == L'\\' || full.back() == L'/')) full.pop_back();
  return WideToUtf8(full);
}

int PackProduct(const PACKOPTIONS& options, PACKREPORT& report, std::string& failure, std::string& step)
{
  const std::string source = FullPath(options.Source), out = FullPath(options.Out);
  step = "checking the folders";
  if (Within(out, source) || Within(source, out)) {
    failure = "the shipment folder " + out + " and the source folder " + source + " must lie apart";
    return 1;
  }
  std::string onefile = options.OneFile.empty() ? "" : FullPath(options.OneFile);
  if (!onefile.empty() && (Within(onefile, out) || Within(onefile, source))) {
    failure = "the one file " + onefile + " must lie outside the shipment and the source folder";
    return 1;
  }
  std::string refused = RefusedOutput(out);
  if (!refused.empty()) {
    failure = "the shipment folder " + out + " cannot be used: " + refused;
    return 1;
  }
  step = "finding setup.exe and its language libraries";
  PACKSOURCE folder;
  if (!LoadLanguages(options.Programs, folder.Languages, failure)) return 1;
  ReadSource(source, folder, report);
  std::vector<SHIPFILE> plan = PlanShipment(folder, options.Programs);
  if (report.Errors() == 0) CheckSource(folder, plan, report);
  for (const SHIPFILE& file : plan)
    if (file.Kind == SHIP_PROGRAM && GetFileAttributesW(Utf8ToWide(file.Source).c_str()) == INVALID_FILE_ATTRIBUTES)
      failure = "no " + file.Source;
  if (failure.empty() && !options.OneFile.empty()) {
    step = "signing the one file";
    failure = OneFileProblem(options);
  }
  int result = 1;
  if (report.Errors() == 0 && failure.empty()) {
    SHIPOPTIONS ship;
    ship.FixedTime = options.FixedTime;
    ship.Time = options.Time;
    ship.Threads = options.Threads;
    ship.Progress = options.Progress;
    ship.Compression = options.Compression;
    // Until every step has succeeded, what the run wrote is taken back.
    PACKRUN run;
    step = "writing the shipment";
    if (run.Claim(out, true, failure) && WriteShipment(plan, folder, out, ship, failure) &&
        (options.OneFile.empty() || PackOneFile(options, folder, out, run, failure, step))) {
      run.Keep();
      result = 0;
    }
  }
  if (result == 0 || failure.empty()) step.clear();
  FreeLanguages(folder.Languages);
  return result;
}
