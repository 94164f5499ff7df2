#include "order.h"

#include "ovalo.h"

// Placeholder until the order form lands.
int OrderMain()
{
  LogPrintf("OrderMain: the order form is not built yet\n");
  return 0;
}
