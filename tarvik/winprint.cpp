/*
 * Prints text by interpreting its control characters and tracking the pen position in device
 * pixels. Setup obtains the device context on which the other steps work. SetFont and SetMargins
 * come next, then StartDocument, then NewPage, which measures the character size and sets the
 * position that Print moves on. Print calls NewPage itself at a form feed or at the bottom limit,
 * and EndDocument closes the last page and releases the context.
 */
#include "winprint.h"

#include <commdlg.h>
#include <cstring>

#include "ovalo.h"

PRINTJOB::~PRINTJOB() {
  // A job abandoned between Setup and EndDocument must not keep the printer's DC.
  if (hDC) {
    AbortDoc(hDC);
    DeleteDC(hDC);
    hDC = nullptr;
  }
  // The context goes first, because the font may still be selected in it.
  if (hFont) DeleteObject(hFont);
  hFont = nullptr;
}

int PRINTJOB::Setup(HWND owner, int* firstpage, int* lastpage, int current, int* copies, int usedefault) {
  ASSERT(!this->hDC);
  ASSERT(!this->hFont);
  if (hDC || hFont) return 0; // would lose the handles it holds
  Left = Top = RightLimit = BottomLimit = 0;
  LineFeedOnly = 0;

  PRINTDLGA pd;
  memset(&pd, 0, sizeof pd);
  pd.lStructSize = sizeof pd;
  pd.hwndOwner = owner;
  pd.Flags = PD_RETURNDC;
  // Returns the default printer without showing the dialog. This requires hDevMode and hDevNames
  // to be null, as the memset leaves them.
  if (usedefault) pd.Flags |= PD_RETURNDEFAULT;
  if (firstpage && lastpage) {
    // The caller's range serves both as the limits and as the proposed choice; its numbers must
    // fit in 16 bits.
    pd.nMinPage = pd.nFromPage = static_cast<WORD>(*firstpage);
    pd.nMaxPage = pd.nToPage = static_cast<WORD>(*lastpage);
  } else {
    pd.Flags |= PD_NOPAGENUMS;
  }
  if (current == -1) pd.Flags |= PD_NOSELECTION; // selection means the current page
  pd.nCopies = static_cast<WORD>(copies ? *copies : 1);

  BOOL ok = PrintDlgA(&pd);
  // PrintDlgA allocates these blocks for the caller to free. The context already carries their
  // settings, so they can go before success is even tested.
  if (pd.hDevMode) GlobalFree(pd.hDevMode);
  if (pd.hDevNames) GlobalFree(pd.hDevNames);
  if (!ok || !pd.hDC) {
    if (pd.hDC) DeleteDC(pd.hDC);
    LogPrintf("PRINTJOB::Setup no printer (%lu)\n", static_cast<unsigned long>(CommDlgExtendedError()));
    return 0;
  }
  hDC = pd.hDC;
  NoPageYet = 1;
  if (firstpage && lastpage) {
    // With current 4, choosing the selection sets both *firstpage and *lastpage to 4; otherwise
    // the dialog's range is handed back.
    if (pd.Flags & PD_SELECTION) {
      ASSERT(current != -1);
      *firstpage = *lastpage = current;
    } else {
      *firstpage = pd.nFromPage;
      *lastpage = pd.nToPage;
    }
  }
  if (copies) *copies = pd.nCopies;
  return 1;
}

// Call it after Setup: the height depends on the printer's resolution, and CreateFont does nothing
// without a context. 12 points at 600 dpi give 12 * 600 / 72 = 100 pixels.
void PRINTJOB::SetFont(const char* face, int points, int bold, int italic) {
  LOGFONTA font;
  memset(&font, 0, sizeof font);
  // A positive height asks for the cell height.
  font.lfHeight = hDC ? points * GetDeviceCaps(hDC, LOGPIXELSY) / 72 : points;
  font.lfWeight = bold ? FW_BOLD : FW_NORMAL;
  font.lfItalic = italic ? 1 : 0;
  font.lfCharSet = ANSI_CHARSET;
  // Tab and backspace move by the width of "X", which matches the printed text only when all
  // characters are equally wide. A null face leaves the choice of such a font to the system.
  font.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
  if (face) lstrcpynA(font.lfFaceName, face, LF_FACESIZE);
  CreateFont(font);
}

void PRINTJOB::CreateFont(const LOGFONTA& font) {
  ASSERT(this->hDC);
  if (!hDC) return;
  HFONT created = CreateFontIndirectA(&font);
  // On failure the previous font stays selected and owned.
  if (!created) {
    AssertCheck(0, "this->hFont", __FILE__, __LINE__, nullptr, 0);
    return;
  }
  // Select the new font before deleting the old one: a selected font cannot be deleted.
  SelectObject(hDC, created);
  if (hFont) DeleteObject(hFont);
  hFont = created;
}

void PRINTJOB::SetMargins(int left, int top, int right, int bottom) {
  ASSERT(this->hDC);
  if (!hDC) return;
  int dpix = GetDeviceCaps(hDC, LOGPIXELSX);
  int dpiy = GetDeviceCaps(hDC, LOGPIXELSY);
  // Millimetres to pixels at 25.4 mm per inch, multiplying first to keep the precision: 20 mm at
  // 600 dpi give 120000 / 254 = 472. Positions count from the corner of the printable area, not
  // from the paper's edge.
  Left = left * dpix * 10 / 254;
  Top = top * dpiy * 10 / 254;
  RightLimit = GetDeviceCaps(hDC, HORZRES) - right * dpix * 10 / 254;
  BottomLimit = GetDeviceCaps(hDC, VERTRES) - bottom * dpiy * 10 / 254;
}

// Opens the document but no page; NewPage must follow before the first Print.
void PRINTJOB::StartDocument(const char* name, int linefeedonly) {
  ASSERT(this->hDC);
  if (!hDC) return;
  DOCINFOA doc;
  memset(&doc, 0, sizeof doc);
  doc.cbSize = sizeof doc;
  doc.lpszDocName = name;
  StartDocA(hDC, &doc);
  LineFeedOnly = linefeedonly;
}

void PRINTJOB::NewPage() {
  ASSERT(this->hDC);
  if (!hDC) return;
  if (!NoPageYet) EndPage(hDC);
  StartPage(hDC);
  // A page may start with the device context's defaults again: set them all.
  SetMapMode(hDC, MM_TEXT);
  SetTextColor(hDC, RGB(0, 0, 0));
  SetBkMode(hDC, TRANSPARENT);
  // With TA_UPDATECP, TextOutA starts at the current position, ignores its own x and y, and moves
  // the position to the end of the text. Print relies on this to learn where a run ended.
  SetTextAlign(hDC, TA_BASELINE | TA_UPDATECP);
  if (hFont) {
    HGDIOBJ previous = SelectObject(hDC, hFont);
    // Normally the font was still selected and previous is hFont itself, which must survive.
    if (previous && previous != hFont) DeleteObject(previous);
  }
  // Measured after the font is selected, since the line step and the tab step come from it.
  GetTextExtentPoint32A(hDC, "X", 1, &CharSize);
  Position.x = Left;
  Position.y = Top;
  MoveToEx(hDC, Position.x, Position.y, nullptr);
  NoPageYet = 0;
}

void PRINTJOB::Print(const char* text, int length) {
  if (!text) return;
  if (length < 0) length = static_cast<int>(strlen(text));
  // Unsigned, so that characters from 0x80 up count as printable instead of comparing as negative
  // and below 0x20.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  int i = 0;
  while (i < length) {
    int start = i;
    while (i < length && p[i] >= 0x20) i++;
    if (i > start) {
      MoveToEx(hDC, Position.x, Position.y, nullptr);
      TextOutA(hDC, 0, 0, text + start, i - start);
      GetCurrentPositionEx(hDC, &Position);
    }
    if (i < length) {
      int width = CharSize.cx;
      switch (p[i]) {
      case 0x08:
        if (Left + width < Position.x) Position.x -= width;
        break;
      case 0x09:
        // Goes to the next multiple of 8 characters from the left margin. With Left 100 and width
        // 10, x 130 moves to 180, and x 180, already on a stop, to 260.
        if (width > 0) Position.x = Left + width * 8 * ((Position.x - Left) / width / 8 + 1);
        break;
      case 0x0A:
        Position.y += CharSize.cy;
        if (!LineFeedOnly) Position.x = Left;
        break;
      case 0x0D:
        Position.x = Left;
        break;
      case 0x0C:
        NewPage();
        break;
      default:
        break;
      }
      i++;
    }
    // Tested after each run and each control character, so a line feed that reaches the limit
    // starts the new page at once. Setup leaves BottomLimit at 0; without SetMargins each of these
    // steps would end a page.
    if (Position.y >= BottomLimit) NewPage();
  }
}

// Clearing hDC keeps the destructor from aborting the finished job. The font stays until the
// destructor, and Setup refuses to run while one is held.
void PRINTJOB::EndDocument() {
  ASSERT(this->hDC);
  if (!hDC) return;
  EndPage(hDC);
  EndDoc(hDC);
  DeleteDC(hDC);
  hDC = nullptr;
}
