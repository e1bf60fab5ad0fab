// Calls with argument blocks built at run time: integer and double
// arguments in registers and on the stack, narrow and wide results, records
// passed and returned by value.
#include <gtest/gtest.h>

#include "machdep.h"

namespace {

// Three doubles are 24 bytes. Under the x86-64 System V convention a record above 16 bytes is
// passed in memory and returned through a hidden address.
struct rec3 {
    double a, b, c;
};
// These 8 bytes hold an integer and a float together; under the x86-64 System V convention they
// travel in a single register.
struct rec_small {
    int32_t i;
    float f;
};

extern "C" {
// The weights 100, 10 and 1 give each argument its own place in the result, so swapped or lost
// arguments change the number.
int f_mixed(int a, double b, int c) { return a * 100 + int(b * 10) + c; }
double f_many(int a, int b, int c, int d, int e, int f, int g, int h, double x1, double x2,
              double x3, double x4, double x5, double x6, double x7, double x8, double x9) {
    return a + b + c + d + e + f + g + h + x1 + x2 + x3 + x4 + x5 + x6 + x7 + x8 + x9 * 1000;
}
rec3 f_rec3(rec3 r, double k) { return {r.a * k, r.b * k, r.c * k}; }
rec_small f_small(rec_small r) { return {r.i + 1, r.f * 2}; }
short f_short(short s) { return short(s - 1); }
long f_long(long a, long b) { return a - b; }
void f_void(int *out) { *out = 42; }
}

TEST(Machdep, CallsWithIntegersAndDoubles) {
    ffi_type *t[] = {&ffi_type_sint, &ffi_type_double, &ffi_type_sint};
    int a = 3, c = 4;
    double b = 2.5;
    // libffi takes the addresses of the argument values, not the values, in the same order as the
    // types.
    void *v[] = {&a, &b, &c};
    int r = 0;
    ASSERT_EQ(tr_call(reinterpret_cast<void *>(f_mixed), 3, t, v, &r, &ffi_type_sint), 1);
    // 3 * 100 + int(2.5 * 10) + 4 = 329.
    EXPECT_EQ(r, 329);
}

TEST(Machdep, ArgumentsBeyondTheRegistersGoOnTheStack) {
    // Eight integers and nine doubles exceed the six integer and eight floating-point argument
    // registers of x86-64 System V, so g, h and x9 are passed on the stack there.
    ffi_type *t[17];
    void *v[17];
    int iv[8];
    double dv[9];
    for (int i = 0; i < 8; i++) {
        iv[i] = i + 1;
        t[i] = &ffi_type_sint;
        v[i] = &iv[i];
    }
    for (int i = 0; i < 9; i++) {
        dv[i] = 0.5 * (i + 1);
        t[8 + i] = &ffi_type_double;
        v[8 + i] = &dv[i];
    }
    double r = 0;
    ASSERT_EQ(tr_call(reinterpret_cast<void *>(f_many), 17, t, v, &r, &ffi_type_double), 1);
    // The integers 1 to 8 add up to 36, x1 to x8 to 0.5 * 36 = 18, and x9 is 4.5 times 1000, so
    // the result is 4554.
    EXPECT_DOUBLE_EQ(r, 36 + 0.5 * 36 + 4.5 * 1000);
}

TEST(Machdep, RecordsByValueBothWays) {
    // The element list must end with a null pointer. Size and alignment of the record type start
    // at 0, which leaves libffi to work them out.
    ffi_type *el3[] = {&ffi_type_double, &ffi_type_double, &ffi_type_double, nullptr};
    ffi_type rec3_t = {0, 0, FFI_TYPE_STRUCT, el3};
    ffi_type *t[] = {&rec3_t, &ffi_type_double};
    rec3 in = {1, 2, 3};
    double k = 2;
    void *v[] = {&in, &k};
    rec3 out = {};
    ASSERT_EQ(tr_call(reinterpret_cast<void *>(f_rec3), 2, t, v, &out, &rec3_t), 1);
    EXPECT_EQ(out.a, 2);
    EXPECT_EQ(out.b, 4);
    EXPECT_EQ(out.c, 6);

    ffi_type *els[] = {&ffi_type_sint32, &ffi_type_float, nullptr};
    ffi_type small_t = {0, 0, FFI_TYPE_STRUCT, els};
    ffi_type *ts[] = {&small_t};
    rec_small s = {7, 1.5f};
    void *vs[] = {&s};
    rec_small so = {};
    ASSERT_EQ(tr_call(reinterpret_cast<void *>(f_small), 1, ts, vs, &so, &small_t), 1);
    EXPECT_EQ(so.i, 8);
    EXPECT_EQ(so.f, 3.0f);
}

TEST(Machdep, NarrowWideAndNoResults) {
    // libffi itself hands back small integers widened to a register-sized word; here the caller
    // gives the address of a plain short and expects 9 in it.
    short s = 10, rs = 0;
    ffi_type *ts[] = {&ffi_type_sshort};
    void *vs[] = {&s};
    ASSERT_EQ(tr_call(reinterpret_cast<void *>(f_short), 1, ts, vs, &rs, &ffi_type_sshort), 1);
    EXPECT_EQ(rs, 9);

    // 1L << 40 does not fit in 32 bits, so a narrowed argument or result would lose it.
    long a = 1L << 40, b = 1, rl = 0;
    ffi_type *tl[] = {&ffi_type_slong, &ffi_type_slong};
    void *vl[] = {&a, &b};
    ASSERT_EQ(tr_call(reinterpret_cast<void *>(f_long), 2, tl, vl, &rl, &ffi_type_slong), 1);
    EXPECT_EQ(rl, (1L << 40) - 1);

    int out = 0;
    int *p = &out;
    ffi_type *tp[] = {&ffi_type_pointer};
    // The argument is itself a pointer, so the list holds the address of p and not p.
    void *vp[] = {&p};
    // A void function has no result to store, so the result address may be null.
    ASSERT_EQ(tr_call(reinterpret_cast<void *>(f_void), 1, tp, vp, nullptr, &ffi_type_void), 1);
    EXPECT_EQ(out, 42);
}

}  // namespace
