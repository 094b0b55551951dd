// Whether this build runs under ThreadSanitizer: one macro for every compiler the project builds with.
#pragma once

// OBEL_THREAD_SANITIZER is 1 in a ThreadSanitizer build, else 0. CMake defines it with OBEL_TSAN; a
// build that adds -fsanitize=thread by other means is recognised by the compiler's own macro: GCC
// defines __SANITIZE_THREAD__, clang answers __has_feature(thread_sanitizer) instead. Test it with
// #if, never #ifdef.
#if !defined(OBEL_THREAD_SANITIZER)
#if defined(__SANITIZE_THREAD__)
#define OBEL_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define OBEL_THREAD_SANITIZER 1
#endif
#endif
#endif
#if !defined(OBEL_THREAD_SANITIZER)
#define OBEL_THREAD_SANITIZER 0
#endif
