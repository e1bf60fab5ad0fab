// Backslash escapes of character literals and texts, and bit-field access
// in 32-bit words.
#include "escape.h"

#include <cstring>

static int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

long cf_str2c(const char *s, const char **after) {
    const char *p = s;
    uint32_t v = 0;  // unsigned: long digit runs wrap instead of overflowing
    if (*p != '\\') {
        v = (unsigned char)*p;
        if (*p) p++;  // never step over the terminating zero
    } else {
        p++;
        switch (*p) {
        case '\0':  // a lone backslash at the end stands for itself
            v = '\\';
            break;
        case '0':
            while (*p >= '0' && *p <= '7') v = v * 8 + (uint32_t)(*p++ - '0');
            break;
        case 'x':
        case 'X':
            p++;
            for (int d; (d = hex_digit(*p)) >= 0; p++) v = v * 16 + (uint32_t)d;
            break;
        case 'a': v = 7; p++; break;
        case 'b': v = 8; p++; break;
        case 'f': v = 12; p++; break;
        case 'n': v = 10; p++; break;
        case 'r': v = 13; p++; break;
        case 't': v = 9; p++; break;
        case 'v': v = 11; p++; break;
        default: v = (unsigned char)*p++; break;
        }
    }
    if (after) *after = p;
    return (long)v;
}

// escaped form of one byte into out (room for 6); returns its length
static int esc_byte(unsigned char c, char *out) {
    const char *named = nullptr;
    switch (c) {
    case 0: named = "\\0"; break;
    case 8: named = "\\b"; break;
    case 9: named = "\\t"; break;
    case 10: named = "\\n"; break;
    case 11: named = "\\v"; break;
    case 12: named = "\\f"; break;
    case 13: named = "\\r"; break;
    case '"': named = "\\\""; break;
    case '\'': named = "\\'"; break;
    case '\\': named = "\\\\"; break;  // so that the text reads back as one backslash
    default: break;
    }
    if (named) {
        strcpy(out, named);
        return (int)strlen(named);
    }
    if (c >= 32 && c < 127) {
        out[0] = (char)c;
        out[1] = 0;
        return 1;
    }
    out[0] = '\\';
    out[1] = '0';
    out[2] = (char)('0' + ((c >> 6) & 7));
    out[3] = (char)('0' + ((c >> 3) & 7));
    out[4] = (char)('0' + (c & 7));
    out[5] = 0;
    return 5;
}

const char *cf_c2str(long value) {
    static char buf[32];
    uint32_t v = (uint32_t)value;
    char *p = buf;
    do {
        p += esc_byte((unsigned char)(v & 0xff), p);
        v >>= 8;
    } while (v != 0);
    *p = 0;
    return buf;
}

char *cf_c_string(char *dest, const char *src, size_t cap) {
    if (!dest || cap == 0) return nullptr;
    if (!src) src = "";
    size_t n = 0;
    char e[8];
    for (; *src; src++) {
        int k = esc_byte((unsigned char)*src, e);
        if (n + (size_t)k + 1 > cap) {  // cut at a whole escape
            dest[n] = 0;
            return nullptr;
        }
        memcpy(dest + n, e, (size_t)k);
        n += (size_t)k;
    }
    dest[n] = 0;
    return dest;
}

// the aligned word holding bit `offset` from addr, and the offset inside it
static uint32_t *bit_word(const void *addr, int *offset) {
    uintptr_t a = (uintptr_t)addr;
    long off = (long)*offset + (long)(a & 3) * 8;
    a &= ~(uintptr_t)3;
    a += (uintptr_t)(off / 32) * 4;
    *offset = (int)(off % 32);
    return (uint32_t *)a;
}

uint32_t cf_getbits(const void *addr, int offset, int width) {
    if (width <= 0 || offset < 0) return 0;
    uint32_t *w = bit_word(addr, &offset);
    uint32_t word;
    memcpy(&word, w, 4);
    if (width >= 32) return word;
    uint32_t mask = (1u << width) - 1;
    if (offset + width <= 32) return (word >> offset) & mask;
    uint32_t hi;  // the field runs on into the next word
    memcpy(&hi, w + 1, 4);
    uint64_t both = ((uint64_t)hi << 32) | word;
    return (uint32_t)(both >> offset) & mask;
}

void cf_putbits(void *addr, int offset, int width, unsigned long value) {
    if (width <= 0 || offset < 0) return;
    uint32_t *w = bit_word(addr, &offset);
    if (width >= 32) {
        uint32_t v = (uint32_t)value;
        memcpy(w, &v, 4);
        return;
    }
    uint64_t mask = ((1ull << width) - 1) << offset;
    uint64_t v = ((uint64_t)value << offset) & mask;
    uint32_t lo;
    memcpy(&lo, w, 4);
    if (offset + width <= 32) {
        lo = (uint32_t)((lo & ~mask) | v);
        memcpy(w, &lo, 4);
        return;
    }
    uint32_t hi;
    memcpy(&hi, w + 1, 4);
    uint64_t both = (((uint64_t)hi << 32) | lo);
    both = (both & ~mask) | v;
    lo = (uint32_t)both;
    hi = (uint32_t)(both >> 32);
    memcpy(w, &lo, 4);
    memcpy(w + 1, &hi, 4);
}
