// digest_nofree.cpp: a broken report module for tests: it has
// CreateReportObject but no FreeReportObject, so the event writer must
// refuse it before creating anything.
#include "common/report_object.h"

extern "C" __attribute__((visibility("default"))) bool CreateReportObject(uint32_t /*version*/,
                                                                          IReportObject** object) {
  if (object) *object = nullptr;
  return false;
}
