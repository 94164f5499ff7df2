/*
 * Gathers errors and warnings and gives them back grouped by file. Both kinds pass through Add,
 * which drops repeats, and Messages sorts a copy, so more can be added afterwards.
 */
#include "packreport.h"

#include <algorithm>

std::string PACKMESSAGE::Format() const
{
  std::string text = File;
  if (Line > 0) text += ":" + std::to_string(Line);
  return text + (Error ? ": error: " : ": warning: ") + Text;
}

void PACKREPORT::Error(const std::string& file, int line, const std::string& text) { Add(file, line, true, text); }

void PACKREPORT::Warning(const std::string& file, int line, const std::string& text) { Add(file, line, false, text); }

// The checks look at the table of every language: a fault of a line that all
// languages share would otherwise be told four times.
void PACKREPORT::Add(const std::string& file, int line, bool error, const std::string& text)
{
  PACKMESSAGE message;
  message.File = file;
  message.Line = line;
  message.Error = error;
  message.Text = text;
  // The formatted text decides what is a repeat, so one text given as error and as warning makes
  // two messages.
  if (!Seen.insert(message.Format()).second) return;
  List.push_back(message);
  if (error) ErrorCount++;
  if (std::find(Files.begin(), Files.end(), file) == Files.end()) Files.push_back(file);
}

std::vector<PACKMESSAGE> PACKREPORT::Messages() const
{
  std::vector<PACKMESSAGE> sorted = List;
  auto rank = [this](const std::string& file) { return std::find(Files.begin(), Files.end(), file) - Files.begin(); };
  std::stable_sort(sorted.begin(), sorted.end(), [&](const PACKMESSAGE& a, const PACKMESSAGE& b) {
    if (a.File != b.File) return rank(a.File) < rank(b.File);
    return a.Line < b.Line;
  });
  return sorted;
}
