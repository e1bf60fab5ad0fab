// Machine layout: the kinds' sizes against the run-time's records, the
// sizing of types with its diagnostics and -f1 lines, the field layout of
// records and object types against the same records written here in C++,
// parameter slots, and the address check for a type.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "config.h"
#include "exception.h"
#include "fe.h"
#include "records.h"
#include "vez_machdep2.h"

namespace {

// Types are built by hand, laid out by the front end, and compared with what the C++ compiler
// gives for equivalent records, so most expected figures come from sizeof, alignof and measured
// offsets. Type nodes and field addresses count in bits, while ty_size and the layout table count
// in bytes, hence the many factors of 8. Fields must be added before a type is laid out, and a
// base is laid out before the type derived from it. The feature switches are saved before each
// test and put back afterwards, because one test turns on the printing of size lines.
struct Layout : testing::Test {
    unsigned feature = 0;
    void SetUp() override {
        fe_init();
        feature = sw_feature;
    }
    void TearDown() override {
        sw_feature = feature;
        fe_unhook();
    }
};

ty *T(int kind) { return ty_basic(kind); }

// The bit offset of a field of a C++ record: set it to all ones in a zeroed
// record and find the lowest bit set (bytes from the lowest address, bits
// from the least significant).
template <class R>
long bit_offset(std::function<void(R &)> set_ones) {
    R r;
    // Padding is cleared along with the fields, so the only bits set afterwards are those of the
    // field under test.
    memset(&r, 0, sizeof r);
    set_ones(r);
    const unsigned char *b = reinterpret_cast<const unsigned char *>(&r);
    // For S5's b, which follows a field of 7 bits, the first bit found is bit 7 of byte 0, giving
    // 0 * 8 + 7 = 7.
    for (size_t i = 0; i < sizeof r; ++i)
        for (int j = 0; j < 8; ++j)
            if (b[i] >> j & 1) return long(i * 8 + j);
    // No bit was set; -1 matches no real offset.
    return -1;
}

struct expect_field {
    const char *name;
    long bits;  // offset in bits in the C++ record
};

// lays out t and compares its fields, size and alignment with the record's
void check(ty *t, std::vector<expect_field> fields, size_t size, size_t align) {
    // The type must have a tag, since its name labels the failures.
    tg_layout(t);
    EXPECT_EQ(t->size, long(8 * size)) << t->tag->name;
    EXPECT_EQ(t->align, long(8 * align)) << t->tag->name;
    for (auto &f : fields) {
        // Lookup starts in the type's own members and also finds those of a base, which the
        // derived type's test relies on.
        id *i = cx_lookup(f.name, ID_ORDINARY, t->members);
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_NE(i, nullptr) << f.name;
        EXPECT_EQ(i->address, f.bits) << t->tag->name << "." << f.name;
    }
}

ty *function_type() { return ty_build(ty_create(K_FUNCTION, nullptr), ty_basic(K_INT)); }

#define OFF(R, f) long(8 * offsetof(R, f))
long g_ones = -1;  // not a constant: stored into a bit field, it is cut silently
// Neither offsetof nor the address operator works on a bit field, so its place is measured by
// storing ones into it.
#define BITS(R, f) bit_offset<R>([](R &r) { r.f = g_ones; })

struct S1 { char a; int b; char c; };
union U1 { char a; double d; };
// a and b fill 8 bits; c needs 30 and would cross the end of the 32-bit unit, so it starts at bit
// 32.
struct S2 { int a : 3; int b : 5; int c : 30; };
struct S3 { char c; int x : 4; short s; };
// The field of width zero closes the unit, so b moves to the next int boundary instead of
// following a directly.
struct S4 { char a; int : 0; char b; };
// a and b end at bit 16; 17 more bits would reach 33, so c opens a new unit at 32.
struct S5 { unsigned a : 7; unsigned b : 9; unsigned c : 17; };
// The unnamed field has no name to look up, but its four bits still push d one byte further.
struct S6 { char c; int : 4; char d; };
// i starts at bit 128, after the double; j would end at 168, past the unit's end at 160, and so
// starts at 160.
struct S7 { short s : 4; char c; double d; int i : 20; int j : 20; };
struct S8 { char c; int arr[3]; S1 s; };
struct S9 { char c; unsigned char u : 2; char e; };
union U2 { int a : 3; short b; char c : 7; };

}  // namespace

TEST_F(Layout, KindsTakeTheRunTimesRecords) {
    struct {
        int kind;
        size_t size, align;
    } rows[] = {
        {K_MODULE, sizeof(md), alignof(md)},
        {K_SUBMODEL, sizeof(mi), alignof(mi)},
        {K_RESOURCE, sizeof(ri), alignof(ri)},
        {K_RANDOM_STREAM, sizeof(t_random_stream), alignof(t_random_stream)},
        {K_TRANS, sizeof(t_trans), alignof(t_trans)},
        {K_STRUCT, 0, 1},
        {K_UNION, 0, 1},
        {K_CATEGORY, sizeof(ci *), alignof(ci *)},
        {K_PHASE, sizeof(intptr_t), alignof(intptr_t)},
        {K_PORT, sizeof(ci *), alignof(ci *)},
        {K_STRING, sizeof(char *), alignof(char *)},
        {K_T_LONG_DOUBLE, sizeof(double), alignof(double)},
        {K_DOUBLE, sizeof(double), alignof(double)},
        {K_FLOAT, sizeof(float), alignof(float)},
        {K_LONG, sizeof(long), alignof(long)},
        {K_INT, sizeof(int), alignof(int)},
        {K_ENUM, sizeof(int), alignof(int)},
        {K_SHORT, sizeof(short), alignof(short)},
        {K_CHAR, 1, 1},
        {K_VOID, 1, 1},
        {K_ERROR_MARK, 1, 1},
    };
    for (auto &r : rows) {
        // The table starts at K_MODULE, so a kind's row is its code less K_MODULE. Checking the
        // row's own kind catches a table that is out of step with the codes.
        const a_layout_row &l = a_layout[r.kind - K_MODULE];
        EXPECT_EQ(l.kind, r.kind);
        EXPECT_EQ(l.size, (int)r.size) << r.kind;
        EXPECT_EQ(l.align, (int)r.align) << r.kind;
    }
    // The node kinds have consecutive codes, and each takes the size of the same run-time record.
    for (int k = K_ALLOCATE_NODE; k <= K_USER_NODE; ++k) {
        EXPECT_EQ(a_layout[k - K_MODULE].size, (int)sizeof(ni));
        EXPECT_EQ(a_layout[k - K_MODULE].align, (int)alignof(ni));
    }
    // The statistic kinds are likewise one unbroken range sharing one record.
    for (int k = K_STATISTIC; k <= K_UTILIZATION; ++k) {
        EXPECT_EQ(a_layout[k - K_MODULE].size, (int)sizeof(si));
        EXPECT_EQ(a_layout[k - K_MODULE].align, (int)alignof(si));
    }
    long s, a;
    ty_size_align(K_POINTER, &s, &a);
    EXPECT_EQ(s, (long)sizeof(void *));
    EXPECT_EQ(a, (long)alignof(void *));
    // The second result may be left out by passing null.
    ty_size_align(K_REFERENCE, &s, nullptr);
    EXPECT_EQ(s, (long)sizeof(void *));
    ty_size_align(K_UNION, &s, &a);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(a, 1);
    ty_size_align(K_FUNCTION, &s, &a);
    EXPECT_EQ(s, 0);
    // A function gets alignment 0, whereas an empty union gets 1.
    EXPECT_EQ(a, 0);
}

TEST_F(Layout, SizesOfTypes) {
    EXPECT_EQ(ty_size(0, T(K_LONG)), (long)sizeof(long));
    // ty_size returns bytes but leaves the alignment in the type node in bits.
    EXPECT_EQ(T(K_LONG)->align, 8 * alignof(long));
    EXPECT_EQ(ty_size(0, T(K_T_LONG_DOUBLE)), (long)sizeof(double));
    EXPECT_EQ(ty_size(0, T(K_PHASE)), (long)sizeof(intptr_t));
    EXPECT_EQ(ty_size(0, fe_array(T(K_SHORT), 3)), 6);
    EXPECT_EQ(fe_array(T(K_CHAR), 3)->align, 8);
    // Five bits are rounded up to one whole byte.
    EXPECT_EQ(ty_size(0, fe_bits(T(K_INT), 5)), 1);
    ty *zero = fe_bits(T(K_SHORT), 0);
    ty_size(0, zero);
    // A width of zero still takes the alignment of its declared type, here short, which is what
    // the layout needs to close a unit.
    EXPECT_EQ(zero->align, 8 * alignof(short));
    // a tagged type takes its size from its tag's own type
    ty *s = fe_tag(K_STRUCT, "S");
    fe_field(s, "d", T(K_DOUBLE));
    tg_layout(s);
    ty *same = ty_dup(s);
    // The copy is made after s was laid out, so its alignment is cleared to have it sized afresh.
    same->align = 0;
    same->flags |= TY_CONST;
    EXPECT_EQ(ty_size(0, same), 8);
    // a tag that is only declared: reported once, quiet sizings keep quiet
    ty *inc = fe_tag(K_STRUCT, "Inc");
    // The defined flag is taken away by hand to get a tag that is only declared.
    inc->tag->flags &= ~ID_DEFINED;
    // The quiet call comes first on purpose: it must not use up the single report that the next
    // call expects.
    EXPECT_EQ(fe_said([&] { EXPECT_EQ(ty_size(TS_QUIET, inc), 0); }), "");
    EXPECT_EQ(fe_said([&] { EXPECT_EQ(ty_size(0, inc), 0); }),
              "KEL/rti: ERROR, object struct Inc is not completely defined\n");
    EXPECT_EQ(fe_said([&] { EXPECT_EQ(ty_size(0, inc), 0); }), "");
    // After the report the type keeps an alignment of 1 although its size is 0.
    EXPECT_EQ(inc->align, 1);
    EXPECT_EQ(fe_said([&] { EXPECT_EQ(ty_size(0, function_type()), 0); }),
              "KEL/rti: ERROR, functions have no size property\n");
    EXPECT_EQ(fe_said([&] { EXPECT_EQ(ty_size(TS_QUIET, function_type()), 0); }), "");
    // K_IDENTIFIER is no kind of type, so sizing it ends in the message for unknown types.
    ty *odd = ty_create(K_IDENTIFIER, nullptr);
    EXPECT_EQ(fe_said([&] { ty_size(0, odd); }), "KEL/rti: ERROR, unknown type size\n");
    EXPECT_EQ(odd->align, 1);
    // a width that cannot be evaluated
    ty *w = ty_create(K_BITFIELD, T(K_INT));
    w->dim = fe_unknown();
    // The failure is told apart from a size of zero by the result -1.
    EXPECT_EQ(ty_size(0, w), -1);
}

TEST_F(Layout, RecordsAgreeWithTheCompiler) {
    ty *s1 = fe_tag(K_STRUCT, "S1");
    fe_field(s1, "a", T(K_CHAR));
    fe_field(s1, "b", T(K_INT));
    fe_field(s1, "c", T(K_CHAR));
    check(s1, {{"a", OFF(S1, a)}, {"b", OFF(S1, b)}, {"c", OFF(S1, c)}}, sizeof(S1), alignof(S1));
    EXPECT_EQ(OFF(S1, b), 32);  // the figures of the 32-bit original hold here too
    // a sits at byte 0, b at 4 and c at 8; padding to the int's alignment makes 12 bytes, or 96
    // bits.
    EXPECT_EQ(s1->size, 96);

    ty *u1 = fe_tag(K_UNION, "U1");
    fe_field(u1, "a", T(K_CHAR));
    fe_field(u1, "d", T(K_DOUBLE));
    check(u1, {{"a", 0}, {"d", 0}}, sizeof(U1), alignof(U1));

    ty *s2 = fe_tag(K_STRUCT, "S2");
    fe_field(s2, "a", fe_bits(T(K_INT), 3));
    fe_field(s2, "b", fe_bits(T(K_INT), 5));
    fe_field(s2, "c", fe_bits(T(K_INT), 30));
    check(s2, {{"a", BITS(S2, a)}, {"b", BITS(S2, b)}, {"c", BITS(S2, c)}}, sizeof(S2), alignof(S2));
    EXPECT_EQ(BITS(S2, c), 32);

    ty *s3 = fe_tag(K_STRUCT, "S3");
    fe_field(s3, "c", T(K_CHAR));
    fe_field(s3, "x", fe_bits(T(K_INT), 4));
    fe_field(s3, "s", T(K_SHORT));
    check(s3, {{"c", OFF(S3, c)}, {"x", BITS(S3, x)}, {"s", OFF(S3, s)}}, sizeof(S3), alignof(S3));

    ty *s4 = fe_tag(K_STRUCT, "S4");
    fe_field(s4, "a", T(K_CHAR));
    // An empty name makes an unnamed field, so it is missing from the list of fields compared
    // below.
    fe_field(s4, "", fe_bits(T(K_INT), 0));
    fe_field(s4, "b", T(K_CHAR));
    check(s4, {{"a", 0}, {"b", OFF(S4, b)}}, sizeof(S4), alignof(S4));

    ty *s5 = fe_tag(K_STRUCT, "S5");
    ty *u = fe_type(K_INT, TY_UNSIGNED);
    fe_field(s5, "a", fe_bits(u, 7));
    fe_field(s5, "b", fe_bits(u, 9));
    fe_field(s5, "c", fe_bits(u, 17));
    check(s5, {{"a", BITS(S5, a)}, {"b", BITS(S5, b)}, {"c", BITS(S5, c)}}, sizeof(S5), alignof(S5));

    ty *s6 = fe_tag(K_STRUCT, "S6");
    fe_field(s6, "c", T(K_CHAR));
    fe_field(s6, "", fe_bits(T(K_INT), 4));
    fe_field(s6, "d", T(K_CHAR));
    check(s6, {{"c", 0}, {"d", OFF(S6, d)}}, sizeof(S6), alignof(S6));

    ty *s7 = fe_tag(K_STRUCT, "S7");
    fe_field(s7, "s", fe_bits(T(K_SHORT), 4));
    fe_field(s7, "c", T(K_CHAR));
    fe_field(s7, "d", T(K_DOUBLE));
    fe_field(s7, "i", fe_bits(T(K_INT), 20));
    fe_field(s7, "j", fe_bits(T(K_INT), 20));
    check(s7,
          {{"s", BITS(S7, s)}, {"c", OFF(S7, c)}, {"d", OFF(S7, d)}, {"i", BITS(S7, i)}, {"j", BITS(S7, j)}},
          sizeof(S7), alignof(S7));

    ty *s8 = fe_tag(K_STRUCT, "S8");
    fe_field(s8, "c", T(K_CHAR));
    fe_field(s8, "arr", fe_array(T(K_INT), 3));
    // s1 was laid out by the first check above, so its size and alignment are known when it is
    // used as a field.
    fe_field(s8, "s", s1);
    check(s8, {{"c", 0}, {"arr", OFF(S8, arr)}, {"s", OFF(S8, s)}}, sizeof(S8), alignof(S8));

    ty *s9 = fe_tag(K_STRUCT, "S9");
    fe_field(s9, "c", T(K_CHAR));
    fe_field(s9, "u", fe_bits(fe_type(K_CHAR, TY_UNSIGNED), 2));
    fe_field(s9, "e", T(K_CHAR));
    check(s9, {{"c", 0}, {"u", BITS(S9, u)}, {"e", OFF(S9, e)}}, sizeof(S9), alignof(S9));

    ty *u2 = fe_tag(K_UNION, "U2");
    fe_field(u2, "a", fe_bits(T(K_INT), 3));
    fe_field(u2, "b", T(K_SHORT));
    fe_field(u2, "c", fe_bits(T(K_CHAR), 7));
    // Members of a union all start at bit 0, bit fields included; only the size and alignment
    // depend on the largest needs.
    check(u2, {{"a", 0}, {"b", 0}, {"c", 0}}, sizeof(U2), alignof(U2));
}

namespace {

// The built-in record is written as the first member, the place the front end gives it in front of
// the declared fields.
struct D1 { mi base; double x; char c; };
struct N1 { ni base; int n; };
struct B2 { mi base; int a; };
struct D2 { B2 b; char c; };
// The header in front of an unshared value is spelled out as a member, so the compiler works out
// the padding before it.
struct UV { char c; uv hdr; int v; double d; };

}  // namespace

TEST_F(Layout, ObjectTypesFollowTheirBuiltInRecord) {
    ty *d1 = fe_tag(K_SUBMODEL, "D1");
    fe_field(d1, "x", T(K_DOUBLE));
    fe_field(d1, "c", T(K_CHAR));
    check(d1, {{"x", OFF(D1, x)}, {"c", OFF(D1, c)}}, sizeof(D1), alignof(D1));

    ty *n1 = fe_tag(K_SERVICE_NODE, "N1");
    fe_field(n1, "n", T(K_INT));
    check(n1, {{"n", OFF(N1, n)}}, sizeof(N1), alignof(N1));

    // a derived type: its base's fields come first, and its own after the
    // base's padding, as in a C++ record that holds or derives from the base
    ty *b2 = fe_tag(K_SUBMODEL, "B2");
    fe_field(b2, "a", T(K_INT));
    // The base has to be complete before the derived type can start after it.
    tg_layout(b2);
    ty *d2 = fe_tag(K_SUBMODEL, "D2", b2);
    fe_field(d2, "c", T(K_CHAR));
    // Field a keeps the offset it has in the base, and c starts only after the whole of B2, tail
    // padding included.
    check(d2, {{"a", OFF(B2, a)}, {"c", OFF(D2, c)}}, sizeof(D2), alignof(D2));

    // an unshared field: the prototype header, then the value
    ty *uvr = fe_tag(K_STRUCT, "UV");
    fe_field(uvr, "c", T(K_CHAR));
    id *v = fe_field(uvr, "v", T(K_INT), STG_UNSHARED);
    fe_field(uvr, "d", T(K_DOUBLE));
    check(uvr, {{"c", 0}, {"v", OFF(UV, hdr)}, {"d", OFF(UV, d)}}, sizeof(UV), alignof(UV));
    // The field's address is that of the header; the value lies sizeof(uv) bytes further on.
    EXPECT_EQ(v->address + 8 * (long)sizeof(uv), OFF(UV, v));

    // members that are no data fields take no room
    ty *s = fe_tag(K_STRUCT, "Skip");
    fe_field(s, "e", T(K_INT), K_EXTERN);
    fe_field(s, "st", T(K_INT), K_STATIC);
    fe_field(s, "nf", T(K_INT))->flags |= ID_NO_FIELD;
    fe_field(s, "lab", T(K_INT))->flags |= ID_LABEL;
    fe_field(s, "x", T(K_CHAR));
    // With the extern, the static and the two flagged members left out, x is the first real field,
    // so the record is a single byte.
    check(s, {{"x", 0}}, 1, 1);

    // no room follows a transaction's record for fields
    ty *t = fe_tag(K_TRANS, "job");
    fe_field(t, "f", T(K_INT));
    EXPECT_EQ(fe_said([&] { tg_layout(t); }), "KEL/rti: ERROR, trans type job cannot have data field f\n");
    // Despite the refused field, the type still gets the full size of the built-in record.
    EXPECT_EQ(t->size, long(8 * sizeof(t_trans)));
}

TEST_F(Layout, AlignmentIsCappedAndChainsAreBounded) {
    // A copy is changed because T hands out the shared basic type, which other types use as well.
    ty *wide = ty_dup(T(K_DOUBLE));
    wide->align = 128;
    wide->size = 128;
    ty *s = fe_tag(K_STRUCT, "W");
    fe_field(s, "c", T(K_CHAR));
    fe_field(s, "w", wide);
    tg_layout(s);
    // The field still gets its 128-bit alignment; only the record's own alignment is held at 64.
    // The size is 128 for c and its padding plus 128 for w, so 256.
    EXPECT_EQ(cx_lookup("w", ID_ORDINARY, s->members)->address, 128);
    EXPECT_EQ(s->align, 64);
    EXPECT_EQ(s->size, 256);
    // a chain of more than 40 contexts is refused, not walked past its end
    ty *b = fe_tag(K_STRUCT, "L0");
    // The loop makes L1 to L40 on top of L0, so the last type has 41 contexts in its chain, one
    // more than is allowed.
    for (int i = 1; i <= 40; ++i) b = fe_tag(K_STRUCT, ("L" + std::to_string(i)).c_str(), b);
    EXPECT_EQ(fe_said([&] { tg_layout(b); }), "KEL/rti: ERROR, too many levels of derivation for struct L40\n");
}

TEST_F(Layout, SizeLinesOfFeatureBit1) {
    ty *s = fe_tag(K_STRUCT, "S1");
    fe_field(s, "a", T(K_CHAR));
    fe_field(s, "b", T(K_INT));
    fe_field(s, "x", fe_bits(T(K_INT), 3));
    // char and int are sized before the switch is turned on; otherwise their own lines would be
    // mixed into the expected text.
    ty_size(0, T(K_CHAR));
    ty_size(0, T(K_INT));
    sw_feature |= 0x2;
    // Each figure is given in bytes with the bits in brackets. Field x shows the rounding: 3 bits
    // print as one byte, at byte 8, just after b.
    EXPECT_EQ(fe_said([&] { tg_layout(s); }),
              "struct S1 field a size=1(8), align=1(8), offset=0(0)\n"
              "struct S1 field b size=4(32), align=4(32), offset=4(32)\n"
              "struct S1 field x size=1(3), align=4(32), offset=8(64)\n"
              "struct S1 size=12, align=4\n");
    // quiet sizing keeps its lines
    EXPECT_EQ(fe_said([&] { ty_size(TS_QUIET, ap_ty[57]); }), "type short size=2, align=2\n");
    EXPECT_EQ(fe_said([&] { ty_size(TS_QUIET, ap_ty[57]); }), "");  // computed once
}

TEST_F(Layout, ParameterSlots) {
    ty *d = ty_create(K_FUNCTION, nullptr);
    ty *f = ty_build(d, T(K_INT));
    ty *rec = fe_tag(K_STRUCT, "R");
    // Each parameter that gets a slot starts a new one of 64 bits, whatever its type: i at 0, d at
    // 64, r at 128 and m at 192. An address of -1 marks entries that get none: a tag, a plain
    // local and a void parameter.
    struct {
        const char *name;
        uint32_t flags;
        ty *type;
        long address;
    } ids[] = {
        {"i", ID_ORDINARY | ID_PARAM, T(K_INT), 0},
        {"tag", ID_TAG | ID_PARAM, T(K_INT), -1},
        {"d", ID_ORDINARY | ID_PARAM, T(K_DOUBLE), 64},
        {"local", ID_ORDINARY, T(K_INT), -1},
        {"r", ID_ORDINARY | ID_PARAM, rec, 128},
        {"v", ID_ORDINARY | ID_PARAM, T(K_VOID), -1},
        {"m", ID_ORDINARY | ID_PARAM, T(K_SUBMODEL), 192},
    };
    for (auto &i : ids) {
        id *p = id_create(i.flags, i.name);
        p->type = i.type;
        // The identifiers are added straight to the function's members, so the contexts they
        // belong to are set by hand.
        p->declaring = p->home = f->members;
        // The odd starting address proves that the layout writes every entry, including those that
        // must become -1.
        id_add(p)->address = 12345;
    }
    fn_layout_params(f);
    // The members are expected in the order they were added, so the list can be walked in step
    // with the table.
    id *p = f->members->first;
    for (auto &i : ids) {
        EXPECT_EQ(p->address, i.address) << i.name;
        p = p->next;
    }
    // Four slots of 64 bits make 256.
    EXPECT_EQ(f->size, 256);
    ty *none = ty_build(ty_create(K_FUNCTION, nullptr), T(K_INT));
    fn_layout_params(none);
    EXPECT_EQ(none->size, 0);
}

TEST_F(Layout, AddressCheck) {
    // The array is aligned to 8 bytes, so its start suits an int and the address one byte further
    // on surely does not.
    alignas(8) static int cell[2];
    EXPECT_EQ(ty_p_legal(T(K_INT), cell), 1);
    EXPECT_EQ(fe_said([&] { EXPECT_EQ(ty_p_legal(T(K_INT), nullptr), 0); }), "KEL/rti: ERROR, bad address NULL\n");
    const char *odd = reinterpret_cast<const char *>(cell) + 1;
    char want[80];
    // The expected text is built at run time because the address differs between runs; the
    // alignment in it is in bytes.
    snprintf(want, sizeof want, "KEL/rti: ERROR, bad address 0x%lx or alignment 4\n", (unsigned long)odd);
    EXPECT_EQ(fe_said([&] { EXPECT_EQ(ty_p_legal(T(K_INT), odd), 0); }), want);
    // a type without size accepts any address
    EXPECT_EQ(ty_p_legal(ty_build(ty_create(K_FUNCTION, nullptr), T(K_INT)), nullptr), 1);
}
