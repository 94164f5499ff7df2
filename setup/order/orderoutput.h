#pragma once
// The order as text, and its three ways out: print, save as a file, mail.

#include <windows.h>

#include "strings.h"

extern STRING OrderText;    // rebuilt on every visit of the preview page
extern STRING CommentBlock; // the comment page of the order text; empty without a comment

// Builds the order text from both tables and the computed amounts. isodate
// ("YYYY-MM-DD") and shortdate (the user's short date) default to today.
void BuildOrderText(const char* isodate = nullptr, const char* shortdate = nullptr);

// Push actions of the output page: each returns the text unchanged.
STRING PrintOrder(int unused, HWND page, STRING text);
STRING SaveOrder(int unused, HWND page, STRING text);
STRING MailOrder(int unused, HWND page, STRING text);

// Writes exactly the bytes of text into a new file at path (replacing one); 1 on success.
int WriteOrderFile(const char* path, const STRING& text);
