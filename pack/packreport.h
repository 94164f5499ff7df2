#pragma once
// The packager's messages in the form compilers use, so that editors jump to
// the line: "FILE:LINE: error: TEXT", or "FILE: error: TEXT" where no line is
// the cause (a missing key, a file of the product folder).

#include <set>
#include <string>
#include <vector>

struct PACKMESSAGE {
  std::string File; // relative to the source folder, "/" between folders
  int Line = 0;     // 1 and up; 0 for none
  bool Error = false;
  std::string Text;

  std::string Format() const;
};

class PACKREPORT {
public:
  void Error(const std::string& file, int line, const std::string& text);
  void Warning(const std::string& file, int line, const std::string& text);

  int Errors() const { return ErrorCount; }
  int Warnings() const { return static_cast<int>(List.size()) - ErrorCount; }
  // Files in the order they were first named, each file's messages by line,
  // messages of one line in the order they came.
  std::vector<PACKMESSAGE> Messages() const;

private:
  void Add(const std::string& file, int line, bool error, const std::string& text);

  std::vector<PACKMESSAGE> List;
  std::vector<std::string> Files;
  std::set<std::string> Seen; // formatted messages
  int ErrorCount = 0;
};
