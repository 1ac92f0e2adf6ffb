#pragma once
// Frame layout of the recording card's link, the same in both directions. Multi-byte fields
// are little-endian (low byte first).
//
//   offset  size  field
//   0       1     magic      kMagic
//   1       1     sequence   the sender's frame counter, 0..255, wrapping; ignored on receipt
//   2       2     checksum   CRC-16/XMODEM over offset 4 .. end (length field + payload)
//   4       2     length     N, the payload length, 0..kMaxPayload
//   6       N     payload    [type, cmd, body...]
//
// The checksum covers the length field, so a corrupted length is caught whenever the payload
// is empty. A frame with a payload is delivered even when its checksum does not match (the
// card's firmware is known to send such frames); only an empty frame with a wrong checksum is
// dropped.

#include <cstdint>

namespace vorela::frame {

inline constexpr std::uint8_t kMagic = 0x5A;

inline constexpr int kMagicOffset = 0;
inline constexpr int kSeqOffset = 1;
inline constexpr int kCrcOffset = 2;
inline constexpr int kLengthOffset = 4;
inline constexpr int kHeaderSize = 6; // also the payload's offset

inline constexpr int kMaxPayload = 0xFFFF;
inline constexpr int kMaxFrame = kHeaderSize + kMaxPayload;

// CRC-16/XMODEM: polynomial 0x1021, initial value 0, MSB first, no reflection, no final XOR.
inline constexpr std::uint16_t kCrcPoly = 0x1021;

// Request groups (payload byte 0).
inline constexpr int kTypeStatus = 0; // card status and clock
inline constexpr int kTypeFiles = 2;  // file list, transfer, delete

// Commands and replies of group kTypeStatus (payload byte 1).
inline constexpr int kCmdSyncTime = 0;
inline constexpr int kCmdCapacity = 1;
inline constexpr int kReplyCapacity = 2;
inline constexpr int kCmdBattery = 3;
inline constexpr int kReplyBattery = 4;
inline constexpr int kCmdText = 10;
inline constexpr int kReplyText = 11;

// Commands and replies of group kTypeFiles.
inline constexpr int kCmdGetList = 0;
inline constexpr int kReplyListChunk = 1;
inline constexpr int kCmdRequestFile = 2;
inline constexpr int kReplyTransferStart = 3; // sent during a transfer; carries nothing we use
inline constexpr int kReplyFileData = 4;
inline constexpr int kReplyFileEnd = 5;
inline constexpr int kCmdDelete = 8;
inline constexpr int kReplyDelete = 13;
inline constexpr int kReplyListEnd = 18;

// File list records: tag (u32), size (u32), then a NUL-padded name field.
inline constexpr int kListCountSize = 4;
inline constexpr int kListRecordMin = 28;
inline constexpr int kListRecordFixed = 8;

// Transfer end status (the first body byte of kReplyFileEnd).
inline constexpr int kEndOk = 0;
inline constexpr int kEndNoFile = 1;
inline constexpr int kEndBadOffset = 2;
inline constexpr int kEndOther = 3;

} // namespace vorela::frame
