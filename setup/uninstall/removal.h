#pragma once
// REMOVAL: what the removal worker deletes, and the checks that keep every
// deletion inside the product. The uninstall entry names the files, links and
// folders; it is data from the registry, so nothing it names is trusted to lie
// where it should.

#include "stringarray.h"
#include "strings.h"

class REMOVAL {
public:
  STRING Key;        // product key: name of the uninstall entry
  STRING Folder;     // product folder
  int Everything;    // non-zero: the folder, the application data and the maker's keys go too

  // Values of the uninstall entry, empty when missing.
  STRING Files;          // installed files, relative to Folder, "|" separated
  STRING Protect;        // names the file step never deletes
  STRING Startmenu;      // the start-menu folder
  STRING StartmenuFiles; // link names in it, without extension
  STRING DesktopFiles;   // link names on the desktop, without extension
  // Whether the installation made Folder: "1" it did, anything else it was
  // there before; null for an entry written without the record.
  STRING FolderCreated;
  // The folders below Folder that the installations there made, relative,
  // "|" separated; null for an entry written without the record.
  STRING FoldersMade;

  REMOVAL(const char* key, const char* folder, int everything);

  // Reads the five lists and the folder records from the uninstall entry.
  void ReadEntry();
  // Everything after ReadEntry, in order: files, start menu, desktop, with
  // Everything the user data, then the registration.
  void Remove();
  // Deletes the listed files (with Everything the protected ones too), then,
  // the deepest first, the folders that are empty then among those the listed
  // entries lie in (or are: entries ending in a separator) and FoldersMade,
  // and Folder itself when it is empty then.
  void RemoveFiles();
  // With Everything: Folder as a tree when the installation made it, or, for
  // an entry without the record, when it is at least two levels deep.
  void RemoveProductFolder();
  // Deletes the listed links and the start-menu folder when it is empty then.
  void RemoveStartmenu();
  void RemoveDesktopLinks();
  // The product folder (RemoveProductFolder) and the application-data folder
  // as trees, and the maker's per-product keys in both hives.
  void RemoveUserData();
  // The uninstall entry and the autostart value.
  void RemoveRegistration();

  // --- checks, each logging its refusal

  // The path made absolute and plain: "\" separators, "." and ".." resolved,
  // long names, no trailing separator except at a drive root; a null STRING
  // when path is not absolute (a drive and "\", or "\\server\share").
  static STRING NormalPath(const char* path);
  // True when folder may be deleted as a tree: absolute, not a drive root, at
  // least two levels deep unless anydepth (a folder the installation made),
  // and neither a shell or system folder nor one that holds one (compared by
  // name and, when it exists, by identity on disk).
  static bool IsDeletableTree(const char* folder, bool anydepth = false);
  // IsDeletableTree, and strictly below the user's AppData or LocalAppData
  // with no reparse point on the way down from there.
  static bool IsDeletableDataFolder(const char* folder);
  // folder joined with relative; a null STRING when relative could leave the
  // folder or passes a reparse point on its way down.
  static STRING PathBelow(const char* folder, const char* relative);
  // An item with a folder part is compared with the whole entry ("\" and "/"
  // alike), one without with the entry's file name; case is ignored.
  static bool IsProtected(STRINGARRAY& protect, const char* entry);

  // --- deletions, each logging what stays

  // Deletes a file, read-only or not; true when it is gone (or was never there).
  static bool RemoveFile(const char* path);
  // Deletes folder with everything below it, read-only files included, when
  // IsDeletableTree allows it; never enters a reparse point. What stays (files
  // in use) is deleted at the next restart, the folders after the files. True
  // when it is gone.
  static bool RemoveTree(const char* folder, bool anydepth = false);
  // RemoveFile, and what stays (a file in use) is deleted at the next restart,
  // unless the waiting first stage of this removal holds it (HeldByOwnRun).
  static bool RemoveFileOrLater(const char* path);
  // RemoveEmptyFolder, and a folder that holds nothing but what is deleted at
  // the next restart is deleted then too, after it.
  static bool RemoveEmptyFolderOrLater(const char* folder);
  // Removes folder when it is empty, read-only or not; a link stays. The
  // caller has checked that the folder may go. True when it is gone (or was
  // never there).
  static bool RemoveEmptyFolder(const char* folder);
  // Deletes the subkey with its subkeys below base in root; the name must be
  // one key name (no "\"), so that it cannot reach a key above or beside it.
  static bool RemoveKey(const char* base, const char* name, int root);
};
