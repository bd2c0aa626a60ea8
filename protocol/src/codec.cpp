/*
 * Builds and parses the 64-byte command reports for each command group. Encoders start from a
 * cleared report, made by makeReport or by the local helper newer, which also sets the length
 * byte. They then place fields at fixed byte offsets with the little-endian helpers, so any byte
 * they do not write is zero. Decoders first check the group and, for newer groups, the
 * sub-command, and return an empty optional for any other report; then they read the same offsets
 * the matching encoder writes. No state is shared, so the functions can be called in any order.
 */
#include "tessaron/protocol/codec.h"

#include <algorithm>
#include <cstdlib>

namespace tessaron::proto {
namespace {

// Only meaningful for newer-layout groups; in older groups byte 2 is the first parameter, not a
// sub-command.
bool isNewer(const Report& r, std::uint8_t group, std::uint8_t sub) {
  return r[at::kGroup] == group && r[at::kSub] == sub;
}

// A newer-layout report with its payload length set.
Report newer(std::uint8_t group, std::uint8_t sub, std::uint8_t length) {
  Report r = makeReport(group, sub);
  r[at::kLength] = length;
  return r;
}

// Keeps the low 8 bits, so 300 (0x12C) becomes 0x2C.
std::uint8_t lowByte(int v) { return std::uint8_t(v & 0xFF); }

constexpr std::size_t kIdSvn = 5, kIdChecksum = 8, kIdNum = 12, kIdMixed = 14, kIdDate = 15, kIdDateHigh = 16,
                      kIdFid = 17;
// The two signed deviation bytes that a calibration end notice carries.
constexpr std::size_t kCalDev1 = 4, kCalDev2 = 5;
// Six 16-bit geometry values occupy bytes 3..14.
constexpr std::size_t kCalGeometry = 3;
constexpr std::size_t kWinCalX = 4, kWinCalY = 8;

}  // namespace

// ---- Identity -------------------------------------------------------------------

Report encodeIdentityQuery() { return makeReport(grp::kIdentity, identity::kQuery); }

// Example: bytes 12..16 = 78 56 5A 34 12 give num 0xA5678 (the low nibble A of byte 14 on top) and
// date 0x5 | 0x340 | 0x2000 = 0x2345.
std::optional<IdentityRecord> decodeIdentity(const Report& r) {
  if (!isNewer(r, grp::kIdentity, identity::kRecord)) return std::nullopt;
  IdentityRecord id;
  id.svn = getLe24(r, kIdSvn);
  id.checksum = getLe32(r, kIdChecksum);
  id.fid = r[kIdFid];
  id.date = std::uint32_t(r[kIdMixed] >> 4) | (std::uint32_t(r[kIdDate]) << 4) |
            (std::uint32_t(r[kIdDateHigh] & 0x0F) << 12);
  id.num = std::uint32_t(r[kIdNum]) | (std::uint32_t(r[kIdNum + 1]) << 8) |
           (std::uint32_t(r[kIdMixed] & 0x0F) << 16);
  return id;
}

Report encodeIdentityReply(const IdentityRecord& id) {
  // Length 13 covers payload bytes 5..17.
  Report r = newer(grp::kIdentity, identity::kRecord, 13);
  // Only 24 bits of svn, 20 of num and 16 of date survive encoding; a decode returns the masked
  // values.
  r[kIdSvn] = std::uint8_t(id.svn);
  r[kIdSvn + 1] = std::uint8_t(id.svn >> 8);
  r[kIdSvn + 2] = std::uint8_t(id.svn >> 16);
  putLe32(r, kIdChecksum, id.checksum);
  r[kIdNum] = std::uint8_t(id.num);
  r[kIdNum + 1] = std::uint8_t(id.num >> 8);
  r[kIdMixed] = std::uint8_t(((id.num >> 16) & 0x0F) | ((id.date & 0x0F) << 4));
  r[kIdDate] = std::uint8_t(id.date >> 4);
  r[kIdDateHigh] = std::uint8_t((id.date >> 12) & 0x0F);
  r[kIdFid] = std::uint8_t(id.fid);
  return r;
}

Report encodeModelQuery() { return makeReport(grp::kIdentity, identity::kModelQuery); }

std::optional<std::string> decodeModelName(const Report& r) {
  if (!isNewer(r, grp::kIdentity, identity::kModel)) return std::nullopt;
  // The length byte is capped at kMaxModelName, so a corrupt length cannot read past the name
  // field.
  const std::size_t n = std::min<std::size_t>(r[at::kLength], kMaxModelName);
  // The name is a C string: a length byte beyond it must not pull the zero
  // padding into the text.
  const auto* first = r.data() + at::kPayload;
  // A zero first byte yields an empty string; with no zero inside n bytes all n bytes are taken.
  const auto* last = std::find(first, first + n, std::uint8_t(0));
  return std::string(first, last);
}

Report encodeModelReply(std::string_view name) {
  // Longer names are cut; the length byte records the bytes actually copied, and the zero bytes
  // after them come from the cleared report.
  const std::size_t n = std::min(name.size(), kMaxModelName);
  Report r = newer(grp::kIdentity, identity::kModel, std::uint8_t(n));
  std::copy_n(name.begin(), n, r.begin() + at::kPayload);
  return r;
}

// ---- Reset ------------------------------------------------------------------------

Report encodeBeforeReset() { return makeReport(grp::kSettings, settings::kBeforeReset); }
// Written with the two-byte maker, so the 00 lands in byte 2 like the other older-layout
// parameters.
Report encodeReset() { return makeReport(grp::kReset, kResetSub); }

// ---- Calibration -------------------------------------------------------------------

Report encodeCalStep(std::uint8_t step) { return makeReport(grp::kCalibration, step); }
// Both go out as group 01 with the step in byte 2, which is the parameter position of the older
// layout.
Report encodeCalReset() { return encodeCalStep(cal::kReset); }
// kSave and kEnd are the same byte, 0xFF.
Report encodeCalSave() { return encodeCalStep(cal::kSave); }

Report encodeCalCheckAnswer(const CalGeometry& g) {
  Report r = encodeCalStep(cal::kCheck);
  const int values[6] = {g.startX, g.startY, g.width, g.height, g.desktopWidth, g.desktopHeight};
  // Values go to bytes 3, 5, 7, 9, 11 and 13; a negative start such as -10 is stored as 0xFFF6,
  // bytes F6 FF.
  for (int i = 0; i < 6; ++i) putLe16(r, kCalGeometry + 2 * std::size_t(i), fromSigned16(values[i]));
  return r;
}

std::optional<CalGeometry> decodeCalCheckAnswer(const Report& r) {
  // Matches step 5 in either direction; negative values come back through toSigned16.
  if (r[at::kGroup] != grp::kCalibration || r[at::kParams] != cal::kCheck) return std::nullopt;
  auto v = [&](int i) { return toSigned16(getLe16(r, kCalGeometry + 2 * std::size_t(i))); };
  return CalGeometry{v(0), v(1), v(2), v(3), v(4), v(5)};
}

// Targets in sixteenths of each axis, inset 2/16 from the edges, in the order (2,2), (14,2),
// (14,14), (2,14).
std::optional<Sixteenths> calTargetSixteenths(int n) {
  switch (n) {
    case 1: return Sixteenths{2, 2};
    case 2: return Sixteenths{14, 2};
    case 3: return Sixteenths{14, 14};
    case 4: return Sixteenths{2, 14};
    default: return std::nullopt;
  }
}

// For n outside 1..4 only the step byte is set and bytes 4 and 8 stay zero; n is cut to its low
// byte.
Report encodeCalPointAnswerWindows(int n) {
  Report r = encodeCalStep(std::uint8_t(n));
  if (auto pos = calTargetSixteenths(n)) {
    r[kWinCalX] = pos->x;
    r[kWinCalY] = pos->y;
  }
  return r;
}

// Returns byte 2 of any group-01 report, including begin (0x00) and end (0xFF) notices.
std::optional<std::uint8_t> calStepOf(const Report& r) {
  if (r[at::kGroup] != grp::kCalibration) return std::nullopt;
  return r[at::kParams];
}

int calDeviation(const Report& r) {
  // Mean of the two absolute signed deviations, rounded down: bytes FD and 04 give (3 + 4) / 2 =
  // 3.
  return (std::abs(toSigned8(r[kCalDev1])) + std::abs(toSigned8(r[kCalDev2]))) / 2;
}

Report encodeCalNotice(std::uint8_t step) { return encodeCalStep(step); }

// Writes the bytes calDeviation reads back.
Report encodeCalEndNotice(std::uint8_t b4, std::uint8_t b5) {
  Report r = encodeCalStep(cal::kEnd);
  r[kCalDev1] = b4;
  r[kCalDev2] = b5;
  return r;
}

// ---- Touch settings ----------------------------------------------------------------

Report encodeTouchSettings(const TouchSettings& s) {
  Report r = newer(grp::kSettings, settings::kTouchSettings, kTouchSettingsLength);
  // Each field keeps its low byte; only rbDuration takes two bytes (7..8, little-endian).
  r[5] = lowByte(s.allEn);
  r[6] = lowByte(s.rbEn);
  r[7] = lowByte(s.rbDuration);
  r[8] = lowByte(s.rbDuration >> 8);
  r[9] = lowByte(s.rbRan);
  r[10] = lowByte(s.wheelEn);
  r[11] = lowByte(s.wheelSen);
  return r;
}

std::optional<TouchSettings> decodeTouchSettings(const Report& r) {
  if (!isNewer(r, grp::kSettings, settings::kTouchSettings)) return std::nullopt;
  // The length byte is not checked; bytes 5..11 are read as they stand.
  return TouchSettings{r[5], r[6], getLe16(r, 7), r[9], r[10], r[11]};
}

// ---- Rotation ----------------------------------------------------------------------

Report encodeRotationSet(std::uint8_t code) {
  Report r = newer(grp::kRotation, rotation::kSet, 2);
  // The second payload byte counted by the length stays zero.
  r[at::kPayload] = code;
  return r;
}

Report encodeRotationQuery() { return makeReport(grp::kRotation, rotation::kQueryCurrent); }
Report encodeRotationDefaultQuery() { return makeReport(grp::kRotation, rotation::kQueryDefault); }

// The flag is true for a default (0x81) reply; a set request (sub 00) is rejected here and is read
// by decodeRotationSet.
std::optional<RotationReply> decodeRotation(const Report& r) {
  if (r[at::kGroup] != grp::kRotation) return std::nullopt;
  if (r[at::kSub] == rotation::kCurrent) return RotationReply{false, r[at::kPayload]};
  if (r[at::kSub] == rotation::kDefault) return RotationReply{true, r[at::kPayload]};
  return std::nullopt;
}

std::optional<std::uint8_t> decodeRotationSet(const Report& r) {
  if (!isNewer(r, grp::kRotation, rotation::kSet)) return std::nullopt;
  return r[at::kPayload];
}

Report encodeRotationReply(bool isDefault, std::uint8_t code) {
  Report r = newer(grp::kRotation, isDefault ? rotation::kDefault : rotation::kCurrent, 1);
  r[at::kPayload] = code;
  return r;
}

// ---- ADC line settings and lights --------------------------------------------------

namespace {
void putAdc(Report& r, const AdcSettings& a) {
  const std::uint16_t v[6] = {a.minAdc, a.maxAdc, a.minEdgeAdc, a.maxEdgeAdc, a.adcThreshold, a.edgeAdcThreshold};
  // Six 16-bit values fill bytes 5..16.
  for (std::size_t i = 0; i < 6; ++i) putLe16(r, at::kPayload + 2 * i, v[i]);
}
AdcSettings getAdc(const Report& r) {
  auto v = [&](std::size_t i) { return getLe16(r, at::kPayload + 2 * i); };
  return AdcSettings{v(0), v(1), v(2), v(3), v(4), v(5)};
}
// The two totals follow the ADC values, so a reply of length 16 spans bytes 5..20.
constexpr std::size_t kAdcXTotal = 17, kAdcYTotal = 19;
// Light layout: axis 5, light number 6..7, value 8, agc 9, adc 10..11, org 12..13, disabled flag
// 14; a state reply of length 10 spans 5..14.
constexpr std::size_t kLightAxis = 5, kLightNum = 6, kLightValue = 8, kLightAgc = 9, kLightAdc = 10,
                      kLightOrg = 12, kLightDisabled = 14;
}  // namespace

Report encodeAdcRead() { return newer(grp::kSettings, settings::kAdcRead, 0); }

Report encodeAdcWrite(const AdcSettings& a) {
  Report r = newer(grp::kSettings, settings::kAdcWrite, 12);
  putAdc(r, a);
  return r;
}

std::optional<AdcSettings> decodeAdcWrite(const Report& r) {
  if (!isNewer(r, grp::kSettings, settings::kAdcWrite)) return std::nullopt;
  return getAdc(r);
}

std::optional<AdcReply> decodeAdcReply(const Report& r) {
  if (!isNewer(r, grp::kSettings, settings::kAdcReply)) return std::nullopt;
  return AdcReply{getAdc(r), getLe16(r, kAdcXTotal), getLe16(r, kAdcYTotal)};
}

Report encodeAdcReply(const AdcReply& a) {
  Report r = newer(grp::kSettings, settings::kAdcReply, 16);
  putAdc(r, a.adc);
  putLe16(r, kAdcXTotal, a.xTotal);
  putLe16(r, kAdcYTotal, a.yTotal);
  return r;
}

namespace {
// Length 3 counts axis and light number; commands with a value byte pass 4.
Report lightCommand(std::uint8_t sub, std::uint8_t length, std::uint8_t axis, std::uint16_t light) {
  Report r = newer(grp::kSettings, sub, length);
  r[kLightAxis] = axis;
  putLe16(r, kLightNum, light);
  return r;
}
}  // namespace

Report encodeLightOffset(std::uint8_t axis, std::uint16_t light, int offset) {
  Report r = lightCommand(settings::kLightOffset, 4, axis, light);
  // Stored as two's complement: an offset of -5 becomes 0xFB.
  r[kLightValue] = fromSigned8(offset);
  return r;
}

Report encodeLightQuery(std::uint8_t axis, std::uint16_t light) {
  return lightCommand(settings::kLightQuery, 3, axis, light);
}

Report encodeLightEnable(std::uint8_t axis, std::uint16_t light, bool disable) {
  Report r = lightCommand(settings::kLightEnable, 4, axis, light);
  r[kLightValue] = disable ? 1 : 0;
  return r;
}

std::optional<LightCommand> decodeLightCommand(const Report& r) {
  if (r[at::kGroup] != grp::kSettings) return std::nullopt;
  const std::uint8_t sub = r[at::kSub];
  if (sub != settings::kLightOffset && sub != settings::kLightQuery && sub != settings::kLightEnable)
    return std::nullopt;
  // A query keeps value 0; an offset is sign-extended, an enable byte is taken raw (1 means
  // disable).
  LightCommand c{sub, r[kLightAxis], getLe16(r, kLightNum), 0};
  if (sub == settings::kLightOffset) c.value = toSigned8(r[kLightValue]);
  if (sub == settings::kLightEnable) c.value = r[kLightValue];
  return c;
}

std::optional<LightState> decodeLightState(const Report& r) {
  if (!isNewer(r, grp::kSettings, settings::kLightReply)) return std::nullopt;
  LightState s;
  s.axis = r[kLightAxis];
  s.light = getLe16(r, kLightNum);
  s.offset = toSigned8(r[kLightValue]);
  s.agc = r[kLightAgc];
  s.adc = getLe16(r, kLightAdc);
  s.org = getLe16(r, kLightOrg);
  s.disabled = r[kLightDisabled] != 0;
  return s;
}

Report encodeLightState(const LightState& s) {
  Report r = lightCommand(settings::kLightReply, 10, s.axis, s.light);
  r[kLightValue] = fromSigned8(s.offset);
  r[kLightAgc] = s.agc;
  putLe16(r, kLightAdc, s.adc);
  putLe16(r, kLightOrg, s.org);
  r[kLightDisabled] = s.disabled ? 1 : 0;
  return r;
}

Report encodeLevelsQuery(std::uint8_t axis) {
  // Any axis other than kAxisY queries X.
  return newer(grp::kLevels, axis == kAxisY ? levels::kQueryY : levels::kQueryX, 0);
}

std::optional<LightCounts> decodeLightCounts(const Report& r) {
  if (!isNewer(r, grp::kLevels, levels::kCounts)) return std::nullopt;
  // X total in bytes 5..6, Y total in 7..8.
  return LightCounts{getLe16(r, at::kPayload), getLe16(r, at::kPayload + 2)};
}

Report encodeLightCounts(const LightCounts& c) {
  Report r = newer(grp::kLevels, levels::kCounts, 4);
  putLe16(r, at::kPayload, c.xTotal);
  putLe16(r, at::kPayload + 2, c.yTotal);
  return r;
}

std::optional<LevelBlock> decodeLevelBlock(const Report& r) {
  // Only sub 0x81 (X) and 0x82 (Y) are blocks; the counts reply 0x80 is rejected.
  if (r[at::kGroup] != grp::kLevels) return std::nullopt;
  LevelBlock b;
  if (r[at::kSub] == levels::kXBlock)
    b.axis = kAxisX;
  else if (r[at::kSub] == levels::kYBlock)
    b.axis = kAxisY;
  else
    return std::nullopt;
  b.first = getLe16(r, at::kPayload);
  // Entries are numbered from 1 and map to array index k - 1.
  for (int k = 1; k <= kLevelEntries; ++k) b.entries[std::size_t(k - 1)] = {r[levelByte(k)], r[agcByte(k)]};
  return b;
}

Report encodeLevelBlock(const LevelBlock& b) {
  // The length counts the 16-bit first field plus a level and an agc byte per entry.
  Report r = newer(grp::kLevels, b.axis == kAxisY ? levels::kYBlock : levels::kXBlock, 2 + 2 * kLevelEntries);
  putLe16(r, at::kPayload, b.first);
  for (int k = 1; k <= kLevelEntries; ++k) {
    r[levelByte(k)] = b.entries[std::size_t(k - 1)].level;
    r[agcByte(k)] = b.entries[std::size_t(k - 1)].agc;
  }
  return r;
}

// ---- Older groups ------------------------------------------------------------------

namespace {
// Older right-button layout: 32-bit duration at 2..5, range 6, a marker byte 7 that params carry
// as 3, and an on flag 8 that only replies set.
constexpr std::size_t kRbDuration = 2, kRbRange = 6, kRbMarker = 7, kRbOn = 8;
constexpr std::uint8_t kRbMarkerValue = 3;
constexpr std::size_t kModeFlag = 5;
}  // namespace

Report encodeRightButtonParams(std::uint32_t durationMs, std::uint8_t range) {
  Report r = makeReport(grp::kRightButtonParams);
  putLe32(r, kRbDuration, durationMs);
  r[kRbRange] = range;
  r[kRbMarker] = kRbMarkerValue;
  return r;
}

Report encodeRightButtonQuery() { return makeReport(grp::kRightButtonQuery); }

std::optional<RightButtonState> decodeRightButtonReply(const Report& r) {
  if (r[at::kGroup] != grp::kRightButtonQuery) return std::nullopt;
  // Any nonzero byte 8 counts as on.
  return RightButtonState{getLe32(r, kRbDuration), r[kRbRange], r[kRbOn] != 0};
}

Report encodeRightButtonReply(const RightButtonState& s) {
  Report r = makeReport(grp::kRightButtonQuery);
  putLe32(r, kRbDuration, s.durationMs);
  r[kRbRange] = s.range;
  r[kRbOn] = s.on ? 1 : 0;
  return r;
}

std::optional<RightButtonState> decodeRightButtonParams(const Report& r) {
  if (r[at::kGroup] != grp::kRightButtonParams) return std::nullopt;
  // Params carry no on flag, so it is reported false; the marker byte is not checked.
  return RightButtonState{getLe32(r, kRbDuration), r[kRbRange], false};
}

Report encodeRightButtonEnable(bool on) {
  Report r = makeReport(grp::kRightButtonEnable);
  // Byte 2 is the flag; byte 3 is always 1.
  r[2] = on ? 1 : 0;
  r[3] = 1;
  return r;
}

Report encodeTouchEnable(bool on) {
  Report r = makeReport(grp::kTouchEnable);
  r[at::kParams] = on ? 1 : 0;
  return r;
}

Report encodeTouchQuery() { return makeReport(grp::kTouchQuery); }

std::optional<bool> decodeTouchReply(const Report& r) {
  if (r[at::kGroup] != grp::kTouchQuery) return std::nullopt;
  return r[at::kParams] != 0;
}

Report encodeTouchReply(bool on) {
  Report r = makeReport(grp::kTouchQuery);
  r[at::kParams] = on ? 1 : 0;
  return r;
}

Report encodeModeFlagQuery() { return makeReport(grp::kModeFlagQuery); }
// No group check: the caller must pass the 0x08 reply, whose flag sits in byte 5.
std::uint8_t modeFlagOf(const Report& r) { return r[kModeFlag]; }

Report encodeModeFlagReply(std::uint8_t flag) {
  Report r = makeReport(grp::kModeFlagQuery);
  r[kModeFlag] = flag;
  return r;
}

// Uses the calibration group with step 0x10 as its first command.
Report encodeDefaultsResetStart() { return encodeCalStep(cal::kDefaultsReset); }

Report encodeTouchMode(bool singleTouch) {
  // Newer layout 30 00 with a single payload byte choosing the mode.
  Report r = newer(grp::kTouchMode, kTouchModeSub, 1);
  r[at::kPayload] = singleTouch ? kModeSingleTouch : kModeMultiTouch;
  return r;
}

// FF 01, with the 01 written to byte 2.
Report encodeKeepAlive() { return makeReport(grp::kKeepAlive, kKeepAliveSub); }

}  // namespace tessaron::proto
