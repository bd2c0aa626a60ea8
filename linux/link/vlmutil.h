// Buffer helpers used for every report buffer of the Linux build.
#pragma once

typedef unsigned char UCHAR;

namespace VLMUTIL {

class Buf_util {
 public:
  // Sets `size` bytes of `buf` to zero.
  static void CleanBuf(unsigned char* buf, int size);
  // Copies `size` bytes; note the order: source first.
  static void CopyBuf(unsigned char* from, unsigned char* to, int size);
};

}  // namespace VLMUTIL
