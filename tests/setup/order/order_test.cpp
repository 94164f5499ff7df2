// The order form's data and text: pricing, order rules, expiry, order.cfg
// loading and saving, and the order text against files kept in the tests.

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "order/ordercfg.h"
#include "order/orderfile.h"
#include "order/orderoutput.h"
#include "order_testing.h"
#include "osys.h"
#include "testing.h"
#include "winmisc.h"

using testing_util::Bytes;
using testing_util::ReadBytes;
using testing_util::WriteBytes;

namespace {

bool writeGolden = false; // --write-golden: see main

// Both members are bare pointers, so whatever text they point to has to outlive the Entry; string
// literals do, a std::string's c_str() only as long as that string.
struct Entry {
  const char* key;
  const char* value;
};

// Clearing first matters because the tests share the global tables: a rule or price left from an
// earlier case would change the next result. Entries are set in order, so a later entry with the
// same key replaces an earlier one.
void Fill(HASH& table, const std::vector<Entry>& entries)
{
  table.Clear();
  for (const Entry& e : entries) table[e.key] = e.value;
}

// Quantities Amt0.. of the order table.
void Order(const std::vector<int>& amounts)
{
  // The position in the list is the product number: {1, 0, 2} sets Amt0 to 1, Amt1 to 0 and Amt2
  // to 2. Products beyond the list keep what the table already holds, which after
  // ApplyOrderDefaults is "0".
  for (size_t k = 0; k < amounts.size(); k++) OrderTable[("Amt" + std::to_string(k)).c_str()] = STRING(amounts[k]);
}

TEST(Pricing, Totals)
{
  // A price entry reads "price|shipping", and "*" marks a product that is not offered. In the
  // first case 1 x 10.00 + 1 x 5.00 gives 15.00, shipping is the larger of 10 and 5, and the total
  // is 25.00. The expected texts are padded on the left to six characters, and longer amounts
  // simply run wider.
  struct Case {
    const char* name;
    std::vector<Entry> prices;
    std::vector<int> amounts;
    const char *subtotal, *shipping, *total;
  } cases[] = {
      {"shipping is the highest charge, not the sum", {{"Price0", "10.00|10"}, {"Price1", "5.00|5"}}, {1, 1},
       " 15.00", " 10.00", " 25.00"},
      {"a fraction of shipping is dropped", {{"Price0", "1.00|7.50"}}, {1}, "  1.00", "  7.00", "  8.00"},
      {"a missing shipping field counts as 0", {{"Price0", "2.5"}}, {2}, "  5.00", "  0.00", "  5.00"},
      {"nothing ordered", {{"Price0", "10.00|10"}, {"Price1", "5.00|5"}}, {0, 0}, "  0.00", "  0.00", "  0.00"},
      {"a product not offered is not charged", {{"Price0", "*"}, {"Price1", "3.00|4"}}, {5, 1}, "  3.00", "  4.00",
       "  7.00"},
      {"shipping only from ordered products", {{"Price0", "1.00|20"}, {"Price1", "3.00|4"}}, {0, 1}, "  3.00",
       "  4.00", "  7.00"},
      {"3 x 19.90 is 59.70", {{"Price0", "19.90|0"}}, {3}, " 59.70", "  0.00", " 59.70"},
      // Binary floating point holds 1.005 as 1.00499999..., which prints 1.00;
      // 0.1 + 0.2 + ... sums drift the same way.
      {"decimal sums, not binary ones", {{"Price0", "1.005|0"}, {"Price1", "0.1"}, {"Price2", "0.2"}}, {1, 1, 1},
       "  1.31", "  0.00", "  1.31"},
      {"sub-cent prices multiply exactly", {{"Price0", "0.333"}}, {3}, "  1.00", "  0.00", "  1.00"},
      {"wider than six characters", {{"Price0", "1234.56|15"}}, {999}, "1233325.44", " 15.00", "1233340.44"},
  };
  // ComputeOrderTotals takes no arguments: it works from the two global tables and leaves its
  // results in SubtotalText, ShippingText and TotalText, so both tables must be filled anew before
  // each call.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fill(DistributorTable, c.prices);
    OrderTable.Clear();
    ApplyOrderDefaults(OrderTable);
    Order(c.amounts);
    ComputeOrderTotals();
    EXPECT_EQ(Bytes(SubtotalText), c.subtotal);
    EXPECT_EQ(Bytes(ShippingText), c.shipping);
    EXPECT_EQ(Bytes(TotalText), c.total);
  }
}

TEST(Pricing, AmountTexts)
{
  // Parsing takes the leading part that reads as a number and drops the rest: "1.2.3" counts as
  // 1.2 and "abc" as 0. Printing rounds to two places with a half going up, so 0.005 gives 0.01
  // while 0.004999 gives 0.00.
  struct Case {
    const char* text;
    const char* printed;
  } cases[] = {
      {"19.90", " 19.90"}, {" 7", "  7.00"}, {"0.005", "  0.01"}, {"0.004999", "  0.00"},
      {"-0.5", " -0.50"},  {"abc", "  0.00"}, {"12abc", " 12.00"}, {"1.2.3", "  1.20"},
  };
  for (const Case& c : cases) EXPECT_EQ(Bytes(FormatAmount(ParseAmount(c.text))), c.printed) << c.text;
}

// Rule messages are answered from a script and recorded.
std::vector<std::string> Asked;
// Replies still to be given, first one first; Answer removes each as it uses it, so a case has to
// set the list again.
std::vector<int> Answers;
// Stands in for AskYesNo while OrderQuestion points to it, so that no message box stops the run.
// With no replies left it returns 0, which is No, and the check goes on to the next rule.
int Answer(HWND, const char*, const char* text)
{
  Asked.push_back(text);
  if (Answers.empty()) return 0;
  int answer = Answers.front();
  Answers.erase(Answers.begin());
  return answer;
}

TEST(Rules, Messages)
{
  const char* const question = "\n\nDo you want to change your order?";
  // A result of 1 means the user chose to change the order, 0 that the check ran to its end. In
  // the case "U|X1" with replies 0 and 1, the first message is declined, the second accepted, and
  // the U rule of product B is never reached, so two messages are expected and not three.
  struct Case {
    const char* name;
    std::vector<Entry> rules;
    std::vector<int> amounts;
    std::vector<int> answers;
    std::vector<std::string> asked; // without the question appended to each
    int result;
  } cases[] = {
      {"rules of a product not ordered are not looked at", {{"Rule0", "U"}}, {0}, {}, {}, 0},
      {"I: needs a product that is missing", {{"Rule1", "I0"}}, {0, 1}, {},
       {"B can only be ordered together with A."}, 0},
      {"I: the product is there", {{"Rule1", "I0"}}, {1, 1}, {}, {}, 0},
      {"X: excludes an ordered product", {{"Rule0", "X2"}}, {1, 0, 2}, {},
       {"A cannot be ordered together with C."}, 0},
      {"X: the other product is not ordered", {{"Rule0", "X2"}}, {1, 0, 0}, {}, {}, 0},
      {"D: one of the list is ordered", {{"Rule0", "D1;3"}}, {1, 0, 0, 1}, {}, {}, 0},
      {"D: none ordered names the last listed", {{"Rule0", "D1;3"}}, {1}, {},
       {"A can only be ordered together with a product that it builds on, such as D."}, 0},
      {"D: several D letters", {{"Rule0", "DD2"}}, {1, 0, 1}, {}, {}, 0},
      {"D: an empty list never asks", {{"Rule0", "D"}}, {1}, {}, {}, 0},
      {"U always asks", {{"Rule2", "U"}}, {0, 0, 1}, {}, {"C is not available at the moment."}, 0},
      {"S asks once for two products", {{"Rule0", "S"}, {"Rule1", "S"}}, {1, 1}, {},
       {"A is an upgrade for owners of an earlier version. Please enter the licence number of your earlier version "
        "as your reference on the next page."},
       0},
      {"T: a date passed", {{"Rule0", "T2026-06-14"}}, {1}, {},
       {"The offer for A has expired; it can no longer be ordered at this price."}, 0},
      {"T: on the day itself", {{"Rule0", "T2026-06-15"}}, {1}, {}, {}, 0},
      {"T: an impossible month still compares as text", {{"Rule0", "T2026-13-01"}}, {1}, {}, {}, 0},
      {"T: an impossible month in the past", {{"Rule0", "T2026-00-99"}}, {1}, {},
       {"The offer for A has expired; it can no longer be ordered at this price."}, 0},
      {"T: a date of another shape is ignored", {{"Rule0", "T2026-6-14"}}, {1}, {}, {}, 0},
      {"rules in order; Yes ends the check", {{"Rule0", "U|X1"}, {"Rule1", "U"}}, {1, 1}, {0, 1},
       {"A is not available at the moment.", "A cannot be ordered together with B."}, 1},
      {"No to every message goes on", {{"Rule0", "U|X1"}, {"Rule1", "U"}}, {1, 1}, {0, 0, 0},
       {"A is not available at the moment.", "A cannot be ordered together with B.",
        "B is not available at the moment."},
       0},
      {"a rule counts even where the product is not offered", {{"Price0", "*"}, {"Rule0", "U"}}, {1}, {},
       {"A is not available at the moment."}, 0},
      {"* is no rule", {{"Rule0", "*|*"}}, {1}, {}, {}, 0},
  };
  // OrderQuestion is a global and has to be put back at the end of the test. The loop uses only
  // EXPECT checks, which do not leave the function, so a failing case still reaches that line; an
  // ASSERT in here could skip it.
  OrderQuestion = Answer;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Names for products 0 to 3, so that the number in a rule can be followed into its message: X2
    // on product 0 must name A and C.
    std::vector<Entry> table = {{"Prod0", "A"}, {"Prod1", "B"}, {"Prod2", "C"}, {"Prod3", "D"}};
    table.insert(table.end(), c.rules.begin(), c.rules.end());
    Fill(DistributorTable, table);
    OrderTable.Clear();
    ApplyOrderDefaults(OrderTable);
    Order(c.amounts);
    Asked.clear();
    Answers = c.answers;
    // The day is passed in rather than taken from the clock, which keeps the T cases stable:
    // 2026-06-14 has passed, 2026-06-15 has not.
    EXPECT_EQ(CheckOrderRules(nullptr, "2026-06-15"), c.result);
    std::vector<std::string> expected;
    // The question ends every message, so the cases list only the part that differs and it is
    // added here before comparing.
    for (const std::string& text : c.asked) expected.push_back(text + question);
    EXPECT_EQ(Asked, expected);
  }
  OrderQuestion = AskYesNo;
}

TEST(Rules, UnknownKindIsReportedAndSkipped)
{
  OrderQuestion = Answer;
  // The bars split this into three rules: "Q1", an empty one and "U". Neither of the first two may
  // end the check, or the message for U would be missing.
  Fill(DistributorTable, {{"Prod0", "A"}, {"Rule0", "Q1||U"}});
  OrderTable.Clear();
  Order({1});
  Asked.clear();
  // Taken and dropped, so that the log read after the check holds only what the check itself
  // reported.
  testing_util::TakeAssertLog();
  EXPECT_EQ(CheckOrderRules(nullptr, "2026-06-15"), 0);
  std::string log = testing_util::TakeAssertLog();
  EXPECT_TRUE(testing_util::Reported(log, "FALSE", "Q1"));
  EXPECT_TRUE(testing_util::Reported(log, "FALSE", ""));
  EXPECT_EQ(Asked.size(), 1u); // the U rule after them is still checked
  OrderQuestion = AskYesNo;
}

TEST(Expiry, ComparedAsDateText)
{
  // With year, month and day at fixed widths, the order of the texts is the order of the dates.
  // The list expires only after its date: 2026-06-15 is still valid on that day, 2026-06-14 is
  // not. A missing or empty date never expires.
  struct Case {
    const char* expire; // null: no Expire key
    int expired;
  } cases[] = {{"2026-06-15", 0}, {"2026-06-14", 1}, {"2026-06-16", 0}, {nullptr, 0}, {"", 0}, {"2025-12-31", 1}};
  for (const Case& c : cases) {
    HASH table;
    if (c.expire) table["Expire"] = c.expire;
    EXPECT_EQ(IsPriceListExpired(table, "2026-06-15"), c.expired) << (c.expire ? c.expire : "none");
  }
}

TEST(Defaults, OnlyMissingKeys)
{
  HASH table;
  table["UserPayMethod"] = "2";
  // An empty value still counts as present: the key decides, not its content, so a name the user
  // left blank is not filled in.
  table["UserName"] = "";
  // AppHelp is treated differently from the other keys: a value without the "|number" part is
  // replaced by "*|0" although the key exists, while "order.hlp|12" below is kept.
  table["AppHelp"] = "order.hlp";
  ApplyOrderDefaults(table);
  EXPECT_EQ(Bytes(table["UserPayMethod"]), "2");
  EXPECT_EQ(Bytes(table["UserName"]), "");
  EXPECT_EQ(Bytes(table["AppHelp"]), "*|0");
  EXPECT_EQ(Bytes(table["UserPayCreditcard"]), "0000-0000-0000-0000");
  EXPECT_EQ(Bytes(table["UserPayExp"]), "00/00");
  EXPECT_EQ(Bytes(table["UserPayBank"]), "000 000 00 - xxxxxxxxxxx");
  EXPECT_EQ(Bytes(table["Amt5"]), "0");
  EXPECT_FALSE(table.Exists("IdIcon"));
  HASH help;
  help["AppHelp"] = "order.hlp|12";
  ApplyOrderDefaults(help);
  EXPECT_EQ(Bytes(help["AppHelp"]), "order.hlp|12");
}


// order.cfg as a maker writes it: comments, language variants, an unknown
// key, card data that must never be written back.
class OrderFile : public ::testing::Test {
protected:
  // The order of these members matters: current is built from dir.path, so dir has to come first.
  // Destruction runs the other way round, current before dir.
  testing_util::TempDir dir{"orderfile"};
  testing_util::CurrentFolder current{dir.path};
  std::string original = ReadBytes(testing_util::SourcePath("tests/fixtures/order/roundtrip.cfg"));

  void SetUp() override
  {
    // An empty text would mean that the fixture was not read, and comparisons with it would prove
    // nothing. A fatal failure in SetUp also keeps the test body from running.
    ASSERT_FALSE(original.empty());
    WriteBytes("order.cfg", original);
  }
  // The pages' edits.
  static void Edit()
  {
    OrderTable["UserName"] = "Jane Doe";
    OrderTable["UserCity"] = "New Town";
    OrderTable["UserEmail"] = "jane@example.org";
    // Line breaks and an equals sign inside a value would break a plain key=value line, so this
    // entry checks that saving and loading bring such text back unchanged.
    OrderTable["UserComment"] = "first line\r\nsecond = line\r\n";
    OrderTable["UserPayMethod"] = "1";
    // The number and expiry date are set so that the save has real card data to leave out.
    OrderTable["UserPayCreditcard"] = "5500-0000-0000-0004";
    OrderTable["UserPayExp"] = "11/29";
    OrderTable["DefaultDistributor"] = "dist-b.cfg";
    OrderTable["Amt0"] = "0";
    OrderTable["Amt1"] = "2";
  }
};

TEST_F(OrderFile, LoadsWithTheLanguageVariants)
{
  ASSERT_EQ(LoadOrderTable("order.cfg"), 1);
  // The English variant takes the place of the plain value under the plain key. Variants of other
  // languages are not left in the table under their suffixed names, as the .GER checks show.
  EXPECT_EQ(Bytes(OrderTable["AppName"]), "Sample Writer (English)");
  EXPECT_EQ(Bytes(OrderTable["UserPayExp"]), "02/28");
  EXPECT_EQ(Bytes(OrderTable["MakerNote"]), "kept as it is: \\ and \t");
  EXPECT_FALSE(OrderTable.Exists("AppName.GER"));
  EXPECT_FALSE(OrderTable.Exists("UserCity.GER"));
  // Comment lines of the file must not turn up as keys.
  for (int i = 0; i < OrderTable.Count(); i++) EXPECT_NE(Bytes(OrderTable.KeyAt(i))[0], ';');
  EXPECT_EQ(Bytes(OrderTable["Amt3"]), "0"); // defaults
}

TEST_F(OrderFile, SavesEverythingButTheCardData)
{
  ASSERT_EQ(LoadOrderTable("order.cfg"), 1);
  Edit();
  STRING error;
  ASSERT_EQ(SaveOrderTable("order.cfg", &error), 1) << Bytes(error);
  // Comparing whole files byte for byte also catches changed line order, line ends or lost lines,
  // which looking up single keys would miss.
  EXPECT_EQ(ReadBytes("order.cfg"), ReadBytes(testing_util::SourcePath("tests/fixtures/order/roundtrip.saved.cfg")));
  EXPECT_FALSE(testing_util::Exists("order.cfg.tmp"));
  // The next run finds the customer's entries and the defaults for the card.
  ASSERT_EQ(LoadOrderTable("order.cfg"), 1);
  EXPECT_EQ(Bytes(OrderTable["UserComment"]), "first line\r\nsecond = line\r\n");
  EXPECT_EQ(Bytes(OrderTable["Amt1"]), "2");
  EXPECT_EQ(Bytes(OrderTable["UserPayCreditcard"]), "0000-0000-0000-0000");
  // The file first held 02/28, as the loading test shows, and Edit set 11/29. Getting 00/00 back
  // proves that the save wrote neither and also removed the old entry.
  EXPECT_EQ(Bytes(OrderTable["UserPayExp"]), "00/00");
}

TEST_F(OrderFile, InterruptedSaveLeavesTheOldFile)
{
  ASSERT_EQ(LoadOrderTable("order.cfg"), 1);
  Edit();
  DWORD code = 0;
  // This is the first half of a save on its own: the new text goes to a temporary file whose name
  // is returned, and order.cfg is not touched yet. A null name means failure, with the reason in
  // code.
  STRING temp = WriteOrderTemp("order.cfg", &code);
  ASSERT_TRUE(temp.NotNull()) << code;
  // Stopped before the rename: the old file is whole, the new text lies beside it.
  EXPECT_EQ(ReadBytes("order.cfg"), original);
  EXPECT_NE(ReadBytes(Bytes(temp)).find("UserName=Jane Doe"), std::string::npos);
  STRING error;
  // The temporary file of the interrupted run still exists here, so this also shows that a
  // leftover does not block the next save and is gone after it.
  ASSERT_EQ(SaveOrderTable("order.cfg", &error), 1);
  EXPECT_NE(ReadBytes("order.cfg").find("UserName=Jane Doe"), std::string::npos);
  EXPECT_FALSE(testing_util::Exists(Bytes(temp)));
}

TEST_F(OrderFile, ReadOnlyOrLockedFileIsRefusedWithAReason)
{
  ASSERT_EQ(LoadOrderTable("order.cfg"), 1);
  Edit();
  STRING error;
  SetFileAttributesA("order.cfg", FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(SaveOrderTable("order.cfg", &error), 0);
  EXPECT_NE(Bytes(error).find("could not be saved in order.cfg"), std::string::npos) << Bytes(error);
  // The attribute has to go before the second half, or the save would be refused for being
  // read-only and the lock would not be tested at all.
  SetFileAttributesA("order.cfg", FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(ReadBytes("order.cfg"), original);

  // Sharing only reading means that, while this handle is open, others can neither open the file
  // for writing nor delete or replace it.
  HANDLE lock = CreateFileA("order.cfg", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(lock, INVALID_HANDLE_VALUE);
  // Emptied so that the next message check cannot pass on the text left by the first refusal.
  error = "";
  EXPECT_EQ(SaveOrderTable("order.cfg", &error), 0);
  EXPECT_NE(Bytes(error).find("could not be saved in order.cfg"), std::string::npos) << Bytes(error);
  CloseHandle(lock);
  EXPECT_EQ(ReadBytes("order.cfg"), original);
  EXPECT_FALSE(testing_util::Exists("order.cfg.tmp"));
}

TEST_F(OrderFile, MissingFileGivesDefaultsAndIsCreated)
{
  DeleteFileA("order.cfg");
  // The result 0 says that there was no file, but the table is still filled with defaults and can
  // be used and saved.
  EXPECT_EQ(LoadOrderTable("order.cfg"), 0);
  EXPECT_EQ(Bytes(OrderTable["UserPayMethod"]), "0");
  OrderTable["UserName"] = "Jane Doe";
  STRING error;
  ASSERT_EQ(SaveOrderTable("order.cfg", &error), 1);
  std::string saved = ReadBytes("order.cfg");
  EXPECT_EQ(saved.find("UserName=Jane Doe\r\n"), saved.find("UserName="));
  // The defaults put a card number into the table as well, and even that placeholder must stay out
  // of the file.
  EXPECT_EQ(saved.find("UserPayCreditcard"), std::string::npos);
}

TEST(PriceList, LoadsWithDefaultsAndVariants)
{
  testing_util::TempDir dir("pricelist");
  testing_util::CurrentFolder current(dir.path);
  WriteBytes("dist.cfg", "; prices of 2026\r\nProd0=Writer\r\nProd0.ENG=Writer (en)\r\nProd0.FRE=Ecrivain\r\n"
                         "Price0=19.90|5\r\nRule1=X0\r\n");
  ASSERT_EQ(LoadDistributorTable("dist.cfg"), 1);
  EXPECT_EQ(Bytes(DistributorTable["Prod0"]), "Writer (en)");
  EXPECT_FALSE(DistributorTable.Exists("Prod0.FRE"));
  EXPECT_EQ(Bytes(DistributorTable["Rule0"]), "*");
  EXPECT_EQ(Bytes(DistributorTable["Rule1"]), "X0");
  EXPECT_EQ(Bytes(DistributorTable["ArtNo5"]), "*");
  EXPECT_FALSE(DistributorTable.Exists("Prod1")); // set when the product page is shown
  // A failed load must also empty the table; otherwise the prices of the list loaded before would
  // pass for those of the missing one.
  EXPECT_EQ(LoadDistributorTable("absent.cfg"), 0);
  EXPECT_FALSE(DistributorTable.Exists("Prod0"));
}


// The order text of a table of orders, byte for byte against the files in
// tests/fixtures/order.
TEST(OrderText, Golden)
{
  // Prod1 is longer than the 29 characters an order line keeps of a name, ArtNo1 is "*" for a
  // product without an article number, and Price3 is a product not offered. The address mixes both
  // kinds of line end.
  const std::vector<Entry> seller = {
      {"Distributor", "Alpha Software Ltd\nMain Street 1\r\n12345 Sample City"},
      {"Currency", "EUR"},
      {"DistributorBank", "Sample Bank, IBAN DE00 1234 5678 9012 3456 78"},
      {"Prod0", "Sample Writer"},
      {"Price0", "19.90|5"},
      {"ArtNo0", "SW-100"},
      {"Prod1", "Sample Writer Upgrade from Version 3"}, // 36 characters
      {"Price1", "9.95|7.50"},
      {"ArtNo1", "*"},
      {"Prod2", "Printed Manual"},
      {"Price2", "5|3"},
      {"ArtNo2", "M-1"},
      {"Price3", "*"},
  };
  const std::vector<Entry> customer = {
      {"AppName", "Sample Writer"}, {"AppVersion", "4.2"},         {"UserName", "Jane Doe"},
      {"UserAddress1", "1 High Street"}, {"UserAddress2", "Flat 2"}, {"UserCity", "SW1A 1AA London"},
      {"UserCountry", "United Kingdom"}, {"UserPhone", "+44 20 7946 0000"}, {"UserFax", ""},
      {"UserEmail", "jane@example.org"},
  };
  // The name is also the name of the expected file, so renaming a case means renaming its .txt
  // file. In card-visa, 3 x 19.90 + 1 x 5.00 gives 64.70, shipping is the larger of 5 and 3, and
  // the total is 69.70.
  struct Case {
    const char* name;
    std::vector<Entry> order;
  } cases[] = {
      {"card-visa",
       {{"UserPayMethod", "0"}, {"UserPayCreditcard", "4111-1111-1111-1111"}, {"UserPayExp", "12/29"},
        {"Amt0", "3"}, {"Amt2", "1"}, {"UserLicense", "LIC-1234"},
        {"UserComment", "Please send the invoice to my office address\r\nthank you.\r\n"}}},
      {"card-mastercard-no-article-numbers",
       {{"UserPayMethod", "1"}, {"UserPayCreditcard", "5500-0000-0000-0004"}, {"UserPayExp", "01/30"},
        {"Amt1", "2"}, {"UserLicense", ""}}},
      {"bank-transfer", {{"UserPayMethod", "2"}, {"Amt0", "1"}, {"Amt1", "1"}}},
      {"cheque-no-product", {{"UserPayMethod", "3"}}},
      {"direct-debit",
       {{"UserPayMethod", "4"}, {"UserPayAccount", "1234567890"}, {"UserPayBank", "100 200 30 - Sample Bank"},
        {"Amt0", "1"}, {"UserLicense", "REF-7"}}},
      {"cash-one-character-comment", {{"UserPayMethod", "5"}, {"Amt2", "2"}, {"UserComment", "x"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fill(DistributorTable, seller);
    std::vector<Entry> order = customer;
    order.insert(order.end(), c.order.begin(), c.order.end());
    Fill(OrderTable, order);
    // Defaults come after the entries because Fill clears the table, and they supply the amounts
    // and payment fields that a case leaves out.
    ApplyOrderDefaults(OrderTable);
    ComputeOrderTotals();
    // Both forms of the date are fixed, so the text does not depend on the day of the run.
    BuildOrderText("2026-06-15", "15/06/2026");
    std::string path = testing_util::SourcePath(std::string("tests/fixtures/order/") + c.name + ".txt");
    if (writeGolden) {
      // The failure added after this does not leave the loop, so one run writes the files of all
      // cases.
      WriteBytes(path, Bytes(OrderText));
      ADD_FAILURE() << "wrote " << path << ": review it, then run without --write-golden";
    } else {
      EXPECT_EQ(Bytes(OrderText), ReadBytes(path));
    }
  }
}

TEST(OrderText, CommentBlockOnlyWithAComment)
{
  Fill(DistributorTable, {{"Currency", "EUR"}});
  Fill(OrderTable, {{"AppName", "P"}, {"AppVersion", "1"}, {"UserComment", "ab\r\n"}, {"UserName", "N"}});
  ApplyOrderDefaults(OrderTable);
  ComputeOrderTotals();
  BuildOrderText("2026-06-15", "15/06/2026");
  EXPECT_EQ(Bytes(CommentBlock), "\r\n--- Comment P 1  ------------------------\r\n \r\nab\r\n\r\n\r\nN\r\n\r\n");
  // A single character does not count as a comment. Building again over the earlier result also
  // shows that the old block is cleared, not left standing, and that the text then has no form
  // feed.
  OrderTable["UserComment"] = "a";
  BuildOrderText("2026-06-15", "15/06/2026");
  EXPECT_EQ(Bytes(CommentBlock), "");
  EXPECT_EQ(Bytes(OrderText).find('\f'), std::string::npos);
}

TEST(OrderText, LongLinesAreBuiltWhole)
{
  // Labels far beyond any line buffer: each line carries them whole.
  std::string name(200, 'n');
  // The temporary strings live until the end of this whole statement, so their pointers are valid
  // while Fill runs. Moving the list into a variable of its own would leave them dangling.
  Fill(DistributorTable, {{"Currency", std::string(150, 'C').c_str()}, {"Prod0", name.c_str()}, {"Price0", "1"}});
  Fill(OrderTable, {{"Amt0", "1"}, {"UserLicense", std::string(300, 'r').c_str()}});
  ApplyOrderDefaults(OrderTable);
  ComputeOrderTotals();
  BuildOrderText("2026-06-15", "15/06/2026");
  std::string text = Bytes(OrderText);
  // The product name is cut to its first 29 characters, whereas the 150 characters of the currency
  // and the 300 of the reference below come through in full.
  EXPECT_NE(text.find("  1x  " + name.substr(0, 29) + "    1.00\r\n"), std::string::npos);
  EXPECT_NE(text.find(std::string(150, 'C') + "   1.00\r\n"), std::string::npos);
  EXPECT_NE(text.find("=> Ref: " + std::string(300, 'r') + "\r\n"), std::string::npos);
}

TEST(OrderText, SavedFileHoldsExactlyTheText)
{
  testing_util::TempDir dir("ordersave");
  // The length is given because the text holds a zero byte: without it the string would end after
  // 15 bytes, and the final "z" would not be tested.
  STRING text = testing_util::Make(std::string("line\r\n\fpage 2\r\n\0z", 17));
  ASSERT_EQ(WriteOrderFile((dir / "order.txt").c_str(), text), 1);
  EXPECT_EQ(ReadBytes(dir / "order.txt"), Bytes(text));
  // The old file is far longer than the 17 new bytes, so anything not truncated would show up
  // behind them.
  WriteBytes(dir / "old.txt", std::string(5000, 'o'));
  ASSERT_EQ(WriteOrderFile((dir / "old.txt").c_str(), text), 1);
  EXPECT_EQ(ReadBytes(dir / "old.txt"), Bytes(text));
  // A missing folder is not created; the write reports 0.
  EXPECT_EQ(WriteOrderFile((dir / "missing\\folder\\order.txt").c_str(), text), 0);
}


TEST(Comment, WrappedAt50Characters)
{
  const std::string a50(50, 'a'), b50(50, 'b'), c20(20, 'c');
  struct Case {
    const char* name;
    // Lines are cut at 50 characters wherever that falls: 49 x's and a blank fill the first line,
    // and "word" starts the next. Each stored line ends in CR LF, and wrapping a stored text again
    // must not change it, or a comment would shift with every pass.
    std::string typed, stored;
  } cases[] = {
      {"120 characters become 50, 50 and 20", a50 + b50 + c20, a50 + "\r\n" + b50 + "\r\n" + c20 + "\r\n"},
      {"exactly 50 stay one line", a50, a50 + "\r\n"},
      {"empty lines and CRs go", "\r\n\r\nfirst\r\n\r\n\nsecond\r", "first\r\nsecond\r\n"},
      {"words are not respected", std::string(49, 'x') + " word", std::string(49, 'x') + " \r\nword\r\n"},
      {"nothing typed", "", ""},
      {"a wrapped comment stays as it is", a50 + "\r\n" + c20 + "\r\n", a50 + "\r\n" + c20 + "\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Bytes(WrapComment(testing_util::Make(c.typed))), c.stored) << c.name;
}

} // namespace

// With --write-golden the program writes the files of OrderText.Golden anew
// from the code and runs nothing else; such a run never passes, so that the
// new files are reviewed (git diff) before a run compares with them:
//   TARVIK_SOURCE=$PWD TARVIK_BUILD=$PWD/build scripts/wine-run build build/tests/order_test.exe --write-golden
int main(int argc, char** argv)
{
  // The arguments are only looked at, not removed, so RunWithEnglish still receives the full list.
  for (int i = 1; i < argc; i++)
    if (strcmp(argv[i], "--write-golden") == 0) {
      writeGolden = true;
      ::testing::GTEST_FLAG(filter) = "OrderText.Golden";
    }
  return order_testing::RunWithEnglish(argc, argv, "order_test");
}
