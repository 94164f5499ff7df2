#pragma once
// The mail dialog of EMAIL (EMAIL::ShowDialog): the message as it will be
// sent, editable, and a Send button that reports in English or German.

#include <windows.h>

#include "strings.h"

// The dialog's texts for the current LanguageId, fields separated by "|":
// caption and text of the connection box, sending, sent, the error prefix,
// the error box text with "$error", the label of the closing button.
const char* MailTexts();
