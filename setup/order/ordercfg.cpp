/*
 * Holds the order table and the price list and works out from them what is ordered, what it costs
 * and whether the price list's rules object. Product data sits under numbered keys such as Amt3 or
 * Price3. Prices turn from text into whole numbers, are summed that way and become text again
 * last. The tables and amount texts are globals, so the totals have to be computed again after a
 * quantity or the price list changes.
 */
#include "order/ordercfg.h"

#include <cstdlib>

#include "lang/order_ids.h"
#include "osys.h"
#include "windows.h"
#include "winmisc.h"

HASH OrderTable;
HASH DistributorTable;
STRING SubtotalText, ShippingText, TotalText;
int PriceListExpired = 0;
int OrderProduced = 0;
ORDERQUESTION OrderQuestion = AskYesNo;

STRING ProductKey(const char* prefix, int k)
{
  STRING key;
  key.Format("%s%d", prefix, k);
  return key;
}

// Reading never adds a key: rules may name any product number.
STRING TextOf(HASH& table, const char* key)
{
  STRING value = table.Exists(key) ? table[key] : STRING();
  // A key can exist with a null value; it then reads like a missing one.
  if (!value.NotNull()) value = "";
  return value;
}

namespace {

int QuantityOf(int k) { return static_cast<int>(TextOf(OrderTable, ProductKey("Amt", k))); }

STRING Today(const char* today) { return today ? STRING(today) : OSYS::GetIsoDate(); }

// A date of the form YYYY-MM-DD as far as its shape goes.
bool IsDateShaped(const STRING& text)
{
  // The length is tested first, so that positions 4 and 7 exist when they are read.
  return text.Length() == 10 && text.Buffer[4] == '-' && text.Buffer[7] == '-';
}

} // namespace

void ApplyOrderDefaults(HASH& table)
{
  static const char* const kDefaults[][2] = {
      {"DefaultDistributor", ""}, {"UserName", ""},     {"UserAddress1", ""},
      {"UserAddress2", ""},       {"UserCity", ""},     {"UserCountry", ""},
      {"UserPhone", ""},          {"UserFax", ""},      {"UserEmail", ""},
      {"UserLicense", ""},        {"UserComment", ""},  {"UserPayMethod", "0"},
      {"UserPayCreditcard", "0000-0000-0000-0000"},     {"UserPayExp", "00/00"},
      {"UserPayAccount", ""},     {"UserPayBank", "000 000 00 - xxxxxxxxxxx"},
  };
  for (const auto& entry : kDefaults)
    if (!table.Exists(entry[0])) table[entry[0]] = entry[1];
  for (int k = 0; k < ORDER_PRODUCTS; k++) {
    STRING key = ProductKey("Amt", k);
    if (!table.Exists(key)) table[key] = "0";
  }
  // The reference lets the default be written in place. An entry without a second field after "|"
  // is replaced as a whole.
  STRING& help = table["AppHelp"];
  if (!help.Token(1, "|").NotNull()) help = "*|0";
}

void SetProductDefaults(HASH& table, const char* prefix)
{
  // "*" reads later as not offered (Price), no rule (Rule) or no article number (ArtNo).
  for (int k = 0; k < ORDER_PRODUCTS; k++) {
    STRING key = ProductKey(prefix, k);
    if (!table.Exists(key)) table[key] = "*";
  }
}

// Works in integers throughout, so no binary rounding enters: "19.90" gives 19000000, then 900000
// for the 9, together 19900000. Reading stops at the first character that does not fit.
long long ParseAmount(const char* text)
{
  if (!text) return 0;
  const char* p = text;
  while (*p == ' ' || *p == '\t') p++;
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') p++;
  long long amount = 0;
  for (; *p >= '0' && *p <= '9'; p++) amount = amount * 10 + (*p - '0');
  amount *= AMOUNT_UNIT;
  if (*p == '.') {
    p++;
    // The worth of the next decimal; it reaches 0 after the sixth. The seventh alone then decides
    // the rounding, so "0.0000005" becomes 1.
    long long place = AMOUNT_UNIT / 10;
    bool rounded = false;
    for (; *p >= '0' && *p <= '9'; p++) {
      if (place > 0) {
        amount += (*p - '0') * place;
        place /= 10;
      } else if (!rounded) {
        if (*p >= '5') amount++;
        rounded = true;
      }
    }
  }
  // The sign comes last, so that rounding on the magnitude goes away from zero on both sides.
  return negative ? -amount : amount;
}

STRING FormatAmount(long long amount)
{
  const long long cent = AMOUNT_UNIT / 100;
  long long magnitude = amount < 0 ? -amount : amount;
  // Half a cent is added before the division cuts: 1005000 gives 101 cents, 1004999 gives 100.
  long long cents = (magnitude + cent / 2) / cent;
  STRING number;
  // The minus needs at least one cent left after rounding, so -0.004 prints as 0.00.
  number.Format("%s%lld.%02lld", amount < 0 && cents > 0 ? "-" : "", cents / 100, cents % 100);
  STRING text;
  text.Format("%6s", number.Buffer);
  return text;
}

int ProductQuantity(int k) { return QuantityOf(k); }

bool ProductOffered(int k)
{
  STRING price = TextOf(DistributorTable, ProductKey("Price", k));
  // A missing Price reads as "", which also differs from "*", hence the separate test for the key.
  return DistributorTable.Exists(ProductKey("Price", k)) && price != "*";
}

// A quantity can remain from another price list; testing the offer first keeps it out of the
// totals and the order text.
bool ProductOrdered(int k) { return ProductOffered(k) && QuantityOf(k) != 0; }

long long ProductUnitPrice(int k)
{
  return ParseAmount(TextOf(DistributorTable, ProductKey("Price", k)).Token(0, "|"));
}

long long ProductShipping(int k)
{
  STRING charge = TextOf(DistributorTable, ProductKey("Price", k)).Token(1, "|");
  // Price "19.90|7.50" charges 7 units, since atol stops at the point. Without a second field
  // shipping is free.
  return charge.NotNull() ? AMOUNT_UNIT * atol(charge) : 0;
}

void ComputeOrderTotals()
{
  long long subtotal = 0, shipping = 0;
  for (int k = 0; k < ORDER_PRODUCTS; k++) {
    if (!ProductOrdered(k)) continue;
    subtotal += ProductUnitPrice(k) * QuantityOf(k);
    long long charge = ProductShipping(k);
    // Shipping is charged once, at the highest rate: charges of 5 and 8 add 8, not 13.
    if (charge > shipping) shipping = charge;
  }
  SubtotalText = FormatAmount(subtotal);
  ShippingText = FormatAmount(shipping);
  TotalText = FormatAmount(subtotal + shipping);
}

// Tries the rules of each product with a quantity in turn. Yes to a message ends the check at
// once, No goes on to the next rule.
int CheckOrderRules(HWND wizard, const char* today)
{
  const STRING date = Today(today);
  const STRING caption = WINDOW(wizard).GetText();
  bool upgradeshown = false;
  for (int k = 0; k < ORDER_PRODUCTS; k++) {
    if (QuantityOf(k) == 0) continue;
    const STRING source = TextOf(DistributorTable, ProductKey("Prod", k));
    STRINGARRAY rules(TextOf(DistributorTable, ProductKey("Rule", k)), "|");
    for (int r = 0; r < rules.Count(); r++) {
      const STRING rule = *rules.Get(r);
      const char kind = rule.Length() > 0 ? rule.Buffer[0] : 0;
      int message = 0;
      int depend = -1;
      switch (kind) {
      case '*':
        break;
      case 'I':
      case 'X': {
        // "I3" objects when product 3 has no quantity, "X3" when it has one.
        depend = atol(rule.Buffer + 1);
        int quantity = QuantityOf(depend);
        if (kind == 'I' && quantity == 0) message = IDS_ORDER_RULE_NEEDS;
        if (kind == 'X' && quantity >= 1) message = IDS_ORDER_RULE_EXCLUDES;
        break;
      }
      case 'D': {
        STRING list = rule;
        list.Strip('L', "D");
        STRINGARRAY numbers(list, ";");
        bool satisfied = false, listed = false;
        // "D1;4" is met by product 1 or 4. If neither is ordered, depend keeps the last number,
        // and the message names that product.
        for (int i = 0; i < numbers.Count() && !satisfied; i++) {
          if (numbers.Get(i)->Length() == 0) continue;
          listed = true;
          depend = atol(*numbers.Get(i));
          satisfied = QuantityOf(depend) >= 1;
        }
        if (listed && !satisfied) message = IDS_ORDER_RULE_NEEDS_ONE;
        break;
      }
      case 'T': {
        STRING until = rule.Mid(1);
        // Dates in this form sort as text. The day named still passes; the message starts the day
        // after.
        if (IsDateShaped(until) && CompareNoCase(date, until, 1) > 0) message = IDS_ORDER_RULE_EXPIRED;
        break;
      }
      case 'U':
        message = IDS_ORDER_RULE_UNAVAILABLE;
        break;
      case 'S':
        // Asked at most once per check, however many products carry the rule.
        if (!upgradeshown) message = IDS_ORDER_RULE_UPGRADE;
        upgradeshown = true;
        break;
      default:
        AssertCheck(0, "FALSE", __FILE__, __LINE__, rule, 0);
        break;
      }
      if (!message) continue;
      // The || of STRING joins texts, so each message ends with the same question.
      STRING text = OSYS::GetStringFromResource(message) || OSYS::GetStringFromResource(IDS_ORDER_RULE_QUESTION);
      STRING dependname = depend >= 0 ? TextOf(DistributorTable, ProductKey("Prod", depend)) : STRING("");
      text.Replace("$PRODDEPEND", dependname);
      text.Replace("$PRODSOURCE", source);
      if (OrderQuestion(wizard, caption, text)) return 1;
    }
  }
  return 0;
}

int IsPriceListExpired(HASH& table, const char* today)
{
  // An empty Expire counts as none: it would otherwise lie before every date.
  STRING expire = TextOf(table, "Expire");
  if (expire.Length() == 0) return 0;
  // On the day of Expire itself the list still counts as valid.
  return CompareNoCase(expire, Today(today), 1) < 0 ? 1 : 0;
}

STRING WrapComment(const STRING& comment)
{
  const int width = 50;
  STRING text = comment;
  text.Replace("\r", "");
  STRING wrapped;
  wrapped.MakeNotNull();
  STRINGARRAY lines(text, "\n");
  for (int i = 0; i < lines.Count(); i++) {
    const STRING& line = *lines.Get(i);
    // A line of 120 characters gives pieces of 50, 50 and 20. An empty line gives none and so
    // drops out.
    for (int at = 0; at < line.Length(); at += width) wrapped.Append(line.Mid(at, width)).Append("\r\n");
  }
  return wrapped;
}
