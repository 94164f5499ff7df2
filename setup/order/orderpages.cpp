/*
 * Runs the pages of the order wizard, from the welcome to the final picture. A page function fills
 * its controls, binds input items to strings, calls RunPage and then does what is due on leaving.
 * The pages build on one another: the choice of distributor loads the price list, the product page
 * computes the totals, and the preview builds the text that the output page hands to its buttons.
 * Strings bound to items are static or belong to OrderTable, so they outlast the function that
 * binds them.
 */
#include "order/orderpages.h"

#include <commctrl.h>

#include <initializer_list>
#include <memory>

#include "lang/order_ids.h"
#include "order/ordercfg.h"
#include "order/orderfile.h"
#include "order/orderoutput.h"
#include "osys.h"
#include "setuptable.h"
#include "winmisc.h"

// The first number counts the pages in the order they are listed. The row of zeros closes the
// table, so new pages go above it.
const SETUPSTEP OrderSteps[] = {
    {1, 3119, 3120, IDD_ORDER_WELCOME, nullptr, OrderWelcomePage, 0},
    {2, 3109, 3110, IDD_ORDER_CHOICE, nullptr, DistributorChoicePage, 0},
    {3, 3111, 3112, IDD_ORDER_DISTRIBUTOR, nullptr, DistributorPage, 0},
    {4, 3103, 3104, IDD_ORDER_PRODUCTS, nullptr, ProductPage, 0},
    {5, 3105, 3106, IDD_ORDER_TOTALS, nullptr, TotalsPage, 0},
    {6, 3101, 3102, IDD_ORDER_CUSTOMER, nullptr, CustomerPage, 0},
    {7, 3107, 3108, IDD_ORDER_PAYMENT, nullptr, PaymentPage, 0},
    {8, 3121, 3122, IDD_ORDER_COMMENT, nullptr, CommentPage, 0},
    {9, 3115, 3116, IDD_ORDER_PREVIEW, nullptr, PreviewPage, 0},
    {10, 3113, 3114, IDD_ORDER_OUTPUT, nullptr, OutputPage, 0},
    {11, 3117, 3118, IDD_ORDER_FINAL, nullptr, OrderFinalPage, 0},
    {0, 0, 0, 0, nullptr, nullptr, 0},
};

namespace {

STRING String(int id) { return OSYS::GetStringFromResource(id); }

STRING ItemText(HWND window, int id) { return WINDOW(GetDlgItem(window, id)).GetText(); }
void SetItem(HWND window, int id, const char* text) { SetDlgItemTextA(window, id, text); }
// Keeps the text the control already shows and puts the tail behind it.
void AppendItem(HWND window, int id, const STRING& tail) { SetItem(window, id, ItemText(window, id) || tail); }
void ShowItem(HWND window, int id, bool show) { ShowWindow(GetDlgItem(window, id), show ? SW_SHOW : SW_HIDE); }

// Rectangle of a control in its parent's client coordinates.
RECT ItemRect(HWND window, int id)
{
  HWND item = GetDlgItem(window, id);
  RECT rect = {0, 0, 0, 0};
  GetWindowRect(item, &rect);
  // GetWindowRect gives screen coordinates, but MoveWindow wants those of the parent. The
  // rectangle is converted as two points, its corners.
  MapWindowPoints(nullptr, GetParent(item), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

// Gives a control a font for the life of the page and deletes it afterwards.
class PAGEFONT {
public:
  HFONT Font;
  PAGEFONT(HWND window, int id, HFONT font) : Font(font)
  {
    // The control only uses the font and does not own it, so this object has to live until RunPage
    // has returned.
    SendDlgItemMessageA(window, id, WM_SETFONT, reinterpret_cast<WPARAM>(Font), TRUE);
  }
  ~PAGEFONT()
  {
    if (Font) DeleteObject(Font);
  }
  // A copy would delete the same font a second time.
  PAGEFONT(const PAGEFONT&) = delete;
  PAGEFONT& operator=(const PAGEFONT&) = delete;
};

// Courier New, or the fixed-pitch font the system has in its place: the
// order text is laid out in columns.
HFONT FixedFont(int points)
{
  LOGFONTA font = {};
  HDC screen = GetDC(nullptr);
  // A negative height asks for the height of the characters without the leading. At 96 dots per
  // inch, 10 points give -13.
  font.lfHeight = -MulDiv(points, GetDeviceCaps(screen, LOGPIXELSY), 72);
  ReleaseDC(nullptr, screen);
  font.lfWeight = FW_NORMAL;
  font.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
  lstrcpynA(font.lfFaceName, "Courier New", sizeof font.lfFaceName);
  return CreateFontIndirectA(&font);
}

// " (", the price basis, a blank, the currency, ")".
STRING PriceBasis()
{
  return STRING(" (") || String(IDS_ORDER_PRICE_BASIS) || " " || TextOf(DistributorTable, "Currency") || ")";
}

// The distributor files of the order table, "file;display name" each.
STRINGARRAY Distributors() { return ListItems(TextOf(OrderTable, "Distributor")); }

// Finds the file that belongs to a display name and loads it. With no name, or an unknown one, the
// first distributor is taken.
void LoadChosenDistributor(const STRING& chosen)
{
  STRINGARRAY entries = Distributors();
  STRING file;
  for (int i = 0; i < entries.Count() && !file.NotNull(); i++)
    if (ItemField(*entries.Get(i), 1) == chosen) file = ItemField(*entries.Get(i), 0);
  // An empty choice is a normal case, so only a name that was given but not found is reported.
  if (chosen.Length() > 0) AssertCheck(file.NotNull() ? 1 : 0, "tok.NotNull()", __FILE__, __LINE__, chosen, 0);
  if (!file.NotNull() && entries.Count() > 0) file = ItemField(*entries.Get(0), 0);
  // Stored in the order table so that the choice page can preselect it; it is also one of the
  // entries written to order.cfg.
  if (file.NotNull()) OrderTable["DefaultDistributor"] = file;
  int ok = LoadDistributorTable(file);
  AssertCheck(ok, "ok", __FILE__, __LINE__, NullGuard(file, "LoadDistributorTable"), 0);
}

// The maker's page of current prices (German pages end in ".htm").
STRING PriceListAddress()
{
  STRING address = TextOf(OrderTable, "WebServer") || "/common/order.html#pricing";
  if (LanguageId == 7) address.Replace(".html", ".htm");
  return address;
}

} // namespace

int OrderWelcomePage(SETUPDIALOG& frame, DATADIALOG& page)
{
  const STRING name = TextOf(OrderTable, "AppName");
  AppendItem(frame, IDC_HEADER_TITLE, name);
  STRING welcome = TextOf(OrderTable, "WelcomeMsg");
  // The header has room for the first line of the message only.
  SetItem(frame, IDC_HEADER_TEXT, welcome.Token(0, "\r\n"));
  STRING icon = TextOf(OrderTable, "IdIcon");
  // Without an IdIcon entry the icon with resource number 3 is used.
  int iconid = icon.Length() > 0 ? static_cast<int>(icon) : 3;
  if (HICON hicon = LoadIconA(ProgramInstance, MAKEINTRESOURCEA(iconid)))
    SendDlgItemMessageA(frame, IDC_HEADER_ICON, STM_SETICON, reinterpret_cast<WPARAM>(hicon), 0);
  STRING intro = String(IDS_ORDER_INTRO);
  // The two texts are filled in before they are joined: replacing "$PROG" in the joined text would
  // also hit the start of "$PROGRAM" and leave "RAM" behind the name.
  intro.Replace("$PROG", name);
  STRING intro2 = String(IDS_ORDER_INTRO2);
  intro2.Replace("$PROGRAM", name);
  SetItem(page, IDC_ORDER_INTRO, intro || "\r\n\r\n" || intro2);
  AppendItem(page, IDC_ORDER_NOTE, String(IDS_ORDER_NOTE) || String(IDS_ORDER_NOTE2));
  PAGEFONT bold(page, IDC_ORDER_NOTE, WINDOW::CreateFont("Arial", 8, 1, 0));
  return frame.RunPage();
}

int DistributorChoicePage(SETUPDIALOG& frame, DATADIALOG& page)
{
  // Bound to the list item below, so it has to outlast this call; it is cleared on each visit.
  static STRING chosen;
  chosen = "";
  STRINGARRAY entries = Distributors();
  LISTCONTROL list(page, IDC_ORDER_DISTRIBUTORS);
  const STRING preset = TextOf(OrderTable, "DefaultDistributor");
  for (int i = 0; i < entries.Count(); i++) {
    STRING display = ItemField(*entries.Get(i), 1);
    list.AddString(NullGuard(display, "DistributorChoicePage"));
    // The order table stores the file while the list shows names, so the saved file is turned into
    // its display name. The first match counts.
    if (ItemField(*entries.Get(i), 0) == preset && chosen.Length() == 0) chosen = display;
  }
  int outcome = PAGE_SKIP;
  // With fewer than two distributors there is nothing to choose, and the page is not shown.
  if (entries.Count() >= 2) {
    page.AddItem(new LISTITEM(IDC_ORDER_DISTRIBUTORS, &chosen));
    outcome = frame.RunPage();
  }
  // Outcome 0 leaves the price list and the stored default as they were.
  if (outcome != 0) LoadChosenDistributor(chosen);
  return outcome;
}

int DistributorPage(SETUPDIALOG& frame, DATADIALOG& page)
{
  static STRING address;
  SetItem(page, IDC_ORDER_ADDRESS, TextOf(DistributorTable, "Distributor"));
  address = TextOf(DistributorTable, "OrderURL");
  if (address.Length() > 0) {
    page.AddItem(new PUSHITEM(IDC_ORDER_WEBSHOP, &address, OpenWithShell, 0));
  } else {
    // Without a web address the button is hidden and the address text grows down to the button's
    // lower edge. With the text's top at 10 and the button's bottom at 120 it becomes 110 high.
    RECT text = ItemRect(page, IDC_ORDER_ADDRESS);
    RECT button = ItemRect(page, IDC_ORDER_WEBSHOP);
    ShowItem(page, IDC_ORDER_WEBSHOP, false);
    MoveWindow(GetDlgItem(page, IDC_ORDER_ADDRESS), text.left, text.top, text.right - text.left,
               button.bottom - text.top, TRUE);
  }
  return frame.RunPage();
}

int ProductPage(SETUPDIALOG& frame, DATADIALOG& page)
{
  const STRING currency = TextOf(DistributorTable, "Currency");
  AppendItem(page, IDC_ORDER_PRICE_HEADING, STRING(" (") || currency || ")");
  AppendItem(page, IDC_ORDER_PRICE_BASIS, PriceBasis());
  // Has to come before the loop: a product the price list lacks gets "*" as its price, counts as
  // not offered and has its controls hidden.
  SetProductDefaults(DistributorTable, "Prod");
  SetProductDefaults(DistributorTable, "Price");
  for (int k = 0; k < ORDER_PRODUCTS; k++) {
    if (ProductOffered(k)) {
      // The controls of product k are found by adding k, so the ids of names, prices and
      // quantities each have to run on without gaps.
      SetItem(page, IDC_ORDER_NAME0 + k, DistributorTable[ProductKey("Prod", k)]);
      SetItem(page, IDC_ORDER_PRICE0 + k, DistributorTable[ProductKey("Price", k)].Token(0, "|"));
      // The item works on the quantity in the order table itself, where the rules and totals read
      // it after RunPage.
      page.AddItem(new SPINITEM(IDC_ORDER_QUANTITY0 + k, &OrderTable[ProductKey("Amt", k)], 0, 999));
    } else {
      for (int id : {IDC_ORDER_NAME0, IDC_ORDER_PRICE0, IDC_ORDER_QUANTITY0}) ShowItem(page, id + k, false);
    }
  }
  // Comes up on each visit to the page as long as the flag is set.
  if (PriceListExpired) {
    const STRING name = TextOf(OrderTable, "AppName");
    STRING text = String(IDS_ORDER_PRICES_WEB);
    text.Replace("$PROG", name);
    ShowInfo(nullptr, name, String(IDS_ORDER_PRICES_OLD) || text);
    OpenWithShell(0, page, PriceListAddress());
  }
  int outcome = frame.RunPage();
  // Yes to a rule message shows the page again, and the amount texts keep their former values
  // until it is left for good. With outcome 0 the rules are not asked, but the totals are still
  // computed.
  if (outcome != 0 && CheckOrderRules(frame)) return ORDER_PAGE_AGAIN;
  ComputeOrderTotals();
  return outcome;
}

int TotalsPage(SETUPDIALOG& frame, DATADIALOG& page)
{
  const STRING currency = STRING(" ") || TextOf(DistributorTable, "Currency");
  // The product page has already formatted these amounts; only the currency is added here.
  SetItem(page, IDC_ORDER_SUBTOTAL, SubtotalText || currency);
  SetItem(page, IDC_ORDER_SHIPPING, ShippingText || currency);
  SetItem(page, IDC_ORDER_TOTAL, TotalText || currency);
  AppendItem(page, IDC_ORDER_PRICE_BASIS, PriceBasis());
  // UserLicense is the entry the order text prints behind "Ref:".
  page.AddItem(new EDITITEM(IDC_ORDER_REFERENCE, &OrderTable["UserLicense"], 80));
  return frame.RunPage();
}

int CustomerPage(SETUPDIALOG& frame, DATADIALOG& page)
{
  static const char* const kFields[] = {"UserName",    "UserAddress1", "UserAddress2", "UserCity",
                                        "UserCountry", "UserPhone",    "UserFax",      "UserEmail"};
  // The control ids follow IDC_ORDER_NAME in the order of kFields, so both have to change
  // together. The last field, i = 7, is UserEmail, which gets 80 instead of 60.
  for (int i = 0; i < 8; i++)
    page.AddItem(new EDITITEM(IDC_ORDER_NAME + i, &OrderTable[kFields[i]], i == 7 ? 80 : 60));
  return frame.RunPage();
}

int PaymentPage(SETUPDIALOG& frame, DATADIALOG& page)
{
  // The radio items share this one string, and the reference shows after RunPage which method was
  // picked.
  STRING& method = OrderTable["UserPayMethod"];
  for (int m = 0; m < IDC_ORDER_METHODS; m++) page.AddItem(new RADIOITEM(IDC_ORDER_METHOD0 + m, &method, m));
  page.AddItem(new EDITITEM(IDC_ORDER_CARD, &OrderTable["UserPayCreditcard"], 64));
  page.AddItem(new EDITITEM(IDC_ORDER_CARD_EXPIRY, &OrderTable["UserPayExp"], 64));
  page.AddItem(new EDITITEM(IDC_ORDER_ACCOUNT, &OrderTable["UserPayAccount"], 64));
  page.AddItem(new EDITITEM(IDC_ORDER_BANK, &OrderTable["UserPayBank"], 64));
  const STRING bank = TextOf(DistributorTable, "DistributorBank");
  SetItem(page, IDC_ORDER_SELLER_BANK, bank);
  // Method 2 is a transfer to the distributor, so it can be picked only when the price list names
  // a bank account.
  EnableWindow(GetDlgItem(page, IDC_ORDER_METHOD0 + 2), bank.Length() > 0);
  // Direct debit only where the distributor offers it.
  const bool debit = static_cast<int>(TextOf(DistributorTable, "BankEinzug")) != 0;
  for (int id : {IDC_ORDER_METHOD0 + 4, IDC_ORDER_ACCOUNT_LABEL, IDC_ORDER_ACCOUNT, IDC_ORDER_BANK_LABEL, IDC_ORDER_BANK})
    ShowItem(page, id, debit);
  int outcome = frame.RunPage();
  // Shows the bank details once more on leaving, when the transfer was picked.
  if (outcome != 0 && static_cast<int>(method) == 2)
    ShowInfo(frame, "", String(IDS_ORDER_TRANSFER) || "\r" || bank);
  return outcome;
}

int CommentPage(SETUPDIALOG& frame, DATADIALOG& page)
{
  RECT area = ItemRect(frame, IDC_PAGE_AREA);
  // The frame's page area gives the size, so that the edit field fills the whole page.
  MoveWindow(GetDlgItem(page, IDC_ORDER_TEXT), 0, 0, area.right - area.left, area.bottom - area.top, TRUE);
  STRING& comment = OrderTable["UserComment"];
  if (!comment.NotNull()) comment = "";
  page.AddItem(new EDITITEM(IDC_ORDER_TEXT, &comment, 2048));
  int outcome = frame.RunPage();
  // With outcome 0 the comment stays as typed, without wrapping.
  if (outcome == 0) return outcome;
  // Wrapping a comment that is already wrapped changes nothing, so coming back to the page does no
  // harm.
  comment = WrapComment(comment);
  return outcome;
}

int PreviewPage(SETUPDIALOG& frame, DATADIALOG& page)
{
  // Has to run before the text is shown, since the entries may have changed on earlier pages.
  BuildOrderText();
  RECT client;
  GetClientRect(page, &client);
  MoveWindow(GetDlgItem(page, IDC_ORDER_TEXT), 0, 0, client.right, client.bottom, TRUE);
  // Declared before RunPage so that the font exists as long as the page is shown.
  PAGEFONT fixed(page, IDC_ORDER_TEXT, FixedFont(10));
  SetItem(page, IDC_ORDER_TEXT, OrderText);
  return frame.RunPage();
}

int OutputPage(SETUPDIALOG& frame, DATADIALOG& page)
{
  // The actions work on the text as the preview built it.
  static STRING text[3];
  // Filled again on each visit, so that a text rebuilt by the preview reaches the three buttons.
  for (STRING& t : text) t = OrderText;
  page.AddItem(new PUSHITEM(IDC_ORDER_MAIL, &text[0], MailOrder, 0));
  page.AddItem(new PUSHITEM(IDC_ORDER_SAVE, &text[1], SaveOrder, 0));
  page.AddItem(new PUSHITEM(IDC_ORDER_PRINT, &text[2], PrintOrder, 0));
  // The font is made only together with the warning but has to outlive the block below, up to the
  // end of RunPage.
  std::unique_ptr<PAGEFONT> bold;
  // GetKeyState is negative while a key is held, so holding Shift or Ctrl on entry leaves the
  // warning out.
  if (PriceListExpired && GetKeyState(VK_SHIFT) >= 0 && GetKeyState(VK_CONTROL) >= 0) {
    bold.reset(new PAGEFONT(page, IDC_ORDER_EXPIRED, WINDOW::CreateFont("MS SansSerif", 8, 1, 0)));
    STRING warning = ItemText(page, IDC_ORDER_EXPIRED);
    warning.Replace("$PROG", TextOf(OrderTable, "AppName"));
    SetItem(page, IDC_ORDER_EXPIRED, warning);
    ShowItem(page, IDC_ORDER_EXPIRED, true);
  }
  return frame.RunPage();
}

int OrderFinalPage(SETUPDIALOG& frame, DATADIALOG& page)
{
  // Red parts of the picture are mapped to the colour of the dialog's background.
  COLORMAP red = {RGB(255, 0, 0), GetSysColor(COLOR_BTNFACE)};
  HBITMAP picture = CreateMappedBitmap(ProgramInstance, 2070, 0, &red, 1);
  if (picture)
    SendDlgItemMessageA(page, IDC_ORDER_PICTURE, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(picture));
  int outcome = frame.RunPage();
  // The control does not own the bitmap, so it is deleted here, after the page has closed.
  if (picture) DeleteObject(picture);
  return outcome;
}
