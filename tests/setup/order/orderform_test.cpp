// The order form run whole, in-process, and driven as a user would: with one
// or two distributors, rule messages answered both ways, an expired price
// list, every payment method, a long comment line, saving the order, and the
// customer's entries there again on the next run.

#include <windows.h>

#include <string>
#include <vector>

#include "lang/order_ids.h"
#include "order/order.h"
#include "order/ordercfg.h"
#include "order/orderoutput.h"
#include "order_driver.h"
#include "order_testing.h"
#include "testing.h"
#include "winhelp.h"

using namespace order_driver;
using testing_util::ReadBytes;
using testing_util::WriteBytes;

namespace {

// Takes the path from SourcePath rather than a relative name, because the tests call this while
// working in a temporary folder.
std::string Example(const char* name) { return ReadBytes(testing_util::SourcePath(std::string("examples/order/") + name)); }

// A folder with the sample order form; the order.cfg lines given replace the sample's.
class OrderForm : public ::testing::Test {
protected:
  testing_util::TempDir dir{"orderform"};
  // Must stay below dir: it is built from dir.path, and members are destroyed in reverse order, so
  // the folder stops being current before dir goes. Windows does not remove a folder that is a
  // process's current one.
  testing_util::CurrentFolder current{dir.path};

  // Each test gets fresh copies, since a run of the form writes the customer's entries back into
  // order.cfg.
  void SetUp() override
  {
    WriteBytes("alpha.cfg", Example("alpha.cfg"));
    WriteBytes("beta.cfg", Example("beta.cfg"));
    WriteBytes("order.cfg", Example("order.cfg"));
  }
  // Replaces the sample's line for key.
  static void Set(const std::string& key, const std::string& value)
  {
    std::string text = ReadBytes("order.cfg");
    // The leading line feed ties the match to the start of a line, so a key that ends another
    // key's name is not hit; a key on the very first line is not found either. Adding 1 steps over
    // the line feed and turns a failed search into 0, because npos + 1 wraps around.
    size_t at = text.find("\n" + key + "=") + 1;
    // A failed assertion leaves this function but not the calling test, which then runs on with
    // the sample unchanged.
    ASSERT_NE(at, 0u) << key;
    // Stops short of the line's CRLF, so the line end survives. On a last line without one, the
    // count runs past the end and replace cuts it to what is left.
    text.replace(at, text.find("\r\n", at) - at, key + "=" + value);
    WriteBytes("order.cfg", text);
  }
  // Runs the form with the script; every event of it must have happened.
  static void Run(DRIVER& driver)
  {
    // The driver has to be started first, because OrderMain does not return until the form has
    // closed.
    driver.Start();
    EXPECT_EQ(OrderMain(), 0);
    for (const std::string& fault : driver.Faults) ADD_FAILURE() << fault;
    // Entries leave the script as their events occur, so what remains was never reached, for
    // example because the form closed early.
    EXPECT_TRUE(driver.Script.empty()) << driver.Script.size() << " events did not happen";
  }
  // Read as raw bytes, so expectations on the saved file must spell out the \r\n of each line.
  static std::string Saved() { return ReadBytes("order.cfg"); }
  static bool Holds(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }
};

// 120 characters without a blank, so the form has to break the line by length. The breaks are
// expected after 50 and 100 characters, and a different letter on either side makes a misplaced
// one show.
const std::string kComment = std::string(50, 'a') + std::string(50, 'b') + std::string(20, 'c');

// Cancelling anywhere: the question, answered No, ends the form without the closing message.
Event CancelQuestion() { return Box("Do you want to continue with your order?", IDNO); }

// Both runs belong to one test because the second depends on the order.cfg the first leaves
// behind. The block around the first run ends its driver before the next one is created.
TEST_F(OrderForm, OneDistributorWholeOrderAndTheNextRun)
{
  // A single "file;name" entry takes the place of the sample's two distributors, which is what
  // removes the choice page.
  Set("Distributor", "alpha.cfg;Alpha Software");
  std::string saved;
  {
    DRIVER d;
    d.Script = {
        Page(IDD_ORDER_WELCOME, [](HWND f, HWND p) {
          EXPECT_EQ(ItemText(f, IDC_HEADER_TITLE), "Welcome to the order form for Sample Writer");
          EXPECT_EQ(ItemText(f, IDC_HEADER_TEXT), "Order Sample Writer from the distributor of your choice.");
          EXPECT_TRUE(Holds(ItemText(p, IDC_ORDER_INTRO), "order Sample Writer and other products"));
          // The counterpart is HelpWhereAppHelpOffersIt, where a changed AppHelp entry makes this
          // button visible.
          EXPECT_FALSE(IsWindowVisible(GetDlgItem(f, IDC_HELP_BUTTON)));
          Next(f);
        }),
        // No choice page with one distributor, neither forward nor back.
        Page(IDD_ORDER_DISTRIBUTOR, [](HWND f, HWND p) {
          EXPECT_TRUE(Holds(ItemText(p, IDC_ORDER_ADDRESS), "Alpha Software GmbH"));
          EXPECT_TRUE(IsWindowVisible(GetDlgItem(p, IDC_ORDER_WEBSHOP)));
          Back(f);
        }),
        Page(IDD_ORDER_WELCOME, [](HWND f, HWND) { Next(f); }),
        Page(IDD_ORDER_DISTRIBUTOR, [](HWND f, HWND) { Next(f); }),
        Page(IDD_ORDER_PRODUCTS, [](HWND f, HWND p) {
          EXPECT_EQ(ItemText(p, IDC_ORDER_PRICE_HEADING), "Unit price (EUR)");
          EXPECT_EQ(ItemText(p, IDC_ORDER_NAME0), "Sample Writer 4.2");
          // The product rows use consecutive control ids, so + 2 addresses the third product's
          // price.
          EXPECT_EQ(ItemText(p, IDC_ORDER_PRICE0 + 2), "14.95");
          // Three at 49.90 give the 149.70 expected on the totals page, and 5.00 shipping brings
          // it to 154.70.
          Type(p, IDC_ORDER_QUANTITY0, "3");
          Next(f);
        }),
        Page(IDD_ORDER_TOTALS, [](HWND f, HWND p) {
          EXPECT_EQ(ItemText(p, IDC_ORDER_SUBTOTAL), "149.70 EUR");
          // Amounts are padded on the left to six characters, hence two blanks before 5.00 and
          // none before 149.70.
          EXPECT_EQ(ItemText(p, IDC_ORDER_SHIPPING), "  5.00 EUR");
          EXPECT_EQ(ItemText(p, IDC_ORDER_TOTAL), "154.70 EUR");
          EXPECT_EQ(ItemText(p, IDC_ORDER_PRICE_BASIS), " (all prices in EUR)");
          Type(p, IDC_ORDER_REFERENCE, "LIC-1");
          Next(f);
        }),
        Page(IDD_ORDER_CUSTOMER, [](HWND f, HWND p) {
          const char* fields[] = {"Jane Doe", "1 High Street", "Flat 2", "London", "UK", "0123", "", "jane@example.org"};
          // Relies on the eight customer fields having consecutive ids in the order of the array.
          // The seventh is deliberately empty, and the e-mail address comes last.
          for (int i = 0; i < 8; i++) Type(p, IDC_ORDER_NAME + i, fields[i]);
          Next(f);
        }),
        Page(IDD_ORDER_PAYMENT, [](HWND f, HWND p) {
          Tick(p, IDC_ORDER_METHOD0);
          // The number must show up in the preview but not in order.cfg; both are checked below.
          Type(p, IDC_ORDER_CARD, "4111-1111-1111-1111");
          Type(p, IDC_ORDER_CARD_EXPIRY, "12/29");
          Next(f);
        }),
        Page(IDD_ORDER_COMMENT, [](HWND f, HWND p) {
          Type(p, IDC_ORDER_TEXT, kComment);
          Next(f);
        }),
        Page(IDD_ORDER_PREVIEW, [](HWND f, HWND p) {
          std::string text = ItemText(p, IDC_ORDER_TEXT);
          EXPECT_TRUE(Holds(text, "  3x  Sample Writer 4.2              149.70\r\n"));
          EXPECT_TRUE(Holds(text, "  Credit card (Visa): 4111-1111-1111-1111   12/29\r\n"));
          EXPECT_TRUE(Holds(text, std::string(50, 'a') + "\r\n" + std::string(50, 'b') + "\r\n" +
                                      std::string(20, 'c') + "\r\n"));
          // The edit control must hold the whole order text, neither shortened nor changed in its
          // line ends.
          EXPECT_EQ(text, testing_util::Bytes(OrderText));
          Next(f);
        }),
        Page(IDD_ORDER_OUTPUT, [](HWND f, HWND p) {
          EXPECT_FALSE(IsWindowVisible(GetDlgItem(p, IDC_ORDER_EXPIRED)));
          // Leaves the page without sending, printing or saving, which brings the "has not been"
          // wording when the form is closed.
          Next(f);
        }),
        Page(IDD_ORDER_FINAL, [](HWND f, HWND) { Press(f, IDCANCEL); }),
        Box("Your order of Sample Writer has not been sent, printed or saved."),
    };
    Run(d);
    saved = Saved();
  }
  EXPECT_TRUE(Holds(saved, "UserName=Jane Doe\r\n"));
  EXPECT_TRUE(Holds(saved, "UserLicense=LIC-1\r\n"));
  EXPECT_TRUE(Holds(saved, "Amt0=3\r\n"));
  EXPECT_TRUE(Holds(saved, "UserPayMethod=0\r\n"));
  // An entry takes one line of the file, so the comment's line breaks are stored as the visible
  // characters \r\n. The wrapped comment ends with such a break too, and the real CRLF follows it.
  EXPECT_TRUE(Holds(saved, "UserComment=" + std::string(50, 'a') + "\\r\\n" + std::string(50, 'b') + "\\r\\n" +
                               std::string(20, 'c') + "\\r\\n\r\n"));
  EXPECT_TRUE(Holds(saved, "DefaultDistributor=alpha.cfg\r\n"));
  // The first digits are enough to catch the card number in whatever form it might have been
  // written.
  EXPECT_FALSE(Holds(saved, "4111")) << saved;
  EXPECT_FALSE(Holds(saved, "12/29")) << saved;
  EXPECT_TRUE(Holds(saved, "WelcomeMsg.GER=")); // the maker's entries stay

  // The next run shows the customer's entries again, the card data as the defaults.
  DRIVER d;
  d.Script = {
      Page(IDD_ORDER_WELCOME, [](HWND f, HWND) { Next(f); }),
      Page(IDD_ORDER_DISTRIBUTOR, [](HWND f, HWND) { Next(f); }),
      Page(IDD_ORDER_PRODUCTS, [](HWND f, HWND p) {
        EXPECT_EQ(ItemText(p, IDC_ORDER_QUANTITY0), "3");
        Next(f);
      }),
      Page(IDD_ORDER_TOTALS, [](HWND f, HWND p) {
        EXPECT_EQ(ItemText(p, IDC_ORDER_REFERENCE), "LIC-1");
        Next(f);
      }),
      Page(IDD_ORDER_CUSTOMER, [](HWND f, HWND p) {
        EXPECT_EQ(ItemText(p, IDC_ORDER_NAME), "Jane Doe");
        EXPECT_EQ(ItemText(p, IDC_ORDER_EMAIL), "jane@example.org");
        Next(f);
      }),
      Page(IDD_ORDER_PAYMENT, [](HWND f, HWND p) {
        EXPECT_EQ(SendDlgItemMessageA(p, IDC_ORDER_METHOD0, BM_GETCHECK, 0, 0), BST_CHECKED);
        EXPECT_EQ(ItemText(p, IDC_ORDER_CARD), "0000-0000-0000-0000");
        EXPECT_EQ(ItemText(p, IDC_ORDER_CARD_EXPIRY), "00/00");
        Press(f, IDCANCEL);
      }),
      CancelQuestion(),
  };
  Run(d);
}

TEST_F(OrderForm, TwoDistributorsAndARuleMessageBothWays)
{
  DRIVER d;
  d.Script = {
      Page(IDD_ORDER_WELCOME, [](HWND f, HWND) { Next(f); }),
      Page(IDD_ORDER_CHOICE, [](HWND f, HWND p) {
        HWND list = GetDlgItem(p, IDC_ORDER_DISTRIBUTORS);
        EXPECT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), 2);
        EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), 0); // DefaultDistributor
        // LB_SETCURSEL sends the parent no selection notice, so the form has to read the list
        // itself for the second distributor to take effect.
        SendMessageA(list, LB_SETCURSEL, 1, 0);
        Next(f);
      }),
      Page(IDD_ORDER_DISTRIBUTOR, [](HWND f, HWND p) {
        EXPECT_TRUE(Holds(ItemText(p, IDC_ORDER_ADDRESS), "Beta Trading Ltd"));
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(p, IDC_ORDER_WEBSHOP))); // no web shop
        Next(f);
      }),
      Page(IDD_ORDER_PRODUCTS, [](HWND f, HWND p) {
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(p, IDC_ORDER_QUANTITY0 + 2))); // not offered
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(p, IDC_ORDER_NAME0 + 2)));
        // The second product is the upgrade whose rule message follows. Yes returns to the product
        // page, while No accepts the quantity and lets the form go on.
        Type(p, IDC_ORDER_QUANTITY0 + 1, "1");
        Next(f);
      }),
      Box("is an upgrade for owners of an earlier version", IDYES),
      // Back on the product page with the quantity as entered.
      Page(IDD_ORDER_PRODUCTS, [](HWND f, HWND p) {
        EXPECT_EQ(ItemText(p, IDC_ORDER_QUANTITY0 + 1), "1");
        // Nothing is changed here, so the same rule must raise its message again.
        Next(f);
      }),
      Box("is an upgrade for owners of an earlier version", IDNO),
      Page(IDD_ORDER_TOTALS, [](HWND f, HWND p) {
        EXPECT_EQ(ItemText(p, IDC_ORDER_TOTAL), " 21.00 GBP");
        Next(f);
      }),
      Page(IDD_ORDER_CUSTOMER, [](HWND f, HWND) { Next(f); }),
      Page(IDD_ORDER_PAYMENT, [](HWND f, HWND p) {
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(p, IDC_ORDER_METHOD0 + 2))); // no bank details
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(p, IDC_ORDER_METHOD0 + 4)));  // no direct debit
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(p, IDC_ORDER_ACCOUNT)));
        // The way back crosses the product page with the upgrade still ordered. Its rule is
        // checked on Back as well, so the message needs another No before the distributor page
        // appears.
        Back(f);
      }),
      // The distributor chosen stays chosen on the way back.
      Page(IDD_ORDER_CUSTOMER, [](HWND f, HWND) { Back(f); }),
      Page(IDD_ORDER_TOTALS, [](HWND f, HWND) { Back(f); }),
      Page(IDD_ORDER_PRODUCTS, [](HWND f, HWND) { Back(f); }),
      Box("is an upgrade", IDNO),
      Page(IDD_ORDER_DISTRIBUTOR, [](HWND f, HWND) { Back(f); }),
      Page(IDD_ORDER_CHOICE, [](HWND f, HWND p) {
        EXPECT_EQ(SendDlgItemMessageA(p, IDC_ORDER_DISTRIBUTORS, LB_GETCURSEL, 0, 0), 1);
        Press(f, IDCANCEL);
      }),
      CancelQuestion(),
  };
  Run(d);
  // The form was cancelled, yet the distributor and the quantity are stored all the same.
  EXPECT_TRUE(Holds(Saved(), "DefaultDistributor=beta.cfg\r\n"));
  EXPECT_TRUE(Holds(Saved(), "Amt1=1\r\n"));
}

TEST_F(OrderForm, ExpiredPriceListWarnsOnEveryVisit)
{
  Set("Expire", "2000-01-01");
  const char* expired = "The price list of this order form has expired";
  // The shell's "open" of a web address is recorded by the test prefix.
  const char* build = getenv("TARVIK_BUILD");
  // getenv returns null for an unset variable, and a std::string must not be built from null,
  // hence the empty fallback.
  const std::string opened = testing_util::HostPath(std::string(build ? build : "") + "/wine/shell-open.log");
  const std::string page = "browser http://www.example.com/common/order.html#pricing\n";
  auto visits = [&] {
    std::string log = ReadBytes(opened);
    int count = 0;
    // Moving on by one after a match keeps find from returning the same place again; the loop ends
    // when it returns npos.
    for (size_t at = 0; (at = log.find(page, at)) != std::string::npos; at++) count++;
    return count;
  };
  // The log may already hold entries from earlier runs, so the test counts the increase and not
  // the total.
  const int before = visits();
  DRIVER d;
  d.Script = {
      Page(IDD_ORDER_WELCOME, [](HWND f, HWND) { Next(f); }),
      Page(IDD_ORDER_CHOICE, [](HWND f, HWND) { Next(f); }),
      Page(IDD_ORDER_DISTRIBUTOR, [](HWND f, HWND) { Next(f); }),
      Box(expired),
      Page(IDD_ORDER_PRODUCTS, [](HWND f, HWND) { Back(f); }),
      Page(IDD_ORDER_DISTRIBUTOR, [](HWND f, HWND) { Next(f); }),
      Box(expired),
      Page(IDD_ORDER_PRODUCTS, [](HWND f, HWND) { Next(f); }),
      Page(IDD_ORDER_TOTALS, [](HWND f, HWND) { Next(f); }),
      Page(IDD_ORDER_CUSTOMER, [](HWND f, HWND) { Next(f); }),
      Page(IDD_ORDER_PAYMENT, [](HWND f, HWND) { Next(f); }),
      Page(IDD_ORDER_COMMENT, [](HWND f, HWND) { Next(f); }),
      Page(IDD_ORDER_PREVIEW, [](HWND f, HWND) { Next(f); }),
      Page(IDD_ORDER_OUTPUT, [](HWND f, HWND p) {
        // The output page repeats the warning as a text of its own; with a valid price list the
        // same control is hidden, as the first test checks.
        EXPECT_TRUE(IsWindowVisible(GetDlgItem(p, IDC_ORDER_EXPIRED)));
        EXPECT_TRUE(Holds(ItemText(p, IDC_ORDER_EXPIRED), "for Sample Writer are out of date"));
        Press(f, IDCANCEL);
      }),
      CancelQuestion(),
  };
  Run(d);
  // The browser entry can arrive after the form has closed, so this polls for up to about five
  // seconds. Two visits are due, one for each Next from the distributor page.
  for (int i = 0; i < 100 && visits() < before + 2; i++) Sleep(50);
  EXPECT_EQ(visits(), before + 2);
}

TEST_F(OrderForm, EveryPaymentMethodReachesTheOrder)
{
  // The index is the payment method: it is also the offset from IDC_ORDER_METHOD0 and the number
  // saved as UserPayMethod. Labels ending in \r\n fill their line, while the others are followed
  // by details.
  const char* labels[] = {"Credit card (Visa): ", "Credit card (Mastercard): ", "Bank transfer\r\n",
                          "Cheque enclosed\r\n",   "Direct debit\r\n",           "Cash enclosed "};
  // The six runs share one folder, so each starts with the method the previous one saved and has
  // to replace it.
  for (int m = 0; m < 6; m++) {
    SCOPED_TRACE(m);
    DRIVER d;
    auto next = [](HWND f, HWND) { Next(f); };
    d.Script = {Page(IDD_ORDER_WELCOME, next), Page(IDD_ORDER_CHOICE, next), Page(IDD_ORDER_DISTRIBUTOR, next),
                Page(IDD_ORDER_PRODUCTS, next),   Page(IDD_ORDER_TOTALS, next), Page(IDD_ORDER_CUSTOMER, next)};
    // Captures m by value, since the lambda is stored now and called later from within Run.
    d.Script.push_back(Page(IDD_ORDER_PAYMENT, [m](HWND f, HWND p) {
      Tick(p, IDC_ORDER_METHOD0 + m);
      if (m == 4) Type(p, IDC_ORDER_ACCOUNT, "987654");
      // Bank transfer: the notice comes on Back as well.
      m == 2 ? Back(f) : Next(f);
    }));
    // Back shows the notice and leads to the customer page. The second visit to the payment page
    // ticks nothing, so the notice on Next also proves that the choice was kept.
    if (m == 2) {
      d.Script.push_back(Box("Please transfer the total amount"));
      d.Script.push_back(Page(IDD_ORDER_CUSTOMER, next));
      d.Script.push_back(Page(IDD_ORDER_PAYMENT, next));
      d.Script.push_back(Box("Musterbank Musterstadt"));
    }
    d.Script.push_back(Page(IDD_ORDER_COMMENT, next));
    d.Script.push_back(Page(IDD_ORDER_PREVIEW, [m, &labels](HWND f, HWND p) {
      std::string text = ItemText(p, IDC_ORDER_TEXT);
      // The line break and two blanks in front tie the label to the start of an indented line.
      EXPECT_TRUE(Holds(text, std::string("\r\n  ") + labels[m])) << text;
      if (m == 4) {
        EXPECT_TRUE(Holds(text, "Konto: 987654\r\n"));
      }
      Press(f, IDCANCEL);
    }));
    d.Script.push_back(CancelQuestion());
    Run(d);
    EXPECT_TRUE(Holds(Saved(), "UserPayMethod=" + std::to_string(m) + "\r\n"));
  }
}

// Saving leaves the output page open and so brings no new page event. That is why Next is pressed
// from the action attached to the "has been saved" message.
TEST_F(OrderForm, SavingWritesTheOrderText)
{
  std::string target = dir / "my order.txt";
  DRIVER d;
  auto next = [](HWND f, HWND) { Next(f); };
  d.Script = {Page(IDD_ORDER_WELCOME, next),  Page(IDD_ORDER_CHOICE, next),   Page(IDD_ORDER_DISTRIBUTOR, next),
              Page(IDD_ORDER_PRODUCTS, [](HWND f, HWND p) {
                // The third product is entered before the first, while the order line checked at
                // the end lists them in product order: SW-42 once, then SW-42M twice.
                Type(p, IDC_ORDER_QUANTITY0 + 2, "2");
                Type(p, IDC_ORDER_QUANTITY0, "1");
                Next(f);
              }),
              Page(IDD_ORDER_TOTALS, next),   Page(IDD_ORDER_CUSTOMER, next), Page(IDD_ORDER_PAYMENT, next),
              Page(IDD_ORDER_COMMENT, next),  Page(IDD_ORDER_PREVIEW, next),
              Page(IDD_ORDER_OUTPUT, [](HWND, HWND p) { Press(p, IDC_ORDER_SAVE); }),
              Dialog([target](HWND dialog) {
                EXPECT_EQ(TextOf(dialog), "Save Order As");
                // A full path makes the result independent of the folder the dialog happens to
                // open in.
                Type(dialog, 1148, target);
                Press(dialog, IDOK);
              }),
              Box("Your order has been saved.", IDOK, [](HWND f) { Next(f); }),
              Page(IDD_ORDER_FINAL, [](HWND f, HWND) { Press(f, IDCANCEL); }),
              Box("Thank you for your order of Sample Writer!")};
  Run(d);
  EXPECT_EQ(ReadBytes(target), testing_util::Bytes(OrderText));
  EXPECT_TRUE(Holds(ReadBytes(target), "  => SW-42:1x49.90, SW-42M:2x14.95\r\n"));
}

TEST_F(OrderForm, ReadOnlyOrderFileIsReported)
{
  // The file can still be read, so the form starts normally and fails only when it writes the
  // entries at the end.
  SetFileAttributesA("order.cfg", FILE_ATTRIBUTE_READONLY);
  const std::string before = Saved();
  DRIVER d;
  d.Script = {Page(IDD_ORDER_WELCOME, [](HWND f, HWND) { Press(f, IDCANCEL); }), CancelQuestion(),
              Box("Your entries could not be saved in order.cfg")};
  Run(d);
  // Cleared again because Windows refuses to delete a read-only file, which would hinder the
  // removal of the temporary folder.
  SetFileAttributesA("order.cfg", FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(Saved(), before);
}

// Global because RecordHelp stands in for a plain function pointer and cannot capture anything.
// The test clears it before its run.
std::vector<std::pair<std::string, ULONG_PTR>> HelpCalls;
BOOL WINAPI RecordHelp(HWND, LPCSTR file, UINT, ULONG_PTR data)
{
  // A null file name is recorded as an empty string, since std::string cannot be built from null.
  HelpCalls.push_back({file ? file : "", data});
  return TRUE;
}

TEST_F(OrderForm, HelpWhereAppHelpOffersIt)
{
  Set("AppHelp", "order.hlp|1");
  WriteBytes("order.ids", "IDH_FRAME=10702\r\nIDH_PRODUCTS=2044\r\n");
  // The hook is process-wide and must be put back, or later tests in this program would still call
  // RecordHelp.
  HELPSYSTEMCALL saved = HelpSystemCall;
  HelpSystemCall = RecordHelp;
  HelpCalls.clear();
  DRIVER d;
  auto next = [](HWND f, HWND) { Next(f); };
  d.Script = {Page(IDD_ORDER_WELCOME, [](HWND f, HWND) {
                EXPECT_TRUE(IsWindowVisible(GetDlgItem(f, IDC_HELP_BUTTON)));
                Next(f);
              }),
              Page(IDD_ORDER_CHOICE, next), Page(IDD_ORDER_DISTRIBUTOR, next),
              Page(IDD_ORDER_PRODUCTS, [](HWND f, HWND) {
                // SendMessage returns after the click has been handled, so the help request comes
                // before the cancel.
                SendMessageA(GetDlgItem(f, IDC_HELP_BUTTON), BM_CLICK, 0, 0);
                Press(f, IDCANCEL);
              }),
              CancelQuestion()};
  Run(d);
  HelpSystemCall = saved;
  // The help state outlives the form because the tests share one process. It is reset, like the
  // hook, ahead of the assertion, which would leave the test on failure.
  Help.Clear();
  ASSERT_FALSE(HelpCalls.empty());
  EXPECT_EQ(HelpCalls[0].first, "order.hlp");
}

} // namespace

int main(int argc, char** argv)
{
  // Icons and the closing page's picture come from the program itself.
  const char* build = getenv("TARVIK_BUILD");
  std::string program = testing_util::HostPath(std::string(build ? build : "") + "/dist/setup.exe");
  // Loaded as a data file, the program gives access to its resources without running any of its
  // code. If loading fails, ProgramInstance stays as it was and the tests still run. This has to
  // come before RunWithEnglish, which starts them, and the module stays loaded until the process
  // ends.
  if (HMODULE module = LoadLibraryExA(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE))
    ProgramInstance = module;
  return order_testing::RunWithEnglish(argc, argv, "orderform_test");
}
