// Contexts: creation, the declaration stack, lookups through a context and
// its bases, and the compatibility of two contexts (parameter lists, and
// the levels of two records or object types).
#include "vez_cx.h"

#include "exception.h"
#include "stack.h"
#include "veruve.h"
#include "vez_id.h"
#include "vez_lx.h"
#include "vez_ty.h"

// Builds the scopes in which names are declared and keeps the open ones on a stack threaded
// through their link fields, with p_cx_dcl at its top. cx_create allocates a context from p_ss_cx
// without opening it; cx_push and cx_pop open and close it in strict nesting. Lookups search a
// context's members and then its chain of bases. cx_init must run first, because later contexts
// take their module from the one it installs.
cx *p_cx_dcl;
cx *p_cx_module;
ss_stack *p_ss_cx;

namespace {

// the context pairs being compared, innermost first; the entries live in
// the frames of cx_mismatch
struct cx_pair {
    cx *a, *b;
    cx_pair *next;
};
cx_pair *g_cx_guard;

// Either order counts, so meeting (b, a) while (a, b) is being compared also ends the recursion.
bool guarded(cx *a, cx *b) {
    for (cx_pair *p = g_cx_guard; p; p = p->next)
        if ((p->a == a && p->b == b) || (p->a == b && p->b == a)) return true;
    return false;
}

int kind_of(cx *c) { return c->type ? c->type->kind : 0; }

// Leaving tags and labels aside, a member satisfies either this test or is_method_or_extern, not
// both.
bool is_data_member(id *i) {
    return !(i->flags & (ID_TAG | ID_LABEL)) && !(i->type && i->type->kind == K_FUNCTION) &&
           id_class(i) != K_EXTERN;
}

bool is_method_or_extern(id *i) {
    return !(i->flags & (ID_TAG | ID_LABEL)) &&
           ((i->type && i->type->kind == K_FUNCTION) || id_class(i) == K_EXTERN);
}

// every method or extern member of a has a compatible one of the same key in b
bool members_found(int mode, cx *a, cx *b, bool tolerate_missing) {
    for (id *i = a->first; i; i = i->next) {
        if (!is_method_or_extern(i)) continue;
        if (!(i->flags & ID_ORDINARY)) {
            cf_assert("vez_cx", __LINE__);
            return false;
        }
        // Keys are interned, so comparing the pointers compares the names.
        id *j = b->first;
        while (j && j->key != i->key) j = j->next;
        if (!j) {
            if (tolerate_missing) continue;
            return false;
        }
        if (ty_mismatch(mode, TQ_EXACT, i->type, j->type)) return false;
    }
    return true;
}

// one level of two record or object types: the same owner name, the same
// data members in order, and the methods of each found in the other
bool level_matches(int mode, cx *a, cx *b) {
    if ((a->owner ? a->owner->key : nullptr) != (b->owner ? b->owner->key : nullptr)) return false;
    id *i = a->first, *j = b->first;
    for (;;) {
        while (i && !is_data_member(i)) i = i->next;
        while (j && !is_data_member(j)) j = j->next;
        if (!i || !j) break;
        if (i->key != j->key || ty_mismatch(mode, TQ_EXACT, i->type, j->type)) return false;
        i = i->next;
        j = j->next;
    }
    // Leftover data members on one side make the levels differ.
    if (i || j) return false;
    // In these two modes a may have methods that b lacks, and b's extra methods are not looked
    // for; the other modes search in both directions.
    bool tolerant = mode == TM_REDECL || mode == TM_ASSIGN;
    if (!members_found(mode, a, b, tolerant)) return false;
    return tolerant || members_found(mode, b, a, false);
}

bool params_match(int mode, cx *a, cx *b) {
    const uint32_t p = ID_ORDINARY | ID_PARAM;
    id *i = a->first, *j = b->first;
    for (;;) {
        while (i && (i->flags & p) != p) i = i->next;
        while (j && (j->flags & p) != p) j = j->next;
        // Running out together is the only match, so the parameter counts must agree.
        if (!i || !j) return !i && !j;
        if (ty_mismatch(mode, TQ_EXACT, i->type, j->type)) return false;
        i = i->next;
        j = j->next;
    }
}

// Levels are paired from the outermost base: chains of 3 and 2 contexts compare ca[2] with cb[1]
// and ca[1] with cb[0], leaving ca[0] uncompared.
bool records_match(int mode, cx *a, cx *b) {
    cx *ca[CX_MAX_CHAIN], *cb[CX_MAX_CHAIN];
    int na = cx_chain(a, ca), nb = cx_chain(b, cb);
    if (na < 0 || nb < 0) return false;
    if (na == 1 || nb == 1) return true;
    // from the outermost bases inwards, down to the given contexts
    for (int k = 0; k < na && k < nb; ++k)
        if (!level_matches(mode, ca[na - 1 - k], cb[nb - 1 - k])) return false;
    return true;
}

}  // namespace

int cx_init() {
    cx *c = md_veruve.n_cx > 0 ? (cx *)md_veruve.a_cx : nullptr;
    if (!c || !c->owner || !c->type) {
        cf_assert("vez_cx", __LINE__);
        return 0;
    }
    p_cx_dcl = p_cx_module = c;
    c->flags |= CX_BLOCK_STARTED;
    c->link = c;  // the bottom of the declaration stack
    p_ss_curr = p_ss_perm;
    // The contexts cx_create makes live on this stack, so pointers to them must not be kept across
    // another cx_init.
    ss_destroy(p_ss_cx);
    p_ss_cx = ss_create(sizeof(cx), 74 * (long)sizeof(cx));
    cx_reinit();
    return 0;
}

int cx_reinit() {
    g_cx_guard = nullptr;
    return 0;
}

cx *cx_create(ty *type, id *owner) {
    cx *c = (cx *)ss_push(p_ss_cx, sizeof(cx));
    *c = cx{};
    c->type = type;
    c->owner = owner;
    c->enclosing = p_cx_dcl;
    c->module = p_cx_dcl ? p_cx_dcl->module : nullptr;
    // A record copies the scope of the current context, which is already resolved, so a record
    // nested in records ends up with the scope of the nearest context that is not a record.
    c->scope = type && type->group == GP_RECORD && p_cx_dcl ? p_cx_dcl->scope : c;
    c->linkage = 0;
    return c;
}

cx *cx_push(cx *c) {
    // A non-null link marks a context as being on the stack, which is why it cannot be pushed
    // twice and why the bottom one links to itself.
    if (!c || c->link) {
        cf_assert("vez_cx", __LINE__);
        return p_cx_dcl;
    }
    c->link = p_cx_dcl ? p_cx_dcl : c;
    return p_cx_dcl = c;
}

cx *cx_pop(cx *c) {
    if (!c || c != p_cx_dcl) {
        cf_assert("vez_cx", __LINE__);
        return c;
    }
    p_cx_dcl = c->link == c ? nullptr : c->link;
    // Clearing the link lets the same context be pushed again later.
    c->link = nullptr;
    return c;
}

int cx_chain(cx *c, cx **out) {
    int n = 0;
    for (; c; c = c->base) {
        if (n == CX_MAX_CHAIN) return -1;
        out[n++] = c;
    }
    return n;
}

id *cx_lookup(const char *name, uint32_t mask, cx *c) {
    if (!c || !name) return nullptr;
    return cx_lookup_key(lx_normalize_name(name), mask, c);
}

id *cx_lookup_key(const char *key, uint32_t mask, cx *c) {
    if (!key || key == lx_p_empty) return nullptr;
    for (int n = 0; c && n < CX_MAX_CHAIN; c = c->base, ++n) {
        id *found = nullptr;
        // The scan does not stop at a hit, so the last matching member in the list wins; a base is
        // searched only when this level has none.
        for (id *i = c->first; i; i = i->next)
            if (i->key == key && (i->flags & mask)) found = i;
        if (found) return found;
    }
    return nullptr;
}

// A context also counts as active when it is a base of one on the stack.
cx *cx_active(cx *c) {
    if (!c) return nullptr;
    for (cx *s = p_cx_dcl; s; s = s->link == s ? nullptr : s->link) {
        cx *b = s;
        for (int n = 0; b && n < CX_MAX_CHAIN; b = b->base, ++n)
            if (b == c) return c;
    }
    return nullptr;
}

cx *cx_mismatch(int mode, cx *c1, cx *c2) {
    if (c1 == c2 || !c1 || !c2) return nullptr;
    if (kind_of(c1) != kind_of(c2)) return c1;
    if (guarded(c1, c2)) return nullptr;
    // The guard must be linked before the members are compared, since their types may lead back to
    // this pair. It lives in this frame, so every path below has to reach the line that unlinks
    // it.
    cx_pair guard = {c1, c2, g_cx_guard};
    g_cx_guard = &guard;
    bool same;
    int k = kind_of(c1);
    if (k == K_FUNCTION) {
        same = params_match(mode, c1, c2);
    } else if (ty_is_tag_kind(k)) {
        same = records_match(mode, c1, c2);
    } else {
        cf_assert("vez_cx", __LINE__);
        same = false;
    }
    g_cx_guard = guard.next;
    return same ? nullptr : c1;
}

int cx_load() { return 0; }

int cx_output(int, cx *) { return 0; }

int cx_push2(cx *c) {
    for (int n = 0; c && n < CX_MAX_CHAIN; c = c->base) ++n;
    return 0;
}

int cx_pop2(cx *c) { return cx_push2(c); }
