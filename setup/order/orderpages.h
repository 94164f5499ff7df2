#pragma once
// The eleven pages of the order form and the step table that joins them.

#include "setupdialog.h"

// Outcome of the product page that shows it again after a rule message.
const int ORDER_PAGE_AGAIN = 1;

int OrderWelcomePage(SETUPDIALOG& frame, DATADIALOG& page);
int DistributorChoicePage(SETUPDIALOG& frame, DATADIALOG& page);
int DistributorPage(SETUPDIALOG& frame, DATADIALOG& page);
int ProductPage(SETUPDIALOG& frame, DATADIALOG& page);
int TotalsPage(SETUPDIALOG& frame, DATADIALOG& page);
int CustomerPage(SETUPDIALOG& frame, DATADIALOG& page);
int PaymentPage(SETUPDIALOG& frame, DATADIALOG& page);
int CommentPage(SETUPDIALOG& frame, DATADIALOG& page);
int PreviewPage(SETUPDIALOG& frame, DATADIALOG& page);
int OutputPage(SETUPDIALOG& frame, DATADIALOG& page);
int OrderFinalPage(SETUPDIALOG& frame, DATADIALOG& page);

extern const SETUPSTEP OrderSteps[];
const int ORDER_FINAL_STEP = 11;
