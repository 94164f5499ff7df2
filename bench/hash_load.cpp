// Times HASH::Load, HASH::Save and lookups on generated key/value files of
// growing size, to show how loading scales with the number of entries.
//   hash_load [sizes...]     default: 1000 10000 100000
#include "stringarray.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

double Now()
{
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// A file of n entries in random order, with mixed-case keys, some duplicates,
// escaped values and a few base64 values, as a configuration file might hold.
void Generate(const std::string& name, int n, std::vector<std::string>& keys)
{
  std::mt19937 random(n);
  keys.clear();
  for (int i = 0; i < n; i++) {
    char key[64];
    snprintf(key, sizeof key, "%s%07d", (i & 1) ? "Key" : "kEY", static_cast<int>(random() % (n * 2)));
    keys.push_back(key);
  }
  FILE* f = fopen(name.c_str(), "wb");
  if (!f) return;
  fprintf(f, "#Handle=7\r\n");
  for (int i = 0; i < n; i++) {
    if (i % 50 == 0)
      fprintf(f, "%s=={{VGhpcyBpcyBiaW5hcnkgZGF0YQ==}}\r\n", keys[i].c_str());
    else
      fprintf(f, "%s=C:\\\\Program Files\\\\Product %d\\tvalue\\x3d%d|more text\r\n", keys[i].c_str(), i, i);
  }
  fclose(f);
}

template <class F> double Best(int runs, F f)
{
  double best = 1e30;
  for (int r = 0; r < runs; r++) {
    double t0 = Now();
    f();
    best = std::min(best, Now() - t0);
  }
  return best;
}

} // namespace

int main(int argc, char** argv)
{
  std::vector<int> sizes;
  for (int i = 1; i < argc; i++) sizes.push_back(atoi(argv[i]));
  if (sizes.empty()) sizes = {1000, 10000, 100000};

  char temp[MAX_PATH];
  GetTempPathA(sizeof temp, temp);
  std::string dir = std::string(temp) + "hash_load-" + std::to_string(GetCurrentProcessId());
  CreateDirectoryA(dir.c_str(), nullptr);
  std::string in = dir + "\\in.cfg", out = dir + "\\out.cfg";

  printf("%9s %10s %10s %10s %10s %12s %14s\n", "entries", "load ms", "(read ms)", "save ms", "lookup ms",
         "load us/ent", "load/(n log n)");
  double base = 0;
  for (int n : sizes) {
    if (n <= 0) continue;
    std::vector<std::string> keys;
    Generate(in, n, keys);
    HASH h;
    double load = Best(3, [&] { h.Load(in.c_str()); });
    // The part of loading that reads the file into one STRING.
    double read = Best(3, [&] {
      STRING text;
      text.Load(in.c_str(), "r");
    });
    double save = Best(3, [&] { h.Save(out.c_str()); });
    double lookup = Best(3, [&] {
      for (const std::string& k : keys) (void)h[k.c_str()].Length();
    });
    // Check that what was saved loads back to the same table.
    HASH back;
    back.Load(out.c_str());
    bool same = back.Count() == h.Count() && back.Handle == h.Handle;
    for (int i = 0; same && i < h.Count(); i++)
      same = h.KeyAt(i) == back.KeyAt(i) && h.ValueAt(i)->Length() == back.ValueAt(i)->Length();

    double nlogn = n * std::log2(static_cast<double>(n));
    if (base == 0) base = load / nlogn;
    printf("%9d %10.1f %10.1f %10.1f %10.1f %12.2f %14.2f%s\n", n, load * 1000, read * 1000, save * 1000, lookup * 1000,
           load * 1e6 / n, load / nlogn / base, same ? "" : "  ROUND TRIP DIFFERS");
    fflush(stdout);
  }
  DeleteFileA(in.c_str());
  DeleteFileA(out.c_str());
  RemoveDirectoryA(dir.c_str());
  return 0;
}
