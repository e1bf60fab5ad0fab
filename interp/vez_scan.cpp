// The keyword table: the text of every kind code, the lengths, and the hash
// of the named codes' texts in both cases, which tells the parser's error
// rule whether a misplaced token was a keyword or operator.
#include "vez_scan.h"

#include <cctype>
#include <cstring>

#include "exception.h"
#include "hash.h"
#include "stack.h"

namespace {

// codes 1..255 are characters: each written as itself, except the control
// and high characters ("?") and the two that are operators of nodes
struct char_texts {
    char t[256][2];
};
constexpr char_texts make_char_texts() {
    char_texts c{};
    for (int i = 0; i < 256; ++i) {
        c.t[i][0] = (i < 32 || i >= 127) ? '?' : char(i);
        c.t[i][1] = 0;
    }
    return c;
}
constexpr char_texts k_chars = make_char_texts();

constexpr std::array<const char *, K_N_KINDS + 1> make_keywords() {
    std::array<const char *, K_N_KINDS + 1> a{};
    for (int i = 1; i < 256; ++i) a[i] = k_chars.t[i];
    a[K_CAST] = "cast";
    a[' '] = " ";
    a[K_FUNCTION] = "function";
    a[K_ARRAY] = "array";
    for (const kind_row &r : a_kind_rows) a[r.code] = r.text;
    a[K_N_KINDS] = nullptr;
    return a;
}

}  // namespace

constinit const std::array<const char *, K_N_KINDS + 1> ap_yy_keyword = make_keywords();
int as_yy_keyword[K_N_KINDS + 1];
ht_table *p_ht_yy;
ss_stack *p_ss_yy;

// a copy of text (len bytes) with its terminating zero on the character store
static char *yy_copy(const char *text, long len) {
    char *c = (char *)ss_push(p_ss_yy, len + 1);
    memcpy(c, text, (size_t)len);
    c[len] = 0;
    return c;
}

int sc_init() {
    if (!p_ss_yy)
        p_ss_yy = ss_create(1, 1024);
    else
        ss_set(p_ss_yy, p_ss_yy->first->base);
    ht_destroy(p_ht_yy);
    p_ht_yy = ht_create(251);
    for (int i = 0; ap_yy_keyword[i]; ++i) {
        long len = (long)strlen(ap_yy_keyword[i]);
        as_yy_keyword[i] = (int)len;
        if (i < K_FIRST_NAMED) continue;
        char *c = yy_copy(ap_yy_keyword[i], len);
        ht_oper(HT_ADD, p_ht_yy, (intptr_t)c, c, len + 1, -1);
        char *u = yy_copy(ap_yy_keyword[i], len);
        for (char *p = u; *p; ++p) *p = (char)toupper((unsigned char)*p);
        if (ht_oper(HT_INTERN, p_ht_yy, (intptr_t)u, u, len + 1, -1) != (intptr_t)u)
            ss_pop(p_ss_yy, len + 1);
    }
    as_yy_keyword[K_N_KINDS] = 0;
    return 0;
}

int sc_keyword(const char *text, int length) {
    if (!text) return 0;
    length = length < 1 ? (int)strlen(text) : (int)strnlen(text, (size_t)length);
    if (length == 1) {
        unsigned char c = (unsigned char)text[0];
        if (isalpha(c) || c == '_' || c == '$') return 0;
    } else {
        // no keyword is this long; the key includes the terminating zero
        char key[64];
        if (length >= (int)sizeof key) return 0;
        memcpy(key, text, (size_t)length);
        key[length] = 0;
        if (!ht_oper(HT_FIND, p_ht_yy, 0, key, length + 1, -1)) return 0;
    }
    cf_exceptionf(CF_ERROR, "invalid syntactic use of a keyword, reserved word, or operator %.*s",
                  length, text);
    return 1;
}
