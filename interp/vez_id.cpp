// Identifiers: the identifier store, the template of new identifiers, and
// the making of an identifier from a scanned name and its adding to the
// list of its declaring context.
#include "vez_id.h"

#include "stack.h"
#include "vez_cx.h"
#include "vez_lx.h"
#include "vez_ty.h"

ss_stack *p_ss_id;
id id_empty;
int id_i_prefix;

int id_init() {
    // chunks of 69 records
    if (!p_ss_id)
        p_ss_id = ss_create(sizeof(id), 69 * (long)sizeof(id));
    else
        ss_set(p_ss_id, p_ss_id->first->base);
    id_empty = id{};
    id_empty.name = id_empty.gname = id_empty.key = lx_p_empty;
    id_i_prefix = 0;
    return 0;
}

id *id_create(uint32_t flags, const char *text) {
    id *i = (id *)ss_push(p_ss_id, sizeof(id));
    *i = id_empty;
    i->name = lx_quote_name(text);
    i->gname = lx_create(-1, lx_legalize_name(text), 1);
    i->key = lx_normalize_name(text);  // last: lx_is_dup tells whether the key was known
    i->home = i->declaring = p_cx_dcl;
    i->type = p_ty_error;
    i->flags = flags | ID_NOT_ADDED;
    i->address = 0;
    return i;
}

id *id_add(id *i) {
    if (!i->declaring) i->declaring = p_cx_dcl;
    if (!i->home) i->home = i->declaring;
    i->flags &= ~ID_NOT_ADDED;
    i->next = nullptr;
    if (cx *c = i->declaring) {
        if (c->last)
            c->last->next = i;
        else
            c->first = i;
        c->last = i;
    }
    return i;
}
