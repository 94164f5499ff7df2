/*
 * Moves what stands at a path aside before a run writes there, and settles both copies at the end.
 * Claim remembers each path with its aside name; Keep deletes the old copies, while a destructor
 * without Keep deletes the new ones and moves the old back. Claim must come before the writing, or
 * the new content itself is moved aside.
 */
#include "packrun.h"

#include <windows.h>

#include "osys.h"
#include "utf8path.h"

void DeleteTree(const std::wstring& path)
{
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  // DeleteFileW refuses a read-only file, so the attribute is cleared first.
  if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    DeleteFileW(path.c_str());
    return;
  }
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        std::wstring name = data.cFileName;
        if (name != L"." && name != L"..") DeleteTree(path + L"\\" + name);
      } while (FindNextFileW(find, &data));
      FindClose(find);
    }
  }
  RemoveDirectoryW(path.c_str());
}

PACKRUN::~PACKRUN()
{
  if (kept) return;
  // Last claim first, so that a path claimed inside an earlier one is restored before its parent.
  for (auto claim = claims.rbegin(); claim != claims.rend(); ++claim) {
    DeleteTree(claim->Path);
    if (!claim->Aside.empty()) MoveFileW(claim->Aside.c_str(), claim->Path.c_str());
  }
}

bool PACKRUN::Claim(const std::string& path, bool folder, std::string& error)
{
  CLAIM claim;
  claim.Path = Utf8ToWide(path);
  DWORD attributes = GetFileAttributesW(claim.Path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !folder) {
      error = path + " is a folder";
      return false;
    }
    claim.Aside = claim.Path + L".old." + std::to_wstring(GetCurrentProcessId());
    // A leftover of that name would make the move below fail.
    DeleteTree(claim.Aside);
    if (!MoveFileW(claim.Path.c_str(), claim.Aside.c_str())) {
      error = path + ": " + static_cast<const char*>(OSYS::GetErrorText(OSYS_LASTERROR));
      return false;
    }
  }
  // Recorded only after the move succeeded: the destructor deletes what stands at a recorded path.
  claims.push_back(claim);
  return true;
}

void PACKRUN::Keep()
{
  kept = true;
  for (const CLAIM& claim : claims)
    if (!claim.Aside.empty()) DeleteTree(claim.Aside);
}
