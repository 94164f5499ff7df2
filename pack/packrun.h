#pragma once
// What one run of the packager writes is taken back whole when a later step
// fails: the paths the run claimed go, and what stood there before comes back.

#include <string>
#include <vector>

// Removes a file or a tree; a link to a folder goes as a link, never with what it points at.
void DeleteTree(const std::wstring& path);

class PACKRUN {
public:
  PACKRUN() = default;
  // Takes back every claim unless Keep was called.
  ~PACKRUN();
  PACKRUN(const PACKRUN&) = delete;
  PACKRUN& operator=(const PACKRUN&) = delete;

  // The run is about to write path (full, UTF-8): what is there is moved
  // aside, a folder only when folder says it may be one. False with error set.
  bool Claim(const std::string& path, bool folder, std::string& error);
  // The run succeeded: what was moved aside goes.
  void Keep();

private:
  struct CLAIM {
    std::wstring Path;
    std::wstring Aside; // empty when nothing stood at Path
  };
  std::vector<CLAIM> claims;
  bool kept = false;
};
