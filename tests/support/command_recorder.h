// A dialog's side of the link as a test sees it: every command it sends
// through Write03, copied at once (the buffer lives on the sender's stack),
// and a frame report handed to its DoRecv03 as the link hands it over.
#pragma once

#include <QObject>

#include <cstddef>
#include <vector>

#include "tessaron/protocol/codec.h"
#include "tessaron/protocol/report.h"
#include "vlmutil.h"

namespace tessaron::test {

class CommandRecorder {
 public:
  CommandRecorder() = default;
  template <class Dialog>
  explicit CommandRecorder(Dialog* dlg) {
    attach(dlg);
  }
  template <class Dialog>
  void attach(Dialog* dlg) {
    QObject::connect(dlg, &Dialog::Write03, dlg, [this](UCHAR* buf) { reports.push_back(proto::fromBytes(buf)); });
  }
  std::size_t size() const { return reports.size(); }
  void clear() { reports.clear(); }

  std::vector<proto::Report> reports;
};

// Delivers a frame report (report ID set) to a dialog's DoRecv03.
template <class Dialog>
void deliver(Dialog& dlg, proto::Report r) {
  r[0] = proto::kReportId;
  UCHAR buf[64];
  proto::toBytes(r, buf);
  dlg.DoRecv03(buf);
}

}  // namespace tessaron::test
