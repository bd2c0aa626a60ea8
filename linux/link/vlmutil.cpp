/*
 * Wrappers over memset and memmove that do nothing when a pointer is null or the size is zero or
 * negative.
 */
#include "vlmutil.h"

#include <cstring>

namespace VLMUTIL {

void Buf_util::CleanBuf(unsigned char* buf, int size) {
  if (buf && size > 0) std::memset(buf, 0, std::size_t(size));
}

void Buf_util::CopyBuf(unsigned char* from, unsigned char* to, int size) {
  if (from && to && size > 0) std::memmove(to, from, std::size_t(size));
}

}  // namespace VLMUTIL
