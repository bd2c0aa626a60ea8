#include "tessaron/windows/version_info.h"

#include <cwchar>

#include "tessaron/protocol/codec.h"

namespace tessaron::win {

namespace p = tessaron::proto;

bool HasModelName(std::uint16_t release) {
  return (release >= 0x4328 && release <= 0x6FFF) || (release >= 0x3328 && release <= 0x3FFF);
}

void QueryVersion(CHidLink& link, FrameIdentity& id) {
  const auto attrs = link.QueryAttributes();
  id.vendorId = attrs.vendorId;
  id.productId = attrs.productId;
  id.release = attrs.versionNumber;
  id.serial = id.serialSuffix = id.batchCode = id.batchHigh = id.batchLow = 0;
  if (id.release < fw::kFirstIdentity) return;
  p::Report reply{};
  if (!link.Exchange(p::encodeIdentityQuery(), reply)) return;
  if (const auto record = p::decodeIdentity(reply)) {
    id.serial = record->checksum;
    id.serialSuffix = record->svn;
    id.batchCode = record->fid;
    id.batchHigh = record->date;
    id.batchLow = record->num;
  }
  if (HasModelName(id.release)) {
    p::Report model{};
    if (link.Exchange(p::encodeModelQuery(), model)) {
      if (const auto name = p::decodeModelName(model)) id.model = *name;
    }
  }
}

namespace {
std::wstring Hex(std::uint32_t v, int digits) {
  wchar_t text[16];
  std::swprintf(text, 16, L"%0*X", digits, unsigned(v));
  return text;
}
}  // namespace

std::array<std::wstring, 5> VersionLines(const FrameIdentity& id, const std::wstring& model) {
  std::array<std::wstring, 5> lines;
  const auto r = id.release;
  lines[0] = L"固件版本: " + Hex((r >> 12) & 0xF, 1) + L"." + Hex((r >> 8) & 0xF, 1) + L"." + Hex((r >> 4) & 0xF, 1) +
             L"." + Hex(r & 0xF, 1);
  lines[1] = L"硬件版本: " + Hex(id.vendorId, 4) + L" - " + Hex(id.productId, 4);
  lines[2] = L"产品序列号: " + Hex(id.serial, 8) + L" - " + Hex(id.serialSuffix, 6);
  const wchar_t* prefix = id.batchCode == 1 ? L"KLVA" : id.batchCode == 2 ? L"KLVMNOA" : L"UNK";
  lines[3] = L"产品批号: " + std::wstring(prefix) + L" - " + Hex(id.batchHigh, 4) + Hex(id.batchLow, 5);
  lines[4] = HasModelName(r) ? L"产品型号: " + model : L"";
  return lines;
}

}  // namespace tessaron::win
