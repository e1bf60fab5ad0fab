// Macros of the command language: definition (with a warning when a name is
// redefined to a different text), expansion by pushing the text back into
// the command file being read, and removal.
#include "vez_lx.h"

#include <cctype>
#include <cstring>

#include "exception.h"
#include "hash.h"
#include "stack.h"
#include "vez_ir.h"

ss_stack *p_ss_perm = nullptr;
ht_table *p_ht_macro = nullptr;

namespace {

// The lexicon makes the store and the table at its initialisation; until
// then the first macro makes them.
void lx_ensure() {
    if (!p_ss_perm) p_ss_perm = ss_create(8, 0);
    if (!p_ht_macro) p_ht_macro = ht_create(61);
}

lx_macro_rec *find(const char *name) {
    lx_ensure();
    return (lx_macro_rec *)ht_oper(HT_FIND, p_ht_macro, 0, name, (int)strlen(name), -1);
}

bool blank(char c) { return isspace((unsigned char)c) != 0; }

}  // namespace

bool lx_same_text(const char *a, int la, const char *b, int lb) {
    int i = 0, j = 0;
    while (i < la && j < lb) {
        if (blank(a[i]) || blank(b[j])) {
            if (!blank(a[i]) || !blank(b[j])) return false;
            while (i < la && blank(a[i])) ++i;
            while (j < lb && blank(b[j])) ++j;
        } else if (a[i++] != b[j++]) {
            return false;
        }
    }
    return i == la && j == lb;
}

lx_macro_rec *lx_macro(const char *name, const char *text) {
    lx_ensure();
    if (!text) text = "";
    lx_macro_rec *m = (lx_macro_rec *)ss_push(p_ss_perm, sizeof(lx_macro_rec));
    if (!m) {
        cf_exception(CF_ERROR, "could not allocate memory for macro definition");
        return nullptr;
    }
    m->name = name;
    m->text = text;
    m->len = (int32_t)strlen(text);
    int nl = (int)strlen(name);
    lx_macro_rec *old = (lx_macro_rec *)ht_oper(HT_FIND, p_ht_macro, 0, name, nl, -1);
    if (!old) {
        ht_oper(HT_ADD, p_ht_macro, (intptr_t)m, name, nl, -1);
        return m;
    }
    if (!lx_same_text(old->text, old->len, text, m->len)) {
        cf_exceptionf(CF_WARNING, "macro %s redefined", name);
        old->text = text;
        old->len = m->len;
    }
    ss_pop(p_ss_perm, sizeof(lx_macro_rec));
    return old;
}

lx_macro_rec *lx_macro_expand(const char *name) {
    lx_macro_rec *m = find(name);
    if (m)
        for (int i = m->len; i-- > 0;) fl_unput((unsigned char)m->text[i]);
    return m;
}

int lx_undef(const char *name) {
    lx_macro_rec *m = find(name);
    if (!m) return 0;
    ht_oper(HT_REMOVE, p_ht_macro, (intptr_t)m, name, (int)strlen(name), -1);
    if (ss_offset(p_ss_perm, sizeof(lx_macro_rec)) == (void *)m) ss_pop(p_ss_perm, sizeof(lx_macro_rec));
    return 1;
}
