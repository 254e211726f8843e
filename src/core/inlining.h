// How the hot steps are compiled. A step marked ORVANEL_FLATTEN has every
// call it makes inlined in optimised builds: the CPU's micro-operation
// switch and its bus then form one function. Under the sanitizers the mark
// is left out: instrumenting such a function takes gigabytes and many
// minutes to compile, and inlining changes nothing of what the machine does.
#pragma once

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ORVANEL_SANITIZED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ORVANEL_SANITIZED_BUILD 1
#endif
#endif

#ifdef ORVANEL_SANITIZED_BUILD
#define ORVANEL_FLATTEN
#else
#define ORVANEL_FLATTEN [[gnu::flatten]]
#endif
