#pragma once
// The order form's test programs run in a work folder of their own, with
// quiet assertions and the English language library for their strings.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "testing.h"

namespace order_testing {

inline int RunWithEnglish(int argc, char** argv, const char* prefix)
{
  testing::InitGoogleTest(&argc, argv);
  testing_util::WorkFolder work(prefix);
  LogSwitch("/NOASSERT");
  const char* build = getenv("TARVIK_BUILD");
  std::string library = testing_util::HostPath(std::string(build ? build : "") + "/dist/setupenglish.dll");
  ResourceModule = LoadLibraryA(library.c_str());
  if (!ResourceModule) {
    fprintf(stderr, "cannot load %s\n", library.c_str());
    return 1;
  }
  return RUN_ALL_TESTS();
}

} // namespace order_testing
