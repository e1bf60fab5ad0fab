// What the statement builders and the grammar's actions ask of the nodes
// they are handed: their group and element kind, constancy, whether they
// name a transaction or an unshared variable; and new statement nodes.
#pragma once

#include <cstring>

#include "kinds.h"
#include "stack.h"
#include "vez_cx.h"
#include "vez_ev.h"
#include "vez_ex.h"
#include "vez_id.h"
#include "vez_ir.h"
#include "vez_lx.h"
#include "vez_ty.h"

namespace st_util {

// a statement node on the current store
inline ex *node(int op) {
    ex *n = ex_create(p_ss_curr, op, nullptr, nullptr);
    n->type = ty_basic(K_VOID);
    return n;
}
inline bool error_typed(const ex *e) {
    return !e || e == p_ex_error || !e->type || e->type->kind == K_ERROR_MARK;
}
inline ex *error_copy() { return ex_dup(p_ss_curr, p_ex_error); }
// a refused statement keeps its node with the error operator
inline ex *refuse(ex *n) {
    n->op = K_ERROR_MARK;
    return n;
}
inline int group_of(const ex *e) { return e && e->type ? (int)e->type->group : (int)GP_VOID; }
inline ty *element_of(const ex *e) { return e && e->type ? ty_element(e->type) : nullptr; }
inline int element_kind(const ex *e) {
    ty *t = element_of(e);
    return t ? t->kind : 0;
}
inline bool integral(const ex *e) { return group_of(e) == GP_INTEGRAL; }
inline bool arithmetic(const ex *e) { return group_of(e) >= GP_ARITH; }
inline bool constant(const ex *e) { return e && (e->flags & EX_CONSTANT); }

// a string, or a pointer to or array of char
inline bool char_text(const ty *t) {
    if (!t) return false;
    if (t->kind == K_STRING) return true;
    return (t->kind == K_POINTER || t->kind == K_ARRAY) && t->base && t->base->kind == K_CHAR;
}
inline bool trans_pointer(const ty *t) { return t && t->kind == K_POINTER && t->base && t->base->kind == K_TRANS; }
// a record whose tag is named "_TObject", when a linked module is "smooth"
inline bool smooth_object(const ex *e) {
    const ty *t = e ? e->type : nullptr;
    return t && t->group == GP_RECORD && t->tag && t->tag->name && !strcmp(t->tag->name, "_TObject") &&
           ir_is_smooth();
}
// a transaction named by itself, a pointer to it or its name
inline bool trans_like(const ex *e) {
    const ty *t = e ? e->type : nullptr;
    return t && (t->kind == K_TRANS || trans_pointer(t) || char_text(t) || smooth_object(e));
}
// an identifier or member declared unshared
inline bool unshared_name(const ex *e) {
    if (!e || (e->op != K_IDENTIFIER && e->op != '.' && e->op != K_ARROW)) return false;
    return e->aux.ident && (e->aux.ident->storage & STG_UNSHARED);
}
// not integral, or an integral constant below 1
inline bool bad_count(ex *e) {
    long v;
    return !integral(e) || (constant(e) && ev_int(e, &v) && v < 1);
}
// the next context down the declaration stack, null at its bottom
inline cx *below(cx *c) { return c->link == c ? nullptr : c->link; }

}  // namespace st_util
