// Front-end test helpers (see fe.h).
#include "fe.h"

#include <map>

#include "veruve.h"
#include "vez_ir.h"
#include "vez_lx.h"
#include "vez_pr.h"
#include "vez_scan.h"

namespace {

std::map<int, ty *> g_foundations;

int write_id(int ch, id *i, uint32_t) { return lx_output(ch, -1, i->name); }

}  // namespace

void fe_init() {
    // veruve's context as its table has it: the identifiers that earlier
    // tests declared there lived in the stores that initialising empties
    a_cx_veruve[0].first = a_cx_veruve[0].last = &a_id_veruve[0];
    a_cx_veruve[0].link = nullptr;
    a_id_veruve[0].next = nullptr;
    ir_init_units();
    g_foundations.clear();
    g_ex_seam = {write_id, nullptr};
}

void fe_unhook() { g_ex_seam = {}; }

ex *fe_ex(long v) {
    std::string text = std::to_string(v);
    bool is_int = v >= INT32_MIN && v <= INT32_MAX;
    return ex_literal(-1, text.c_str(), EX_CONST | EX_CONSTANT | EX_CACHED, ty_basic(is_int ? K_INT : K_LONG), &v);
}

ex *fe_unknown() { return ex_literal(-1, "i_n", EX_CONST | EX_CONSTANT, ty_basic(K_INT), nullptr); }

fe_print::fe_print() {
    f = tmpfile();
    old_stream = pr_stream;
    old_indent = pr_indent;
    old_column = pr_column;
    old_margin = pr_margin;
    old_flags = pr_flags;
    pr_stream = f;
    pr_indent = pr_column = 0;
    pr_margin = 132;
    pr_flags = 0;
}

fe_print::~fe_print() {
    pr_stream = old_stream;
    pr_indent = old_indent;
    pr_column = old_column;
    pr_margin = old_margin;
    pr_flags = old_flags;
    fclose(f);
}

std::string fe_print::text() {
    fflush(f);
    std::string s;
    rewind(f);
    for (int c; (c = fgetc(f)) != EOF;) s += char(c);
    return s;
}

ty *fe_foundation(int kind) {
    auto it = g_foundations.find(kind);
    if (it != g_foundations.end()) return it->second;
    ty *t = ty_basic(kind);
    std::string name = std::string("t_") + ap_yy_keyword[kind];
    id *tag = id_create(ID_TAG, name.c_str());
    id_add(tag);
    tag->flags |= ID_NO_FIELD | ID_DEFINED;
    tag->type = t;
    t->tag = tag;
    t->members = cx_create(t, tag);
    if (is_stat_kind(kind)) t->members->base = fe_foundation(K_STATISTIC)->members;
    return g_foundations[kind] = t;
}

ty *fe_tag(int kind, const char *name, ty *base) {
    if (!base) base = fe_foundation(kind);
    id *tag = id_create(ID_TAG | ID_DEFINED, name);
    id_add(tag);
    ty *t = ty_dup(ty_basic(kind));
    t->tag = tag;
    t->align = 0;
    t->members = cx_create(t, tag);
    t->members->base = base->members;
    tag->type = t;
    return t;
}

id *fe_field(ty *rec, const char *name, ty *type, uint32_t storage) {
    id *f = id_create(ID_ORDINARY, name);
    f->type = type;
    f->storage = storage;
    f->declaring = f->home = rec->members;
    return id_add(f);
}

ty *fe_bits(ty *integral, long width) {
    ty *d = ty_create(K_BITFIELD, nullptr);
    d->dim = fe_ex(width);
    return ty_build(d, integral);
}

ty *fe_array(ty *element, long n) {
    ty *d = ty_create(K_ARRAY, nullptr);
    d->dim = fe_ex(n);
    return ty_build(d, element);
}

ty *fe_type(int kind, uint32_t flags) {
    ty *t = ty_dup(ty_basic(kind));
    t->flags |= flags;
    return ty_hash(t);
}

ex *fe_int(long v, ty *type) {
    if (!type) type = ty_basic(K_INT);
    std::string text = std::to_string(v);
    return ex_literal(-1, text.c_str(), EX_CONST | EX_CONSTANT | EX_CACHED, type, &v);
}

ex *fe_dbl(double v, ty *type) {
    if (!type) type = ty_basic(K_DOUBLE);
    char text[64];
    snprintf(text, sizeof text, "%g", v);
    return ex_literal(-1, text, EX_CONST | EX_CONSTANT | EX_CACHED, type, &v);
}

ex *fe_str(const char *quoted) { return ex_literal(-1, quoted, EX_CONST | EX_CONSTANT, ap_ty[62], nullptr); }

ex *fe_var(ty *type, const char *name, uint32_t flags) {
    id *i = id_create(ID_ORDINARY, name);
    i->type = type;
    i->flags |= ID_STORAGE;
    ex *e = ex_create(p_ss_curr, K_IDENTIFIER, nullptr, nullptr);
    e->aux.ident = i;
    e->type = type;
    e->flags = flags | (type->flags & EX_CV);
    return e;
}

ty *fe_string_type() {
    ty *s = ty_dup(ty_basic(K_STRING));
    s->base = ty_basic(K_CHAR);
    return ty_hash(s);
}

std::string fe_lines(std::initializer_list<const char *> texts) {
    std::string s;
    for (const char *t : texts) {
        bool warning = t[0] == 'W';
        s += std::string("KEL/rti: ") + (warning ? "WARNING, " : "ERROR, ") + (t + 2) + "\n";
    }
    return s;
}
