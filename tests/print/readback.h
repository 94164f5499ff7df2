#pragma once
// Reads back what a test printed: the private print queue of cups-start
// writes PostScript, ghostscript turns it into text with positions, and the
// pages come back as rows of a character grid.

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "testing.h"

namespace printback {

inline std::string Env(const char* name) {
  const char* v = getenv(name);
  return v ? v : "";
}

// The pages of the last job, each as ghostscript's text with positions.
inline std::vector<std::string> ReadJob() {
  std::string dir = Env("TARVIK_PRINT");
  std::string result = dir + "/result";
  std::string done = testing_util::HostPath(result + "/done");
  DeleteFileA(done.c_str());
  std::string cmd = "/bin/bash " + Env("TARVIK_SOURCE") + "/tests/print/read-job " + dir + " " + result;
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  std::vector<char> line(cmd.begin(), cmd.end());
  line.push_back(0);
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return {};
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  // The helper runs as a host process; its completion shows as the "done" file.
  for (int i = 0; i < 1200 && GetFileAttributesA(done.c_str()) == INVALID_FILE_ATTRIBUTES; i++) Sleep(50);
  int pages = atoi(testing_util::ReadBytes(done).c_str());
  std::vector<std::string> out;
  for (int i = 1; i <= pages; i++) {
    char name[32];
    snprintf(name, sizeof name, "/page-%03d.txt", i);
    out.push_back(testing_util::ReadBytes(testing_util::HostPath(result + name)));
  }
  return out;
}

inline void ClearQueueOutput() { DeleteFileA(testing_util::HostPath(Env("TARVIK_PRINT") + "/out/job.ps").c_str()); }

// 25 mm at the queue's 300 dpi, and the step of Courier New 12 pt there (0.6 em of a 10.56 pt em).
const double kMargin = 25 * 300 * 10 / 254;
const double kCharStep = 26.4;
const double kLineStep = 50; // the 12 pt cell

struct Glyph {
  double x, y;
  std::string c;
};

// ghostscript writes characters as XML: "&#x20;", "&amp;" and the like. The font's
// blank also serves the no-break space and its hyphen the soft hyphen, which is
// what ghostscript names them; a glyph without a character code comes as "&#x0;"
// and is shown as "?".
inline std::string Unescape(const std::string& c) {
  if (c.size() > 3 && c.compare(0, 3, "&#x") == 0) {
    long code = strtol(c.c_str() + 3, nullptr, 16);
    if (code == 0xA0) code = ' ';
    if (code == 0xAD) code = '-';
    if (code == 0) code = '?';
    return std::string(1, static_cast<char>(code));
  }
  if (c == "&amp;") return "&";
  if (c == "&lt;") return "<";
  if (c == "&gt;") return ">";
  if (c == "&quot;") return "\"";
  if (c == "&apos;") return "'";
  return c;
}

inline std::vector<Glyph> Glyphs(const std::string& page) {
  std::vector<Glyph> out;
  size_t at = 0;
  while ((at = page.find("<char bbox=\"", at)) != std::string::npos) {
    Glyph g;
    double x2, y2;
    sscanf(page.c_str() + at + 12, "%lf %lf %lf %lf", &g.x, &g.y, &x2, &y2);
    size_t c = page.find("c=\"", at) + 3;
    g.c = Unescape(page.substr(c, page.find('"', c) - c));
    out.push_back(g);
    at = c;
  }
  return out;
}

// A page as rows of a character grid from the margins. A cell that several glyphs
// share (overprinting) shows them sorted in brackets: "[CD]".
inline std::vector<std::string> Rows(const std::string& page) {
  std::vector<std::vector<std::string>> cells;
  for (const Glyph& g : Glyphs(page)) {
    int row = static_cast<int>((g.y - kMargin) / kLineStep + 0.5);
    int col = static_cast<int>((g.x - kMargin) / kCharStep + 0.5);
    if (row < 0 || col < 0) continue;
    if (static_cast<int>(cells.size()) <= row) cells.resize(row + 1);
    if (static_cast<int>(cells[row].size()) <= col) cells[row].resize(col + 1);
    cells[row][col] += g.c;
  }
  std::vector<std::string> rows;
  for (auto& line : cells) {
    std::string row;
    for (std::string& cell : line) {
      std::sort(cell.begin(), cell.end());
      row += cell.empty() ? " " : cell.size() == 1 ? cell : "[" + cell + "]";
    }
    rows.push_back(row);
  }
  return rows;
}

} // namespace printback
