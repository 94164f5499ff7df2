/*
 * Lays out the order as plain text and sends it to the printer, a file or a mail. BuildOrderText
 * appends seller, customer, products, payment and an optional comment page to one text and leaves
 * it in OrderText. It prints the three amount texts as they stand, so ComputeOrderTotals has to
 * run before it. The output functions share one signature, work on the text passed to them and
 * record in OrderProduced that an order went out.
 */
#include "order/orderoutput.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "email.h"
#include "lang/order_ids.h"
#include "order/ordercfg.h"
#include "osys.h"
#include "textprint.h"
#include "windows.h"
#include "winmisc.h"

STRING OrderText;
STRING CommentBlock;

namespace {

const char* const CRLF = "\r\n";

// The direct-debit form: a page of its own (it starts with a form feed),
// filled in through its placeholders.
const char* const kDirectDebitForm =
    "\f \r\n"
    " \r\n"
    " \r\n"
    "     E I N Z U G S E R M A E C H T I G U N G\r\n"
    " \r\n"
    " \r\n"
    "Von:\r\n"
    "$USER\r\n"
    " \r\n"
    " \r\n"
    " \r\n"
    "An:\r\n"
    "$DISTRIBUTOR\r\n"
    " \r\n"
    " \r\n"
    " \r\n"
    "Hiermit ermaechtige ich Sie widerruflich, einmalig\r\n"
    "den fuer das Programm zu entrichtenden Betrag\r\n"
    "von $TOTAL bei Faelligkeit (ab dem Tag, an\r\n"
    "dem die Registrierung bzw. das Programm zur Post\r\n"
    "gegeben wird) zu Lasten meines unten genannten\r\n"
    "Girokontos per Lastschrift einzuziehen.\r\n"
    " \r\n"
    " \r\n"
    " \r\n"
    "Konto: $ACCOUNT\r\n"
    "Bank:  $BANK\r\n"
    " \r\n"
    " \r\n"
    "Wenn mein Konto die erforderliche Deckung nicht\r\n"
    "aufweist, besteht fuer das kontofuehrende Institut\r\n"
    "keine Verpflichtung zur Einloesung.\r\n"
    " \r\n"
    "Teileinloesungen werden nicht vorgenommen.\r\n"
    " \r\n"
    " \r\n"
    "$DATE\r\n"
    "_________________________________________________\r\n"
    "(Ort, Unterschrift des Kontoinhabers)\r\n";

STRING Order(const char* key) { return TextOf(OrderTable, key); }
STRING Seller(const char* key) { return TextOf(DistributorTable, key); }

// The resource holds several texts parted by "|", counted from 0. A missing one becomes empty
// text, since callers pass its Buffer to "%s" formats.
STRING Field(int id, int n)
{
  STRING field = OSYS::GetStringFromResource(id).Token(n, "|");
  if (!field.NotNull()) field = "";
  return field;
}

// "--- " field tail, cut to 45 characters.
STRING Heading(int n, const STRING& tail)
{
  STRING heading = STRING("--- ") || Field(IDS_ORDER_HEADINGS, n) || tail;
  // The tails bring more dashes than needed, and the cut gives the headings one width: a field of
  // 8 characters leaves 33 for the tail.
  return heading.Left(45);
}

// A heading with three blank lines above it and one below.
void AppendHeading(STRING& text, const STRING& heading)
{
  text.Append(" \r\n \r\n \r\n").Append(heading).Append(CRLF).Append(" \r\n");
}

// Replaces each placeholder found in the form by its text in one pass, so
// that an entry holding a placeholder's name stays as it was typed.
STRING FillIn(const char* form, const char* const names[], const STRING values[], int count)
{
  STRING text;
  text.MakeNotNull();
  const char* p = form;
  while (*p) {
    int match = -1;
    // The first matching name wins, so a name that begins with another one has to stand before it
    // in the list.
    for (int i = 0; i < count && match < 0; i++)
      if (strncmp(p, names[i], strlen(names[i])) == 0) match = i;
    if (match >= 0) {
      text.Append(values[match]);
      p += strlen(names[match]);
    } else {
      // A "$" that starts no known name is copied like other characters.
      text.Append(p, 1);
      p++;
    }
  }
  return text;
}

STRING DirectDebitForm(const STRING& isodate)
{
  STRING user;
  user.MakeNotNull();
  for (const char* key : {"UserName", "UserAddress1", "UserAddress2", "UserCity", "UserCountry"})
    user.Append(Order(key)).Append(CRLF);
  static const char* const names[] = {"$USER", "$DISTRIBUTOR", "$ACCOUNT", "$BANK", "$DATE", "$TOTAL"};
  // The values stand in the order of names, and the count passed below has to match both lists.
  const STRING values[] = {user, Seller("Distributor"), Order("UserPayAccount"), Order("UserPayBank"),
                           isodate, TotalText || " " || Seller("Currency")};
  return FillIn(kDirectDebitForm, names, values, 6);
}

// The ordered products with an article number: "ArtNo:quantityxprice, ...".
STRING ArticleList()
{
  STRING list;
  list.MakeNotNull();
  for (int k = 0; k < ORDER_PRODUCTS; k++) {
    STRING number = Seller(ProductKey("ArtNo", k));
    // "*" is the default set when a price list is loaded and means that the product has no article
    // number.
    if (!ProductOrdered(k) || number == "*") continue;
    // Two pieces of article A1 at 19.90 give "A1:2x19.90". The price is the text of the price
    // list, not a formatted amount.
    list.AppendFormat("%s:%dx%s, ", number.Buffer, ProductQuantity(k),
                      Seller(ProductKey("Price", k)).Token(0, "|").Buffer);
  }
  // Takes off the separator left behind the last article.
  return list.Strip('R', ", ");
}

void AppendSeller(STRING& text)
{
  text.Append(Heading(0, " --------------------------------------")).Append(CRLF).Append("  \r\n");
  STRING seller = Seller("Distributor");
  for (int i = 0;; i++) {
    STRING line = seller.Line(i);
    // A null line marks the end of the address; an empty one within it is printed.
    if (!line.NotNull()) break;
    text.Append("  ").Append(line);
    // Adds a CR only where the line brings none, so that each ends in one CR LF. The length is
    // tested first because an empty line has no last character.
    if (line.Length() == 0 || line.Buffer[line.Length() - 1] != '\r') text.Append("\r");
    text.Append("\n");
  }
}

void AppendCustomer(STRING& text)
{
  // Each entry takes its line even when it is empty, so the block keeps its height.
  AppendHeading(text, Heading(1, " --------------------------------------"));
  for (const char* key : {"UserName", "UserAddress1", "UserAddress2", "UserCity", "UserCountry"})
    text.Append("  ").Append(Order(key)).Append(CRLF);
  text.Append(" \r\n");
  for (const char* key : {"UserPhone", "UserFax", "UserEmail"}) text.Append("  ").Append(Order(key)).Append(CRLF);
}

void AppendProducts(STRING& text)
{
  const STRING product = STRING(" [") || Order("AppName") || " " || Order("AppVersion") || "] ------------------------";
  AppendHeading(text, Heading(2, product));
  const STRING currency = Seller("Currency");
  for (int k = 0; k < ORDER_PRODUCTS; k++) {
    if (!ProductOrdered(k)) continue;
    STRING quantity;
    quantity.Format("%dx", ProductQuantity(k));
    // The same product of price and quantity that ComputeOrderTotals adds up.
    STRING amount = FormatAmount(ProductUnitPrice(k) * ProductQuantity(k));
    // Behind the indent, a row is 41 characters wide as long as its entries fit: 4 + 30 + 1 + 6
    // here, 28 + 1 + 12 for the lines drawn, 4 + 20 + 1 + 16 for the totals. That keeps the right
    // edges in line, so a changed width has to be made up for in the other formats. Names are cut
    // to 29 characters, which leaves a blank before the amount.
    text.Append("  ").AppendFormat("%-4s%-30.29s %6s\r\n", quantity.Buffer, Seller(ProductKey("Prod", k)).Buffer,
                                   amount.Buffer);
  }
  text.Append("  ").AppendFormat("%-28s %12s\r\n", "", "----------");
  // Currency and amount are joined first, so that they are set flush right as one piece.
  text.Append("  ").AppendFormat("    %-20s %16s\r\n", Field(IDS_ORDER_AMOUNTS, 0).Buffer,
                                 (currency || " " || SubtotalText).Buffer);
  // Shipping carries no currency, which leaves its label 30 characters instead of 20.
  text.Append("  ").AppendFormat("    %-30s %6s\r\n", Field(IDS_ORDER_AMOUNTS, 1).Buffer, ShippingText.Buffer);
  text.Append("  ").AppendFormat("%-28s %12s\r\n", "", "==========");
  text.Append("  ").AppendFormat("    %-20s %16s\r\n", Field(IDS_ORDER_AMOUNTS, 2).Buffer,
                                 (currency || " " || TotalText).Buffer);
  text.Append("  \r\n").Append("  ").Append("     (").Append(OSYS::GetStringFromResource(IDS_ORDER_PRICE_BASIS));
  text.Append(" ").Append(currency).Append(")\r\n").Append("  \r\n");
  STRING articles = ArticleList();
  if (articles.Length() > 0) text.Append("  => ").Append(articles).Append(CRLF);
  STRING reference = Order("UserLicense");
  if (reference.Length() > 0) text.Append("  => Ref: ").Append(reference).Append(CRLF);
}

void AppendPayment(STRING& text, const STRING& isodate, const STRING& shortdate)
{
  AppendHeading(text, Heading(3, " ---------------------------------------"));
  // The number set by the radio buttons of the payment page. It also picks the method's name from
  // the resource, so buttons, names and the cases below have to keep the same order.
  const int method = static_cast<int>(Order("UserPayMethod"));
  text.Append("  ").Append(Field(IDS_ORDER_METHODS, method));
  switch (method) {
  case 0:
  case 1:
    text.Append(": ").Append(Order("UserPayCreditcard")).Append("   ").Append(Order("UserPayExp")).Append(CRLF);
    break;
  case 2:
    text.Append(CRLF).Append("  ").Append(Seller("DistributorBank")).Append(CRLF);
    break;
  case 3:
    text.Append(CRLF);
    break;
  case 4:
    text.Append(CRLF).Append("  ").Append(Order("UserPayAccount")).Append(" - ").Append(Order("UserPayBank"));
    // Starts with a form feed, which also ends the page with the account line.
    text.Append(DirectDebitForm(isodate));
    break;
  default:
    break;
  }
  // The direct debit form has its own line for the signature; the other methods get theirs here.
  if (method != 4) {
    text.Append(" \r\n \r\n \r\n \r\n").Append("  ----------------------------------------\r\n");
    text.Append("  ").Append(shortdate).Append(" (Unterschrift/Signature)\r\n");
  }
}

} // namespace

void BuildOrderText(const char* isodate, const char* shortdate)
{
  // The ISO date goes on the direct debit form, the short date beside the signature.
  const STRING iso = isodate ? STRING(isodate) : OSYS::GetIsoDate();
  const STRING local = shortdate ? STRING(shortdate) : OSYS::GetDate();
  STRING text{BLOCKSIZE(4096)};
  text.MakeNotNull();
  AppendSeller(text);
  AppendCustomer(text);
  AppendProducts(text);
  AppendPayment(text, iso, local);
  // Cleared on each build, so that a comment deleted since the last one does not stay.
  CommentBlock = "";
  STRING comment = Order("UserComment");
  // A comment of a single character counts as none.
  if (comment.Length() > 1) {
    const STRING tail = STRING(" ") || Order("AppName") || " " || Order("AppVersion") || "  ------------------------";
    CommentBlock.Append(CRLF).Append(Heading(4, tail)).Append(CRLF).Append(" \r\n").Append(comment).Append(CRLF);
    // Name and e-mail are repeated because the comment prints on a page of its own, which would
    // not show whose order it belongs to.
    CommentBlock.Append(CRLF).Append(Order("UserName")).Append(CRLF).Append(Order("UserEmail")).Append(CRLF);
    // The form feed puts the comment on a new page; CommentBlock itself holds none.
    text.Append("\f \r\n \r\n").Append(CommentBlock);
  }
  OrderText = text;
}

int WriteOrderFile(const char* path, const STRING& text)
{
  // Binary mode keeps the CR LF pairs as they are; text mode would write a second CR before each
  // LF. A null text fails before the file is touched.
  return text.NotNull() && text.Save(path, "wb") ? 1 : 0;
}


namespace {

// The message after an output: string id with "$OPERATION" = field n of the operation names.
STRING OperationMessage(int id, int n)
{
  STRING text = OSYS::GetStringFromResource(id);
  // Field 0 names mailing, 1 printing and 2 saving.
  text.Replace("$OPERATION", Field(IDS_ORDER_OPERATIONS, n));
  return text;
}

// The page is a child window, so the title comes from the top-level window around it.
STRING WizardTitle(HWND page) { return WINDOW(GetAncestor(page, GA_ROOT)).GetText(); }

} // namespace

STRING PrintOrder(int, HWND page, STRING text)
{
  // Ends without a message and leaves OrderProduced as it was.
  if (!PrintPlainText(page, text, 0)) return text;
  ShowInfo(page, WizardTitle(page), OperationMessage(IDS_ORDER_SUCCEEDED, 1));
  OrderProduced = 1;
  return text;
}

STRING SaveOrder(int, HWND page, STRING text)
{
  // With the name "Prog" and the file name "order" this proposes ".\Prog-order.txt".
  STRING defaultpath = STRING(".\\") || Order("AppName") || "-" || OSYS::GetStringFromResource(IDS_ORDER_FILE_NAME) || ".txt";
  const char* path = AskSaveFile(page, OSYS::GetStringFromResource(IDS_ORDER_SAVE_TITLE), defaultpath);
  // Without a path nothing is written and no message appears.
  if (!path) return text;
  if (WriteOrderFile(path, text)) {
    ShowInfo(page, WizardTitle(page), OperationMessage(IDS_ORDER_SUCCEEDED, 2));
    OrderProduced = 1;
  } else {
    // OrderProduced is left alone here, so an output that worked earlier still counts.
    ShowError(page, WizardTitle(page), OperationMessage(IDS_ORDER_FAILED, 2));
  }
  return text;
}

STRING MailOrder(int, HWND page, STRING text)
{
  const int method = static_cast<int>(Order("UserPayMethod"));
  // These methods end with a message before a mail is built. Among them is direct debit, 4, whose
  // form has a line to be signed.
  if (method >= 3 && method <= 5) {
    ShowInfo(page, WizardTitle(page), OSYS::GetStringFromResource(IDS_ORDER_NOT_MAILABLE));
    return text;
  }
  const STRING target = Seller("DistributorEmail");
  const STRING subject = Order("AppName") || " " || Order("AppVersion") || " " || Field(IDS_ORDER_MAIL, 1);
  // DistributorEmail holds two fields parted by "|": the first is the recipient, the second goes
  // along as the last argument.
  EMAIL mail(Order("UserEmail"), target.Token(0, "|"), subject, text, target.Token(1, "|"));
  // An order that could not be enciphered is never sent in the clear.
  if (!mail.EncryptBody(OSYS::GetStringFromResource(IDS_ORDER_KEY), "order.skf")) {
    ShowError(page, WizardTitle(page), OperationMessage(IDS_ORDER_FAILED, 0));
    return text;
  }
  OrderProduced = mail.ShowDialog(IDD_MAIL, Field(2995, 0));
  return text;
}
