// Tests of segmented stacks, hash tables, character escapes and bit fields.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "escape.h"
#include "hash.h"
#include "stack.h"

// ---- segmented stacks ------------------------------------------------------

TEST(Containers, StackDefaultChunkIsMultipleOfElement) {
    // A chunk size of 0 asks for the default, rounded up so that whole elements fill the chunk.
    // For 24-byte elements the only size that meets all three conditions is 683 * 24 = 16392.
    ss_stack *s = ss_create(24, 0);
    EXPECT_EQ(s->chunk_size % 24, 0);
    EXPECT_GE(s->chunk_size, 16384);
    EXPECT_LT(s->chunk_size, 16384 + 24);
    ss_destroy(s);
}

TEST(Containers, StackPushAcrossChunkAndPopBack) {
    ss_stack *s = ss_create(1, 32);
    char *a = (char *)ss_push(s, 24);
    ASSERT_NE(a, nullptr);
    ss_chunk *first = s->current;
    // 8 bytes left: 10 bytes go to a new chunk, never straddling
    char *b = (char *)ss_push(s, 10);
    EXPECT_NE(s->current, first);
    EXPECT_EQ(b, s->current->base);
    // Indices count the bytes in use and skip the unused tail of a chunk. The first chunk holds
    // 24, so b has index 24 although 8 bytes of that chunk lie idle between them.
    EXPECT_EQ(ss_index(s, b), 24);
    EXPECT_EQ(ss_pnt(s, 24), b);
    EXPECT_EQ(ss_pnt(s, 23), a + 23);
    // 24 + 10 bytes are in use, so 34 is the first index past the top and has no address.
    EXPECT_EQ(ss_pnt(s, 34), nullptr);
    // popping those 10 bytes returns to the first chunk's top
    EXPECT_EQ(ss_pop(s, 10), a + 24);
    EXPECT_EQ(s->current, first);
    // the second chunk is reused by the next push that fits it
    ss_chunk *second = first->next;
    // 20 bytes do not fit in the 8 left, so the stack moves on to the chunk kept from before
    // instead of allocating one.
    char *c = (char *)ss_push(s, 20);
    EXPECT_EQ(s->current, second);
    EXPECT_EQ(c, second->base);
    // a push larger than a chunk gets a chunk of several chunk sizes
    char *d = (char *)ss_push(s, 70);
    // 70 bytes need three chunks of 32, since two give only 64; the item stays contiguous in one
    // block of 96.
    EXPECT_EQ(s->current->end - s->current->base, 96);
    EXPECT_EQ(d, s->current->base);
    for (int i = 0; i < 70; i++) EXPECT_EQ(d[i], 0) << "zero-filled";
    ss_destroy(s);
}

// There is no earlier chunk to fall back to, so the first one stays current with its top at its
// base. The address a still equals that base but no longer resides, because the contents end
// before the top.
TEST(Containers, StackPopWholeFirstChunkLeavesEmpty) {
    ss_stack *s = ss_create(4, 64);
    char *a = (char *)ss_push(s, 16);
    EXPECT_EQ(ss_pop(s, 16), a);
    EXPECT_EQ(s->current, s->first);
    EXPECT_EQ(s->first->top, s->first->base);
    EXPECT_EQ(ss_resides(s, a), 0);
    ss_destroy(s);
}

TEST(Containers, StackSetResidesOffsetDump) {
    ss_stack *s = ss_create(8, 32);
    char *a = (char *)ss_push(s, 16);
    // A push of 0 bytes moves nothing and returns the present top, which serves as a mark for
    // ss_set later.
    void *mark = ss_push(s, 0);
    EXPECT_EQ(mark, a + 16);
    // 24 bytes do not fit in the 16 left, so b opens a second chunk, and c then fills it exactly:
    // 24 + 8 = 32.
    char *b = (char *)ss_push(s, 24);  // new chunk
    char *c = (char *)ss_push(s, 8);
    EXPECT_EQ(ss_resides(s, a + 8), 1);
    EXPECT_EQ(ss_resides(s, a + 4), 0) << "not at an element boundary";
    EXPECT_EQ(ss_resides(s, c), 1);
    EXPECT_EQ(ss_offset(s, 8), c);
    // Going back 32 bytes uses up the whole current chunk. The answer is the top of the chunk
    // before it, the place a pop of 32 would return to, and not the base of the current one.
    EXPECT_EQ(ss_offset(s, 32), a + 16) << "exactly the current chunk: the previous top";
    EXPECT_EQ(s->current->top, c + 8) << "ss_offset leaves the stack as it was";

    struct rec {
        std::vector<std::pair<int, long>> calls;
    } r;
    auto fn = [](int what, long n, void *p) -> long {
        // The callback has no captures, so its record arrives through p. Calls with 1 are answered
        // with n and left out of the record; the others are kept to compare their order.
        if (what != 1) static_cast<rec *>(p)->calls.push_back({what, n});
        return what == 1 ? n : 0;
    };
    EXPECT_EQ(ss_dump(s, fn, &r), 0);
    ASSERT_EQ(r.calls.size(), 2u);
    EXPECT_EQ(r.calls[0], (std::pair<int, long>(0, 8)));
    // The closing call has -1 and the total number of bytes, 16 + 24 + 8 = 48, without the unused
    // tail of the first chunk.
    EXPECT_EQ(r.calls[1], (std::pair<int, long>(-1, 48)));

    // Setting the stack to the mark drops b and c together and makes the first chunk current
    // again.
    EXPECT_EQ(ss_set(s, mark), mark);
    EXPECT_EQ(s->current, s->first);
    EXPECT_EQ(ss_resides(s, b), 0) << "popped contents no longer reside";
    ss_destroy(s);
}

// ss_index only reports a foreign pointer and returns 0, which is also a valid index; the other
// misuses end the process. EXPECT_DEATH runs its statement in a child process, so the stack here
// keeps its 4 bytes throughout.
TEST(Containers, StackMisuseIsDiagnosed) {
    ss_stack *s = ss_create(1, 16);
    ss_push(s, 4);
    char outside[4];
    testing::internal::CaptureStderr();
    EXPECT_EQ(ss_index(s, outside), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("ss_index: item not stacked"),
              std::string::npos);
    EXPECT_DEATH(ss_pop(s, 5), "ss_pop: pointer is not on stack");
    EXPECT_DEATH(ss_set(s, outside), "ss_set: pointer is not on stack");
    EXPECT_DEATH(ss_pnt(s, -1), "ss_pnt: invalid index");
    // The chunk size must be a multiple of the element size, and 12 is not a multiple of 8.
    EXPECT_DEATH(ss_create(8, 12), "ss_create: invalid parameters");
    EXPECT_DEATH(ss_create(-1, 12), "ss_create: invalid parameters");
    ss_destroy(s);
}

// ---- hash tables -----------------------------------------------------------

static intptr_t op(ht_table *t, int o, intptr_t v, const char *k) {
    // Takes the length from the text and passes -1 where a bucket index could be given, so the
    // table works out the bucket from the key.
    return ht_oper(o, t, v, k, (long)strlen(k), -1);
}

TEST(Containers, HashFunction) {
    // h = len + 43691; per byte h = (h >> 16) + ((c ^ h) & 0xffff)
    uint32_t h = 2 + 43691;
    // For "ab" the start value 2 + 43691 is 0xaaad. Mixing in 'a' (0x61) gives 0xaacc and then 'b'
    // (0x62) gives 0xaaae, which is 43694 and below the modulus.
    h = (h >> 16) + (('a' ^ h) & 0xffff);
    h = (h >> 16) + (('b' ^ h) & 0xffff);
    EXPECT_EQ(ht_hash(1000003, "ab", 2), (long)(h % 1000003));
    EXPECT_EQ(ht_hash(1, "xyz", 3), 0);
}

// The first intern adds the key, and the second finds it and sets its flag. Only then does
// HT_FIND_FLAGGED see the entry, while HT_FIND sees it either way.
TEST(Containers, HashInternFlagsOnce) {
    ht_table *t = ht_create(7);
    EXPECT_EQ(op(t, HT_FIND_FLAGGED, 0, "alpha"), 0);
    EXPECT_EQ(op(t, HT_INTERN, 11, "alpha"), 11) << "new key added";
    EXPECT_EQ(op(t, HT_FIND_FLAGGED, 0, "alpha"), 0) << "not yet seen twice";
    EXPECT_EQ(op(t, HT_INTERN, 22, "alpha"), 11) << "known key keeps its value";
    EXPECT_EQ(op(t, HT_FIND_FLAGGED, 0, "alpha"), 11);
    EXPECT_EQ(op(t, HT_INTERN, 33, "alpha"), 11);
    EXPECT_EQ(op(t, HT_FIND, 0, "alpha"), 11) << "a flagged entry is still found";
    // The length takes part in the comparison, so a prefix of a stored key is not a match.
    EXPECT_EQ(op(t, HT_FIND, 0, "alph"), 0);
    EXPECT_EQ(op(t, 7, 0, "alpha"), 0) << "unknown operation";
    ht_destroy(t);
}

TEST(Containers, HashDuplicatesAndRemovalWhileIterating) {
    ht_table *t = ht_create(1);  // one bucket: every key in one chain
    for (intptr_t v = 1; v <= 5; v++) op(t, HT_ADD, v, "k");
    op(t, HT_ADD, 99, "other");
    // the chain holds the newest first: 99, 5, 4, 3, 2, 1
    std::vector<intptr_t> seen;
    // HT_FIND places the table's cursor and HT_FIND_NEXT goes on from it, passing over entries
    // with other keys. The walk ends on 0, so the values stored here start at 1.
    for (intptr_t v = op(t, HT_FIND, 0, "k"); v; v = op(t, HT_FIND_NEXT, 0, "k")) seen.push_back(v);
    EXPECT_EQ(seen, (std::vector<intptr_t>{5, 4, 3, 2, 1}));
    EXPECT_EQ(op(t, HT_FIND, 3, "k"), 3) << "find with a value";
    // remove the even values while walking with the cursor
    std::vector<intptr_t> kept;
    intptr_t v = op(t, HT_FIND, 0, "k");
    while (v) {
        if (v % 2 == 0) {
            // The value picks one entry among those with the same key. After 4 is removed the
            // cursor stands so that the next find returns 3; if it moved on once more, 3 would be
            // skipped.
            EXPECT_EQ(op(t, HT_REMOVE, v, "k"), v);
            // after a removal the walk continues at the removed entry's successor
            v = op(t, HT_FIND_NEXT, 0, "k");
            continue;
        }
        kept.push_back(v);
        v = op(t, HT_FIND_NEXT, 0, "k");
    }
    EXPECT_EQ(kept, (std::vector<intptr_t>{5, 3, 1}));
    // remove-next from the cursor takes every remaining match in turn
    EXPECT_EQ(op(t, HT_REMOVE, 0, "k"), 5);
    EXPECT_EQ(op(t, HT_REMOVE_NEXT, 0, "k"), 3);
    EXPECT_EQ(op(t, HT_REMOVE_NEXT, 0, "k"), 1);
    testing::internal::CaptureStderr();
    // With no match left, a removal returns 0 and reports it; a find that runs out is silent.
    EXPECT_EQ(op(t, HT_REMOVE_NEXT, 0, "k"), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("object not removed - not hashed"),
              std::string::npos);
    EXPECT_EQ(op(t, HT_FIND, 0, "other"), 99);
    ht_destroy(t);
}

TEST(Containers, HashBlocksAndFreeList) {
    ht_table *t = ht_create(13);
    static char keys[3000][8];
    for (int i = 0; i < 3000; i++) {
        snprintf(keys[i], sizeof keys[i], "k%d", i);
        op(t, HT_ADD, i + 1, keys[i]);
    }
    // 3000 entries at 1023 to a block need three blocks, as two hold only 2046.
    EXPECT_EQ(t->n_alloc, 3 * 1024) << "1023 entries per block";
    for (int i = 0; i < 3000; i++) ASSERT_EQ(op(t, HT_FIND, 0, keys[i]), i + 1);
    for (int i = 0; i < 3000; i += 2) ASSERT_EQ(op(t, HT_REMOVE, 0, keys[i]), i + 1);
    // 1500 entries were freed and 1500 are added, so the free list covers them all. The negative
    // values tell the new entries from the old: keys[10] now has -11, and keys[11] still has 12.
    for (int i = 0; i < 3000; i += 2) op(t, HT_ADD, -(i + 1), keys[i]);
    EXPECT_EQ(t->n_alloc, 3 * 1024) << "removed entries are reused";
    EXPECT_EQ(op(t, HT_FIND, 0, keys[10]), -11);
    EXPECT_EQ(op(t, HT_FIND, 0, keys[11]), 12);
    ht_destroy(t);
}

TEST(Containers, HashMisuseIsDiagnosed) {
    ht_table *t = ht_create(3);
    EXPECT_DEATH(ht_create(0), "ht_create: invalid parameter");
    EXPECT_DEATH(ht_oper(0, t, 0, nullptr, 1, -1), "ht_oper: invalid parameter");
    EXPECT_DEATH(ht_oper(0, t, 0, "a", -1, -1), "ht_oper: invalid parameter");
    // A table of 3 buckets has the indices 0 to 2, so 3 is just out of range.
    EXPECT_DEATH(ht_oper(0, t, 0, "a", 1, 3), "ht_oper: invalid parameter");
    testing::internal::CaptureStderr();
    // hs_find differs from ht_oper in that a bad bucket index is only reported and gives null, and
    // the process goes on.
    EXPECT_EQ(hs_find(t, 0, "a", 1, 5, 0), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("hs_find: invalid hash index"),
              std::string::npos);
    ht_destroy(t);
}

// ---- escapes -------------------------------------------------------------------

TEST(Containers, EscapeReading) {
    // The third field is how many characters are consumed. Octal needs a leading 0: "\0101" is 65
    // with 5 used, while "\101" is just the character '1' with 2 used. Digits stop at the first
    // one that does not fit, so "\089" gives 0 and leaves "89". A lone backslash stands for
    // itself, and a byte such as 0xe9 is not sign-extended.
    struct {
        const char *text;
        long value;
        int used;
    } cases[] = {
        {"a", 'a', 1},          {"\\x41", 65, 4},     {"\\X4a!", 74, 4},   {"\\0101", 65, 5},
        {"\\101", '1', 2},      {"\\q", 'q', 2},      {"\\a", 7, 2},       {"\\b", 8, 2},
        {"\\f", 12, 2},         {"\\n", 10, 2},       {"\\r", 13, 2},      {"\\t", 9, 2},
        {"\\v", 11, 2},         {"\\0", 0, 2},        {"\\089", 0, 2},     {"\\\\", '\\', 2},
        {"\\'", '\'', 2},       {"\\", '\\', 1},      {"", 0, 0},          {"\\x", 0, 2},
        {"\\x123456789", 0x23456789, 11},  // long runs keep the low 32 bits
        {"\\0777777777777", (long)(0777777777777ull & 0xffffffffu), 14},
        {"\xe9", 0xe9, 1},
    };
    for (auto &c : cases) {
        const char *after = nullptr;
        EXPECT_EQ(cf_str2c(c.text, &after), c.value) << c.text;
        EXPECT_EQ(after - c.text, c.used) << c.text;
    }
}

// A value may pack several characters, written from the lowest byte up with zero high bytes left
// out: 0x434241 gives "ABC", and 0x0a00 gives "\0" and then "\n". Unprintable bytes without a
// letter of their own take a 0 and three octal digits.
TEST(Containers, EscapeWriting) {
    struct {
        long value;
        const char *text;
    } cases[] = {
        {'A', "A"},           {'\'', "\\'"},      {'"', "\\\""},       {0, "\\0"},
        {8, "\\b"},           {9, "\\t"},         {10, "\\n"},         {11, "\\v"},
        {12, "\\f"},          {13, "\\r"},        {1, "\\0001"},       {0x7f, "\\0177"},
        {0xff, "\\0377"},     {'\\', "\\\\"},     {' ', " "},          {0x434241, "ABC"},
        {0x0a00, "\\0\\n"},   {0x41424344, "DCBA"},
    };
    for (auto &c : cases) EXPECT_STREQ(cf_c2str(c.value), c.text) << c.value;
}

// Whatever one direction writes for a single byte, the other must read back whole, with nothing
// left over.
TEST(Containers, EscapeRoundTrip) {
    for (int c = 0; c < 256; c++) {
        const char *after;
        std::string t = cf_c2str(c);
        EXPECT_EQ(cf_str2c(t.c_str(), &after), c) << t;
        EXPECT_EQ(*after, 0) << t;
    }
}

TEST(Containers, EscapedStringCopy) {
    char out[32];
    EXPECT_EQ(cf_c_string(out, "a\"b\n\x01", sizeof out), out);
    EXPECT_STREQ(out, "a\\\"b\\n\\0001");
    EXPECT_EQ(cf_c_string(out, "abc", 4), out) << "exactly fits with the zero";
    EXPECT_STREQ(out, "abc");
    // Four characters and the zero need five bytes, so the copy is cut to what fits and null tells
    // the caller so.
    EXPECT_EQ(cf_c_string(out, "abcd", 4), nullptr);
    EXPECT_STREQ(out, "abc") << "cut, terminated";
    // The newline takes two characters as an escape, making five bytes with the zero. It is left
    // out whole, since half of it would leave a stray backslash.
    EXPECT_EQ(cf_c_string(out, "ab\n", 4), nullptr);
    EXPECT_STREQ(out, "ab") << "an escape is never split";
}

// ---- bit fields -----------------------------------------------------------------

TEST(Containers, BitFieldsEveryOffset) {
    // Widths stop at 31 because shifting a 32-bit value by 32 is undefined in the mask below; the
    // whole word has its own test.
    for (int width = 1; width <= 31; width++) {
        for (int off = 0; off + width <= 32; off++) {
            uint32_t w = 0xa5c3e10fu;
            uint32_t mask = ((1u << width) - 1) << off;
            EXPECT_EQ(cf_getbits(&w, off, width), (w & mask) >> off);
            uint32_t v = 0x5a5a5a5au;
            cf_putbits(&w, off, width, v);
            // Bits outside the field keep their value, and bits of v too high for it are cut off.
            // With offset 8 and width 4 the field 1 becomes 0xa, and the word goes from 0xa5c3e10f
            // to 0xa5c3ea0f.
            EXPECT_EQ(w, (0xa5c3e10fu & ~mask) | ((v << off) & mask)) << off << " " << width;
            EXPECT_EQ(cf_getbits(&w, off, width), v & (mask >> off));
        }
    }
}

TEST(Containers, BitFieldsFollowTheCompilersLayout) {
    // The first four fields take 3 + 5 + 13 + 11 = 32 bits and fill one word exactly, so e starts
    // at bit 32. Each value set below fits its field's width.
    struct bf {
        unsigned a : 3;
        unsigned b : 5;
        unsigned c : 13;
        unsigned d : 11;
        unsigned e : 7;
    } x;
    memset(&x, 0, sizeof x);
    x.a = 5;
    x.b = 17;
    x.c = 4097;
    x.d = 1000;
    x.e = 99;
    EXPECT_EQ(cf_getbits(&x, 0, 3), 5u);
    EXPECT_EQ(cf_getbits(&x, 3, 5), 17u);
    EXPECT_EQ(cf_getbits(&x, 8, 13), 4097u);
    EXPECT_EQ(cf_getbits(&x, 21, 11), 1000u);
    EXPECT_EQ(cf_getbits(&x, 32, 7), 99u) << "the next word";
    cf_putbits(&x, 3, 5, 9);
    cf_putbits(&x, 32, 7, 3);
    EXPECT_EQ(x.a, 5u);
    EXPECT_EQ(x.b, 9u);
    EXPECT_EQ(x.c, 4097u);
    EXPECT_EQ(x.e, 3u);
}

TEST(Containers, BitFieldsUnalignedAddressAndWholeWord) {
    uint32_t w[2] = {0x11223344u, 0x55667788u};
    char *p = (char *)w;
    EXPECT_EQ(cf_getbits(p + 1, 0, 8), 0x33u) << "byte 1 is bits 8..15";
    // Byte 5 is the second lowest byte of the second word, 0x77, and the offset of 4 selects its
    // upper half.
    EXPECT_EQ(cf_getbits(p + 5, 4, 4), 0x7u);
    EXPECT_EQ(cf_getbits(w, 0, 32), 0x11223344u);
    EXPECT_EQ(cf_getbits(w, 5, 40), 0x11223344u) << "width 32 or more: the whole word";
    cf_putbits(w, 0, 32, 0xdeadbeefu);
    EXPECT_EQ(w[0], 0xdeadbeefu);
    // The low half of the result is the top digit of the first word, 0xd, and the high half is the
    // bottom digit of the second, 0x8.
    EXPECT_EQ(cf_getbits(w, 28, 8), 0x8du) << "a field running on into the next word";
    // The store is split in the same way: the 2 goes to the top of the first word, the 4 to the
    // bottom of the second, and the other digits stay.
    cf_putbits(w, 28, 8, 0x42);
    EXPECT_EQ(w[0], 0x2eadbeefu);
    EXPECT_EQ(w[1], 0x55667784u);
    // A field of width 0 holds nothing and reads as 0.
    EXPECT_EQ(cf_getbits(w, 3, 0), 0u);
}
