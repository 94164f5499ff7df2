/*
 * Lists what the order form's language resources are checked against: one table for its strings,
 * one for its dialogs and their controls. Both are plain constant data in an unnamed namespace, so
 * each source that includes the header gets its own copy. The rule types and their constants are
 * not declared here and must be known where the header is included.
 */
#pragma once
// The order form's strings and pages, in the language test's own terms (its
// StringRule and DialogRule tables). Strings whose placeholders only the
// order form replaces ("$PRODSOURCE", "$PRODDEPEND", "$OPERATION") are
// checked by lang_order_test instead, which also checks the field counts,
// the lengths and the texts that the order form completes at run time.

#include "lang/order_ids.h"

namespace {

// Each row pairs a string id with the flags for its text; 0 sets none. Ids without a name here
// stand as numbers between the named ones, so a string that is added or moved needs its row
// changed by hand.
const StringRule kOrderStrings[] = {
    {IDS_ORDER_TITLE, kTrailingBlank},
    {3101, 0}, {3102, 0}, {3103, 0}, {3104, 0}, {3105, 0}, {3106, 0}, {3107, 0}, {3108, 0},
    {3109, 0}, {3110, 0}, {3111, 0}, {3112, 0}, {3113, 0}, {3114, 0}, {3115, 0}, {3116, 0},
    {3117, 0}, {3118, 0},
    {IDS_ORDER_WELCOME_TITLE, kTrailingBlank},
    {3120, 0}, {3121, 0}, {3122, 0},
    {IDS_ORDER_RULE_QUESTION, 0},
    {IDS_ORDER_KEY, kNoBar},
    {IDS_ORDER_NOT_MAILABLE, 0},
    {IDS_ORDER_DONE, kProgram},
    {IDS_ORDER_FILE_NAME, kFileName},
    {IDS_ORDER_TRANSFER, 0},
    {IDS_ORDER_NOT_DONE, kProgram},
    {IDS_ORDER_PRICES_OLD, 0},
    {IDS_ORDER_PRICES_WEB, kProg},
    {IDS_ORDER_AMOUNTS, kFields},
    {IDS_ORDER_OPERATIONS, kFields},
    {IDS_ORDER_SAVE_TITLE, kNoBar},
    {IDS_ORDER_METHODS, kFields},
    {IDS_ORDER_HEADINGS, kFields},
    {IDS_ORDER_PRICE_BASIS, 0},
    {IDS_ORDER_CANCEL, kContinue},
    {IDS_ORDER_MAIL, kFields},
    {IDS_ORDER_INTRO, kProg},
    {IDS_ORDER_INTRO2, kProgram},
    {IDS_ORDER_NOTE, 0},
    {IDS_ORDER_NOTE2, 0},
};

// A control id counts within its own dialog: 201 to 205 are edit fields on both the products and
// the customer page. The products page has three runs of six ids, 280, 290 and 200 onwards, which
// belong together in length. On the payment page 220 alone is kRadioFirst, so a button put before
// it would have to take over that kind.
const DialogRule kOrderDialogs[] = {
    {IDD_ORDER_WELCOME, true, {{IDC_ORDER_INTRO, kStatic}, {IDC_ORDER_NOTE, kStatic}}},
    {IDD_ORDER_CHOICE, true, {{IDC_ORDER_DISTRIBUTORS, kAny}}},
    {IDD_ORDER_DISTRIBUTOR, true, {{IDC_ORDER_ADDRESS, kStatic}, {IDC_ORDER_WEBSHOP, kPush}}},
    {IDD_ORDER_PRODUCTS, true,
     {{IDC_ORDER_PRICE_HEADING, kStatic},
      {280, kStatic}, {281, kStatic}, {282, kStatic}, {283, kStatic}, {284, kStatic}, {285, kStatic},
      {290, kStatic}, {291, kStatic}, {292, kStatic}, {293, kStatic}, {294, kStatic}, {295, kStatic},
      {200, kEdit}, {201, kEdit}, {202, kEdit}, {203, kEdit}, {204, kEdit}, {205, kEdit}}},
    {IDD_ORDER_TOTALS, true,
     {{IDC_ORDER_SUBTOTAL, kStatic}, {IDC_ORDER_SHIPPING, kStatic}, {IDC_ORDER_TOTAL, kStatic},
      {IDC_ORDER_REFERENCE, kEdit}}},
    {IDD_ORDER_CUSTOMER, true,
     {{201, kEdit}, {202, kEdit}, {203, kEdit}, {204, kEdit}, {205, kEdit}, {206, kEdit}, {207, kEdit},
      {208, kEdit}}},
    {IDD_ORDER_PAYMENT, true,
     {{220, kRadioFirst}, {221, kRadio}, {222, kRadio}, {223, kRadio}, {224, kRadio}, {225, kRadio},
      {IDC_ORDER_CARD, kEdit}, {IDC_ORDER_CARD_EXPIRY, kEdit}, {IDC_ORDER_ACCOUNT, kEdit},
      {IDC_ORDER_BANK, kEdit}, {IDC_ORDER_SELLER_BANK, kStatic}, {IDC_ORDER_ACCOUNT_LABEL, kStatic},
      {IDC_ORDER_BANK_LABEL, kStatic}}},
    {IDD_ORDER_COMMENT, true, {{IDC_ORDER_TEXT, kMultiEdit}}},
    {IDD_ORDER_PREVIEW, true, {{IDC_ORDER_TEXT, kMultiEdit}}},
    {IDD_ORDER_OUTPUT, true,
     {{IDC_ORDER_MAIL, kPush}, {IDC_ORDER_SAVE, kPush}, {IDC_ORDER_PRINT, kPush},
      {IDC_ORDER_EXPIRED, kHiddenStatic}}},
    {IDD_ORDER_FINAL, true, {{IDC_ORDER_PICTURE, kStatic}}},
};

}  // namespace
