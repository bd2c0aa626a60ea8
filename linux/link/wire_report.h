// The 64 bytes of one report as the Write03/Recv03 signals carry them. A
// send is one line: `emit Write03(WireReport(encodeX()).data());` — the
// temporary lives until the end of that statement, and every listener
// copies what it keeps before the call returns.
#pragma once

#include "tessaron/protocol/report.h"
#include "vlmutil.h"

class WireReport {
 public:
  explicit WireReport(const tessaron::proto::Report& report) { tessaron::proto::toBytes(report, bytes_); }
  // Byte 0 is the report-id slot, left as the encoder made it.
  UCHAR* data() { return bytes_; }

 private:
  UCHAR bytes_[64];
};
static_assert(sizeof(WireReport) == 64, "a wire report is the 64-byte buffer itself");
