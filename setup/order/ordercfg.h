#pragma once
// The order form's data: the order table (order.cfg) with the customer's
// entries, the chosen distributor's price list, the computed amounts, the
// order rules and the expiry of the price list.

#include <windows.h>

#include "stringarray.h"
#include "strings.h"

const int ORDER_PRODUCTS = 6;

extern HASH OrderTable;       // order.cfg
extern HASH DistributorTable; // the chosen distributor's price list
// The amounts of the current order, "%6.2lf"; empty until the first calculation.
extern STRING SubtotalText, ShippingText, TotalText;
extern int PriceListExpired; // set at start when Expire lies before today
extern int OrderProduced;    // set when the order was printed, saved or mailed

// Asks a Yes/No question; 1 for Yes. Tests replace it to answer the rule messages.
typedef int (*ORDERQUESTION)(HWND owner, const char* caption, const char* text);
extern ORDERQUESTION OrderQuestion;

// The value of key, "" when missing or null; the key is not added.
STRING TextOf(HASH& table, const char* key);
// prefix followed by the product number: "Amt3".
STRING ProductKey(const char* prefix, int k);

// Sets the defaults of the keys the order form relies on; existing values stay.
void ApplyOrderDefaults(HASH& table);
// Sets prefix0 to prefix5 to "*" where missing: ArtNo and Rule after a price
// list is loaded, Prod and Price when the product page is shown.
void SetProductDefaults(HASH& table, const char* prefix);

// Amounts are exact decimal fixed point in millionths of the currency unit,
// so sums print as exact decimal arithmetic would (3 x 19.90 is 59.70).
const long long AMOUNT_UNIT = 1000000;
// A decimal text ("19.90", " 5", "-0.5") as an amount, digits beyond the
// sixth decimal rounded half away from zero; 0 when it holds no number.
long long ParseAmount(const char* text);
// "%6.2lf" of the exact amount, rounded to cents half away from zero.
STRING FormatAmount(long long amount);

// Product k: offered when Price k is not "*"; ordered when offered and Amt k is not 0.
int ProductQuantity(int k);
bool ProductOffered(int k);
bool ProductOrdered(int k);
long long ProductUnitPrice(int k);
long long ProductShipping(int k); // whole currency units, the fraction dropped

// Fills the three amount texts: subtotal, the highest shipping charge, total.
void ComputeOrderTotals();
// 1 when the user wants to correct the order after a rule message, 0 otherwise.
// today: "YYYY-MM-DD" for the "T" rules; null takes the local date.
int CheckOrderRules(HWND wizard, const char* today = nullptr);
// 1 when Expire (compared as text) lies before today; never without Expire.
int IsPriceListExpired(HASH& table, const char* today = nullptr);

// The comment as the order carries it: CRs removed, empty lines dropped,
// every line cut into pieces of at most 50 characters, each ended by CR LF.
STRING WrapComment(const STRING& comment);
