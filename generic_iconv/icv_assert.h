// The system's assertion reporter for broken contracts between the host, a
// binding, the engine and the descriptors. It is on in every build: no input
// can reach an assertion, so a failing one means the caller broke the rules.
//
// A failing assertion's report is observable output: its unit, its function
// and the text of its expression are what callers and their tests see, so
// moving, renaming or rewording an asserted expression changes the module's
// behaviour. Each unit defines ICV_SOURCE_UNIT (for example
// "../generic_iconv/generic_iconv") before it includes this header; a header
// of the engine's loop names the unit whose code it once was, and keeps it.
#ifndef ICV_ASSERT_H
#define ICV_ASSERT_H

[[noreturn]] void icv_assert_fail(const char *expr, const char *unit, int line,
                                  const char *func) noexcept;

#define ICV_ASSERT(expr) \
    ((expr) ? static_cast<void>(0) : icv_assert_fail(#expr, ICV_SOURCE_UNIT, __LINE__, __func__))

#endif
