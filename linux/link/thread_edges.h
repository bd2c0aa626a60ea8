// Ordering that ThreadSanitizer cannot see by itself, for our QThread subclasses.
//
// Qt comes uninstrumented from the distribution: a QThread reports its end to
// wait() through Qt's own locks, so a -fsanitize=thread build never learns that
// the thread had ended and takes every later use of what it touched for a race.
// Each run() ends through a RunEnd (its release), and whoever waited calls
// ended() after wait() (the acquire). In any other build both are empty.
#pragma once

#if defined(__SANITIZE_THREAD__)
#define TESSARON_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TESSARON_TSAN 1
#endif
#endif

#ifdef TESSARON_TSAN
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

namespace tessaron::link::edges {

// The thread's last act: everything it did happens before an ended(thread).
class RunEnd {
 public:
  explicit RunEnd(const void* thread) : thread_(thread) {}
  ~RunEnd() {
#ifdef TESSARON_TSAN
    __tsan_release(const_cast<void*>(thread_));
#endif
  }
  RunEnd(const RunEnd&) = delete;
  RunEnd& operator=(const RunEnd&) = delete;

 private:
  const void* thread_;
};

// Right after wait() on thread returned true.
inline void ended(const void* thread) {
#ifdef TESSARON_TSAN
  __tsan_acquire(const_cast<void*>(thread));
#else
  (void)thread;
#endif
}

}  // namespace tessaron::link::edges
