// The frame gadget's log of every report, as the rig's guest programs read it:
// "rx|tx <CLOCK_MONOTONIC ns> <128 hex digits>", rx for what reached the frame.
#pragma once

#include <QFileInfo>
#include <QString>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tessaron/protocol/report.h"

// ---- what the frame gadget saw ---------------------------------------------------

struct Wire {
  bool toFrame = false;  // rx: an output report that reached the gadget
  long long ns = 0;
  tessaron::proto::Report bytes{};
};

class FrameLog {
 public:
  explicit FrameLog(std::string path) : path_(std::move(path)) { mark(); }
  // Later reads only see what came after this point.
  void mark() { offset_ = QFileInfo(QString::fromStdString(path_)).size(); }
  std::vector<Wire> since() const {
    std::vector<Wire> out;
    std::ifstream in(path_);
    in.seekg(offset_);
    std::string kind, digits;
    long long ns = 0;
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      if (!(fields >> kind >> ns >> digits) || (kind != "rx" && kind != "tx") || digits.size() != 128) continue;
      Wire w;
      w.toFrame = kind == "rx";
      w.ns = ns;
      for (std::size_t i = 0; i < tessaron::proto::kReportSize; ++i) w.bytes[i] = std::uint8_t(std::stoul(digits.substr(2 * i, 2), nullptr, 16));
      out.push_back(w);
    }
    return out;
  }
  std::vector<Wire> received() const {
    std::vector<Wire> all = since(), rx;
    for (const Wire& w : all)
      if (w.toFrame) rx.push_back(w);
    return rx;
  }

 private:
  std::string path_;
  std::streamoff offset_ = 0;
};
