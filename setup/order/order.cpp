#include "order/order.h"

#include "lang/order_ids.h"
#include "order/ordercfg.h"
#include "order/orderfile.h"
#include "order/orderpages.h"
#include "osys.h"
#include "osysfile.h"
#include "safepath.h"
#include "shipment.h"
#include "winhelp.h"
#include "winmisc.h"

namespace {

const char* const kOrderFile = "order.cfg";

// Help file and context from AppHelp ("file|context"); none while the context is 0.
void SetUpHelp()
{
  const STRING help = TextOf(OrderTable, "AppHelp");
  const int context = static_cast<int>(help.Token(1, "|"));
  if (context == 0) return;
  Help.Load(help.Token(0, "|"));
  Help.SetDefault(context);
}

// Where the customer's entries are kept: order.cfg itself, or, for a one-file
// setup, a file per user and product in the user's application-data folder.
// A null STRING when no product name can be a folder name there.
STRING CustomerFile()
{
  if (!Shipment.HasPayload()) return STRING(kOrderFile);
  HASH setup;
  STRING product;
  if (Shipment.LoadTable(setup, "setup.cfg")) product = TextOf(setup, "IniKey");
  if (product.Length() == 0) product = TextOf(OrderTable, "AppName");
  STRING appdata = OSYS::GetWin32SystemPath(5);
  if (product.Length() == 0 || !IsSafeRelativePath(product) || !appdata.NotNull()) {
    LogPrintf("OrderMain no folder for the customer's entries of \"%s\": they are not kept\n", product.Buffer);
    return STRING();
  }
  return appdata || "Ovalo\\" || product || "\\" || kOrderFile;
}

} // namespace

int OrderMain()
{
  LogPrintf("OrderMain\n");
  int rc = LoadOrderTable(kOrderFile);
  AssertCheck(rc, "rc", __FILE__, __LINE__, kOrderFile, 0);
  STRING customer = CustomerFile();
  if (Shipment.HasPayload() && customer.NotNull() && FileExists(customer)) LoadCustomerEntries(customer);
  SetUpHelp();
  PriceListExpired = IsPriceListExpired(OrderTable);
  OrderProduced = 0;

  const STRING name = TextOf(OrderTable, "AppName");
  const STRING title = OSYS::GetStringFromResource(IDS_ORDER_TITLE) || name;
  SETUPDIALOG* frame = new SETUPDIALOG(title, OSYS::GetStringFromResource(IDS_ORDER_CANCEL), 0, -1);
  ShowWindow(GetDlgItem(*frame, IDC_HELP_BUTTON), Help.IsAvailable() ? SW_SHOW : SW_HIDE);
  int finished = frame->RunSteps(OrderSteps, ORDER_FINAL_STEP);
  if (finished) {
    STRING text = OSYS::GetStringFromResource(OrderProduced ? IDS_ORDER_DONE : IDS_ORDER_NOT_DONE);
    text.Replace("$PROGRAM", name);
    ShowInfo(nullptr, OSYS::GetStringFromResource(IDS_ORDER_TITLE) || " " || name, text);
  }

  STRING error;
  if (customer.NotNull()) {
    if (Shipment.HasPayload()) MakeDirectories(DirectoryOf(customer));
    if (!SaveOrderTable(customer, &error)) ShowError(nullptr, title, error);
  }
  delete frame;
  return 0;
}
