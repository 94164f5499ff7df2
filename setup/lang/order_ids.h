#pragma once
// Numbers of the order form's pages, controls and strings in the language
// libraries. The order form finds all of them by these numbers.

#include "langids.h"

// Pages, in the order the order form shows them.
#define IDD_ORDER_WELCOME 2041
#define IDD_ORDER_CHOICE 2042
#define IDD_ORDER_DISTRIBUTOR 2043
#define IDD_ORDER_PRODUCTS 2044
#define IDD_ORDER_TOTALS 2045
#define IDD_ORDER_CUSTOMER 2046
#define IDD_ORDER_PAYMENT 2047
#define IDD_ORDER_COMMENT 2048
#define IDD_ORDER_PREVIEW 2049
#define IDD_ORDER_OUTPUT 2050
#define IDD_ORDER_FINAL 2051

// Welcome.
#define IDC_ORDER_INTRO 280       // strings 3287 and 3288
#define IDC_ORDER_NOTE 202        // its own text, then strings 3289 and 3290, in bold
// Choice of distributor.
#define IDC_ORDER_DISTRIBUTORS 401
// Distributor.
#define IDC_ORDER_ADDRESS 200     // the distributor's name and address
#define IDC_ORDER_WEBSHOP 101     // hidden without a web order page; 200 then takes its place
// Products: product k has its name in 280 + k, its price in 290 + k and its
// quantity in 200 + k, a number field that gets its spin buttons at run time.
#define IDC_ORDER_PRODUCTS 6
#define IDC_ORDER_NAME0 280
#define IDC_ORDER_PRICE0 290
#define IDC_ORDER_QUANTITY0 200
#define IDC_ORDER_PRICE_HEADING 289  // the currency is appended
// Products and totals: the note on the price basis, with the currency.
#define IDC_ORDER_PRICE_BASIS 297
// Totals.
#define IDC_ORDER_SUBTOTAL 280
#define IDC_ORDER_SHIPPING 281
#define IDC_ORDER_TOTAL 282
#define IDC_ORDER_REFERENCE 201
// Customer: 201 name, 202 and 203 address, 204 city, 205 country, 206 phone,
// 207 fax, 208 e-mail.
#define IDC_ORDER_NAME 201
#define IDC_ORDER_EMAIL 208
// Payment: one radio button per method, 220 + method.
#define IDC_ORDER_METHOD0 220
#define IDC_ORDER_METHODS 6
#define IDC_ORDER_CARD 201
#define IDC_ORDER_CARD_EXPIRY 202
#define IDC_ORDER_ACCOUNT 203
#define IDC_ORDER_BANK 204
#define IDC_ORDER_SELLER_BANK 280
#define IDC_ORDER_ACCOUNT_LABEL 283
#define IDC_ORDER_BANK_LABEL 284
// Comment and preview: the page's one edit field.
#define IDC_ORDER_TEXT 200
// Output.
#define IDC_ORDER_MAIL 106
#define IDC_ORDER_SAVE 107
#define IDC_ORDER_PRINT 108
#define IDC_ORDER_EXPIRED 201     // hidden; "$PROG" in it is replaced
// Closing page.
#define IDC_ORDER_PICTURE 2070

// Strings.
#define IDS_ORDER_TITLE 3100         // window title; the product name follows directly
#define IDS_ORDER_WELCOME_TITLE 3119 // the product name follows directly
#define IDS_ORDER_RULE_EXCLUDES 3130 // products that cannot be ordered together
#define IDS_ORDER_RULE_NEEDS 3131    // a product that needs another one
#define IDS_ORDER_RULE_NEEDS_ONE 3132 // a product that needs one of several
#define IDS_ORDER_RULE_QUESTION 3133 // appended to every rule message
#define IDS_ORDER_RULE_EXPIRED 3134
#define IDS_ORDER_RULE_UNAVAILABLE 3135
#define IDS_ORDER_RULE_UPGRADE 3136  // shown once per check
#define IDS_ORDER_KEY 3178           // key text of enciphered order mails
#define IDS_ORDER_NOT_MAILABLE 3179
#define IDS_ORDER_NOT_SAVED 3180     // order.cfg could not be written
#define IDS_ORDER_DONE 3181
#define IDS_ORDER_FILE_NAME 3182
#define IDS_ORDER_TRANSFER 3183      // the distributor's bank details follow after a CR
#define IDS_ORDER_NOT_DONE 3184
#define IDS_ORDER_PRICES_OLD 3185
#define IDS_ORDER_PRICES_WEB 3186
#define IDS_ORDER_AMOUNTS 3190       // subtotal|shipping|total
#define IDS_ORDER_OPERATIONS 3191    // mail|print|save, for "$OPERATION"
#define IDS_ORDER_SUCCEEDED 3192
#define IDS_ORDER_FAILED 3193
#define IDS_ORDER_SAVE_TITLE 3194
#define IDS_ORDER_METHODS 3195       // the six payment methods
#define IDS_ORDER_HEADINGS 3196      // seller|customer|products|payment|comment
#define IDS_ORDER_PRICE_BASIS 3197   // the currency follows after a blank
#define IDS_ORDER_CANCEL 3198
#define IDS_ORDER_MAIL 3199          // mail window caption|subject
#define IDS_ORDER_INTRO 3287
#define IDS_ORDER_INTRO2 3288
#define IDS_ORDER_NOTE 3289
#define IDS_ORDER_NOTE2 3290
