#pragma once
// The order form's test programs run in a work folder of their own, with
// quiet assertions and the English language library for their strings.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "order/ordercfg.h"
#include "order/orderoutput.h"
#include "testing.h"

namespace order_testing {

// A small order of one product; callers add what their case needs and then
// call BuildSampleText.
inline void SampleOrder()
{
  DistributorTable.Clear();
  DistributorTable["Distributor"] = "Alpha Software Ltd\nMain Street 1";
  DistributorTable["Currency"] = "EUR";
  DistributorTable["Prod0"] = "Sample Writer";
  DistributorTable["Price0"] = "19.90|5";
  OrderTable.Clear();
  OrderTable["AppName"] = "Sample Writer";
  OrderTable["AppVersion"] = "4.2";
  OrderTable["UserName"] = "Jane Doe";
  OrderTable["UserEmail"] = "jane@example.org";
}

inline void BuildSampleText()
{
  ApplyOrderDefaults(OrderTable);
  ComputeOrderTotals();
  BuildOrderText("2026-06-15", "15/06/2026");
}

inline int RunWithEnglish(int argc, char** argv, const char* prefix)
{
  testing::InitGoogleTest(&argc, argv);
  testing_util::WorkFolder work(prefix);
  LogSwitch("/NOASSERT");
  if (!testing_util::UseEnglishLibrary()) {
    fprintf(stderr, "cannot load %s\n", testing_util::BuildPath("dist/setupenglish.dll").c_str());
    return 1;
  }
  return RUN_ALL_TESTS();
}

} // namespace order_testing
