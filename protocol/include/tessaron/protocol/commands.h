// The command catalogue: groups (byte 1) and sub-commands or steps (byte 2).
// A reply in the newer groups repeats the group and sets bit 7 of the
// request's sub-command (request 0x05, reply 0x85).
#pragma once

#include <cstdint>

namespace tessaron::proto {

namespace grp {
inline constexpr std::uint8_t kCalibration = 0x01;       // older layout, byte 2 = step
inline constexpr std::uint8_t kRightButtonParams = 0x02;  // older layout
inline constexpr std::uint8_t kRightButtonQuery = 0x03;   // older layout, reply repeats 03
inline constexpr std::uint8_t kRightButtonEnable = 0x04;  // older layout
inline constexpr std::uint8_t kTouchEnable = 0x06;        // older layout
inline constexpr std::uint8_t kTouchQuery = 0x07;         // older layout, reply repeats 07
inline constexpr std::uint8_t kModeFlagQuery = 0x08;      // older layout, reply byte 5
inline constexpr std::uint8_t kReset = 0x10;              // 10 00
inline constexpr std::uint8_t kTouchMode = 0x30;          // 30 00
inline constexpr std::uint8_t kSettings = 0xA2;
inline constexpr std::uint8_t kIdentity = 0xA3;
inline constexpr std::uint8_t kLevels = 0xA5;
inline constexpr std::uint8_t kRotation = 0xA7;
inline constexpr std::uint8_t kKeepAlive = 0xFF;          // FF 01
}  // namespace grp

inline constexpr std::uint8_t kReplyBit = 0x80;
constexpr std::uint8_t replyOf(std::uint8_t sub) { return std::uint8_t(sub | kReplyBit); }

// Group 0x01: calibration steps, the same byte in both directions.
namespace cal {
inline constexpr std::uint8_t kBegin = 0x00;  // to frame: start; from frame: begin notice
inline constexpr std::uint8_t kPoint1 = 0x01;
inline constexpr std::uint8_t kPoint2 = 0x02;
inline constexpr std::uint8_t kPoint3 = 0x03;
inline constexpr std::uint8_t kPoint4 = 0x04;
inline constexpr std::uint8_t kCheck = 0x05;
inline constexpr std::uint8_t kReset = 0x06;         // to frame: discard the new calibration
inline constexpr std::uint8_t kDefaultsReset = 0x10;  // first command of the old-firmware defaults sequence
inline constexpr std::uint8_t kEnd = 0xFF;           // from frame: end notice; to frame: save
inline constexpr std::uint8_t kSave = 0xFF;
}  // namespace cal

// Group 0xA2: touch settings and light diagnostics.
namespace settings {
inline constexpr std::uint8_t kTouchSettings = 0x00;
inline constexpr std::uint8_t kBeforeReset = 0x03;
inline constexpr std::uint8_t kAdcWrite = 0x04;
inline constexpr std::uint8_t kAdcRead = 0x05;
inline constexpr std::uint8_t kLightOffset = 0x06;
inline constexpr std::uint8_t kLightQuery = 0x07;
inline constexpr std::uint8_t kLightEnable = 0x08;
inline constexpr std::uint8_t kAdcReply = replyOf(kAdcRead);      // 0x85
inline constexpr std::uint8_t kLightReply = replyOf(kLightQuery);  // 0x87
}  // namespace settings

// Group 0xA3: identity and model name.
namespace identity {
inline constexpr std::uint8_t kQuery = 0x00;
inline constexpr std::uint8_t kModelQuery = 0x01;
inline constexpr std::uint8_t kRecord = replyOf(kQuery);      // 0x80
inline constexpr std::uint8_t kModel = replyOf(kModelQuery);  // 0x81
}  // namespace identity

// Group 0xA5: light levels.
namespace levels {
inline constexpr std::uint8_t kQueryX = 0x01;
inline constexpr std::uint8_t kQueryY = 0x02;
inline constexpr std::uint8_t kCounts = 0x80;
inline constexpr std::uint8_t kXBlock = replyOf(kQueryX);  // 0x81
inline constexpr std::uint8_t kYBlock = replyOf(kQueryY);  // 0x82
}  // namespace levels

// Group 0xA7: rotation.
namespace rotation {
inline constexpr std::uint8_t kSet = 0x00;
inline constexpr std::uint8_t kQueryDefault = 0x01;
inline constexpr std::uint8_t kQueryCurrent = 0x02;
inline constexpr std::uint8_t kDefault = replyOf(kQueryDefault);  // 0x81
inline constexpr std::uint8_t kCurrent = replyOf(kQueryCurrent);  // 0x82
}  // namespace rotation

inline constexpr std::uint8_t kResetSub = 0x00;      // 10 00
inline constexpr std::uint8_t kTouchModeSub = 0x00;  // 30 00
inline constexpr std::uint8_t kKeepAliveSub = 0x01;  // FF 01

// Release-number thresholds (four hex digits, one per version component).
namespace release {
inline constexpr std::uint16_t kIdentityAbove = 0x2FFF;  // Linux: ask A3 00 / send A2 03 only above this
}  // namespace release

}  // namespace tessaron::proto
