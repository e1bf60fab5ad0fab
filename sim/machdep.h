// Machine-dependent primitives of the coroutine kernel (x86_64): stack and
// frame position, saving and resuming an execution context while copying a
// stack image out of and back into the process stack, and calls with
// argument blocks built at run time.
#pragma once

#include <cstddef>
#include <cstdint>

#include <ffi.h>

// Saved execution context.  The assembly unit relies on these offsets.
struct tr_context {
    uint64_t rbx, rbp, r12, r13, r14, r15;
    uint64_t rsp;  // the caller's stack position: also where the image starts
    uint64_t rip;  // resume address
    uint32_t mxcsr;
    uint16_t fpucw;
    uint16_t pad;
};
static_assert(offsetof(tr_context, rsp) == 48 && offsetof(tr_context, rip) == 56 &&
                  offsetof(tr_context, mxcsr) == 64 && offsetof(tr_context, fpucw) == 68,
              "tr_context layout is fixed by machdep.S");

extern "C" {
// the caller's stack position (its rsp at the call)
char *tr_sp();
// saves the caller's context and copies [caller's sp, top) so that the copy
// ends at buf_end; 0 now, 1 when resumed
int tr_setjmp(tr_context *c, char *buf_end, char *top) __attribute__((returns_twice));
// copies the image ending at buf_end back so that it ends at top, resumes c
[[noreturn]] void tr_longjmp(tr_context *c, char *buf_end, char *top);
// both in one step; the caller resumes later with result 1
int tr_setjmp_longjmp(tr_context *out, char *end_out, char *top_out, tr_context *in,
                      char *end_in, char *top_in) __attribute__((returns_twice));
}

// Calls fn with nargs arguments described by libffi types at their real C
// widths (records by value with a type that mirrors their layout) and stores
// the result, of any type, at result; 1 when called, 0 after the error.
int tr_call(void *fn, int nargs, ffi_type **arg_types, void **arg_values, void *result,
            ffi_type *result_type);
