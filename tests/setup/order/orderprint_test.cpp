// The order printed through a real print queue and read back: one printed
// page per form feed, the columns as the text lays them out, and the print
// action's dialog, message and order-produced flag.

#include <windows.h>

#include <string>
#include <vector>

#include "fixtures/ui2/answer.h"
#include "order/ordercfg.h"
#include "order/orderoutput.h"
#include "order_testing.h"
#include "print/readback.h"
#include "testing.h"
#include "textprint.h"

namespace {

using printback::ClearQueueOutput;
using printback::ReadJob;
using printback::Rows;

// A direct-debit order with a comment: three printed pages.
void MakeOrder()
{
  order_testing::SampleOrder();
  OrderTable["UserPayMethod"] = "4";
  OrderTable["UserPayAccount"] = "1234567890";
  OrderTable["Amt0"] = "3";
  OrderTable["UserComment"] = "Please deliver before Friday.\r\n";
  order_testing::BuildSampleText();
}

// Rows without trailing blanks, as the text would show them.
std::vector<std::string> Trimmed(const std::string& page)
{
  std::vector<std::string> rows = Rows(page);
  for (std::string& row : rows) row.erase(row.find_last_not_of(' ') + 1);
  return rows;
}

bool Has(const std::vector<std::string>& rows, const std::string& row)
{
  for (const std::string& r : rows)
    if (r == row) return true;
  return false;
}

TEST(OrderPrint, PagesBreakAtTheFormFeeds)
{
  MakeOrder();
  ClearQueueOutput();
  ASSERT_EQ(PrintPlainText(nullptr, OrderText, 1), 1);
  std::vector<std::string> pages = ReadJob();
  ASSERT_EQ(pages.size(), 3u);
  std::vector<std::string> first = Trimmed(pages[0]), form = Trimmed(pages[1]), comment = Trimmed(pages[2]);
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first[0], "--- Distributor -----------------------------");
  EXPECT_TRUE(Has(first, "  3x  Sample Writer                   59.70"));
  EXPECT_TRUE(Has(first, "      Total                      EUR  64.70"));
  EXPECT_EQ(first.back(), "  1234567890 - 000 000 00 - xxxxxxxxxxx");
  EXPECT_TRUE(Has(form, "     E I N Z U G S E R M A E C H T I G U N G"));
  EXPECT_TRUE(Has(form, "von  64.70 EUR bei Faelligkeit (ab dem Tag, an"));
  EXPECT_EQ(form.back(), "(Ort, Unterschrift des Kontoinhabers)");
  EXPECT_TRUE(Has(comment, "--- Comment Sample Writer 4.2  --------------"));
  EXPECT_TRUE(Has(comment, "Please deliver before Friday."));
  EXPECT_EQ(comment.back(), "jane@example.org");
}

// The print action: the dialog is answered, the message names the operation
// and the flag is set; a cancelled dialog prints nothing and leaves the flag.
TEST(OrderPrint, ActionAsksAndReports)
{
  MakeOrder();
  HWND wizard = CreateWindowExA(0, "STATIC", "Order - Sample Writer", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                nullptr, nullptr);
  ASSERT_NE(wizard, nullptr);
  OrderProduced = 0;
  ClearQueueOutput();
  answer::State cancel;
  answer::Arm(cancel, answer::Press(IDCANCEL));
  PrintOrder(0, wizard, OrderText);
  EXPECT_TRUE(cancel.done);
  EXPECT_EQ(OrderProduced, 0);

  answer::State dialog, message;
  std::string text;
  message.ready = [](HWND box) { return GetDlgItem(box, IDOK) && !GetDlgItem(box, 1136); };
  answer::Arm(dialog, [&](HWND box) {
    answer::Press(IDOK)(box);
    answer::Arm(message, [&](HWND info) {
      char buffer[512] = "";
      GetDlgItemTextA(info, 0xFFFF, buffer, sizeof buffer);
      text = buffer;
      answer::Press(IDOK)(info);
    });
  });
  STRING result = PrintOrder(0, wizard, OrderText);
  EXPECT_EQ(testing_util::Bytes(result), testing_util::Bytes(OrderText));
  EXPECT_TRUE(message.done);
  EXPECT_EQ(message.caption, "Order - Sample Writer");
  EXPECT_EQ(text, "Your order has been printed.");
  EXPECT_EQ(OrderProduced, 1);
  EXPECT_EQ(ReadJob().size(), 3u);
  DestroyWindow(wizard);
}

} // namespace

int main(int argc, char** argv) { return order_testing::RunWithEnglish(argc, argv, "orderprint_test"); }
