// Encoders and decoders for every command and reply whose bytes are fixed.
//
// Encoders return the Linux form of a command: byte 0 left 0 for the hiddev
// transport to fill. The Windows senders pass the result through
// withReportId(). Decoders check the group (and sub-command) they decode and
// return std::nullopt for any other report. The "frame side" functions are
// the inverse direction, used by the simulated frame.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tessaron/protocol/commands.h"
#include "tessaron/protocol/report.h"

namespace tessaron::proto {

// ---- Identity (A3 00 / A3 80) and model name (A3 01 / A3 81) ---------------

// The five fields of the identity record, decoded bit for bit.
struct IdentityRecord {
  std::uint32_t svn = 0;       // bytes 5..7, 24 bits
  std::uint32_t checksum = 0;  // bytes 8..11, 32 bits
  std::uint32_t fid = 0;       // byte 17, batch/prefix code
  std::uint32_t date = 0;      // 16 bits: hi nibble of 14 = 0..3, byte 15 = 4..11, lo nibble of 16 = 12..15
  std::uint32_t num = 0;       // 20 bits: byte 12 = 0..7, byte 13 = 8..15, lo nibble of 14 = 16..19
  bool operator==(const IdentityRecord& o) const {
    return svn == o.svn && checksum == o.checksum && fid == o.fid && date == o.date && num == o.num;
  }
};

Report encodeIdentityQuery();
std::optional<IdentityRecord> decodeIdentity(const Report& r);
Report encodeIdentityReply(const IdentityRecord& id);  // frame side

inline constexpr std::size_t kMaxModelName = 59;
Report encodeModelQuery();
// Length byte 3 (at most 59), text from byte 5, ending early at a zero byte.
std::optional<std::string> decodeModelName(const Report& r);
Report encodeModelReply(std::string_view name);  // frame side; longer names are cut to 59

// ---- Reset (Linux and Windows) ---------------------------------------------
Report encodeBeforeReset();  // A2 03
Report encodeReset();        // 10 00

// ---- Calibration (group 0x01) ----------------------------------------------

// Host step commands without payload: start (0), Linux point answers (1..4),
// the Windows check answer (5), reset (6), save (0xFF), old defaults reset (0x10).
Report encodeCalStep(std::uint8_t step);
Report encodeCalReset();
Report encodeCalSave();

// The Linux answer to the check notice: bytes 3..14 carry six 16-bit values,
// low byte first, negative values in two's complement.
struct CalGeometry {
  int startX = 0, startY = 0;             // top-left of the calibrated area on the desktop
  int width = 0, height = 0;              // calibrated area
  int desktopWidth = 0, desktopHeight = 0;  // all screens together
  bool operator==(const CalGeometry& o) const {
    return startX == o.startX && startY == o.startY && width == o.width && height == o.height &&
           desktopWidth == o.desktopWidth && desktopHeight == o.desktopHeight;
  }
};
Report encodeCalCheckAnswer(const CalGeometry& g);
std::optional<CalGeometry> decodeCalCheckAnswer(const Report& r);  // frame side

// The Windows answer to point notice n (1..4): the target's position in
// sixteenths of the screen, X in byte 4, Y in byte 8.
struct Sixteenths {
  std::uint8_t x = 0, y = 0;
};
std::optional<Sixteenths> calTargetSixteenths(int n);
Report encodeCalPointAnswerWindows(int n);

// Step byte of any calibration-group report (notice or command).
std::optional<std::uint8_t> calStepOf(const Report& r);
// End notice deviation: (|byte 4| + |byte 5|) / 2 with both bytes signed.
int calDeviation(const Report& r);
inline constexpr int kGoodDeviation = 5;  // at most this counts as a good calibration

Report encodeCalNotice(std::uint8_t step);                  // frame side
Report encodeCalEndNotice(std::uint8_t b4, std::uint8_t b5);  // frame side

// ---- Touch settings A2 00 ----------------------------------------------------
struct TouchSettings {
  int allEn = 1;
  int rbEn = 1;
  int rbDuration = 1500;
  int rbRan = 3;
  int wheelEn = 1;
  int wheelSen = 2;
  bool operator==(const TouchSettings& o) const {
    return allEn == o.allEn && rbEn == o.rbEn && rbDuration == o.rbDuration && rbRan == o.rbRan &&
           wheelEn == o.wheelEn && wheelSen == o.wheelSen;
  }
};
// Byte 3 holds 5 although the payload fills bytes 5..11: the frame expects it so.
inline constexpr std::uint8_t kTouchSettingsLength = 5;
Report encodeTouchSettings(const TouchSettings& s);
std::optional<TouchSettings> decodeTouchSettings(const Report& r);  // frame side

// ---- Rotation (A7) -----------------------------------------------------------
// Codes 0..3 stand for 0, 90, 180, 270 degrees clockwise.
Report encodeRotationSet(std::uint8_t code);
Report encodeRotationQuery();         // A7 02: rotation in force
Report encodeRotationDefaultQuery();  // A7 01: the frame's default
struct RotationReply {
  bool isDefault = false;  // A7 81 (default) or A7 82 (in force)
  std::uint8_t code = 0;
};
std::optional<RotationReply> decodeRotation(const Report& r);
std::optional<std::uint8_t> decodeRotationSet(const Report& r);  // frame side
Report encodeRotationReply(bool isDefault, std::uint8_t code);   // frame side

// ---- ADC line settings and lights (A2 04/05/06/07/08, A2 85/87) ---------------
struct AdcSettings {
  std::uint16_t minAdc = 0, maxAdc = 0;
  std::uint16_t minEdgeAdc = 0, maxEdgeAdc = 0;
  std::uint16_t adcThreshold = 0, edgeAdcThreshold = 0;
  bool operator==(const AdcSettings& o) const {
    return minAdc == o.minAdc && maxAdc == o.maxAdc && minEdgeAdc == o.minEdgeAdc &&
           maxEdgeAdc == o.maxEdgeAdc && adcThreshold == o.adcThreshold && edgeAdcThreshold == o.edgeAdcThreshold;
  }
};
inline constexpr AdcSettings kDefaultAdc{3800, 4000, 3000, 3200, 1000, 600};

Report encodeAdcRead();                              // A2 05 00
Report encodeAdcWrite(const AdcSettings& a);         // A2 04 0C, bytes 5..16
std::optional<AdcSettings> decodeAdcWrite(const Report& r);  // frame side

struct AdcReply {
  AdcSettings adc;
  std::uint16_t xTotal = 0, yTotal = 0;  // bytes 17..18, 19..20
};
std::optional<AdcReply> decodeAdcReply(const Report& r);
Report encodeAdcReply(const AdcReply& a);  // frame side

inline constexpr std::uint8_t kAxisX = 1;
inline constexpr std::uint8_t kAxisY = 2;

Report encodeLightOffset(std::uint8_t axis, std::uint16_t light, int offset);  // A2 06 04
Report encodeLightQuery(std::uint8_t axis, std::uint16_t light);               // A2 07 03
Report encodeLightEnable(std::uint8_t axis, std::uint16_t light, bool disable);  // A2 08 04

// A light addressed by a command (frame side): value is the signed offset of
// A2 06 or the disable flag of A2 08, 0 for A2 07.
struct LightCommand {
  std::uint8_t sub = 0;
  std::uint8_t axis = 0;
  std::uint16_t light = 0;
  int value = 0;
};
std::optional<LightCommand> decodeLightCommand(const Report& r);

struct LightState {
  std::uint8_t axis = 0;  // 1 = X, 2 = Y; other values name no axis
  std::uint16_t light = 0;
  int offset = 0;  // signed 8-bit
  std::uint8_t agc = 0;
  std::uint16_t adc = 0;
  std::uint16_t org = 0;
  bool disabled = false;
};
std::optional<LightState> decodeLightState(const Report& r);  // A2 87
Report encodeLightState(const LightState& s);                  // frame side

Report encodeLevelsQuery(std::uint8_t axis);  // A5 01 (X) or A5 02 (Y)

struct LightCounts {
  std::uint16_t xTotal = 0, yTotal = 0;
};
std::optional<LightCounts> decodeLightCounts(const Report& r);  // A5 80
Report encodeLightCounts(const LightCounts& c);                  // frame side

inline constexpr int kLevelEntries = 27;
// Entry k (1..27) of a level block: level at byte 2k+5, AGC at byte 2k+6.
constexpr std::size_t levelByte(int k) { return std::size_t(2 * k + 5); }
constexpr std::size_t agcByte(int k) { return std::size_t(2 * k + 6); }
struct LevelEntry {
  std::uint8_t level = 0;
  std::uint8_t agc = 0;
};
struct LevelBlock {
  std::uint8_t axis = kAxisX;  // A5 81 = X, A5 82 = Y
  std::uint16_t first = 0;     // bytes 5..6: index of the light of entry 1
  std::array<LevelEntry, kLevelEntries> entries{};
};
std::optional<LevelBlock> decodeLevelBlock(const Report& r);
Report encodeLevelBlock(const LevelBlock& b);  // frame side

// ---- Older groups of the Windows tool ----------------------------------------
struct RightButtonState {
  std::uint32_t durationMs = 0;
  std::uint8_t range = 0;
  bool on = false;
};
Report encodeRightButtonParams(std::uint32_t durationMs, std::uint8_t range);  // 02, byte 7 = 3
Report encodeRightButtonQuery();                                              // 03
std::optional<RightButtonState> decodeRightButtonReply(const Report& r);      // 03: bytes 2..5, 6, 8
Report encodeRightButtonReply(const RightButtonState& s);                     // frame side
std::optional<RightButtonState> decodeRightButtonParams(const Report& r);     // frame side (on unset)
Report encodeRightButtonEnable(bool on);                                      // 04, byte 3 = 1
Report encodeTouchEnable(bool on);                                            // 06
Report encodeTouchQuery();                                                    // 07
std::optional<bool> decodeTouchReply(const Report& r);                        // 07 byte 2
Report encodeTouchReply(bool on);                                             // frame side
Report encodeModeFlagQuery();                                                 // 08
// Byte 5 of the reply; bytes 1 and 2 are not examined.
std::uint8_t modeFlagOf(const Report& r);
Report encodeModeFlagReply(std::uint8_t flag);  // frame side
Report encodeDefaultsResetStart();              // 01 10

inline constexpr std::uint8_t kModeSingleTouch = 1;
inline constexpr std::uint8_t kModeMultiTouch = 3;
Report encodeTouchMode(bool singleTouch);  // 30 00 01 00 m
Report encodeKeepAlive();                  // FF 01

}  // namespace tessaron::proto
