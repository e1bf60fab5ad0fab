// Front-end test helpers (see fe.h).
#include "fe.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "config.h"
#include "init.h"

#include "sy_machdep.h"
#include "veruve.h"
#include "vez_ev.h"
#include "vez_ir.h"
#include "vez_lx.h"
#include "vez_machdep2.h"
#include "vez_pr.h"
#include "vez_scan.h"
#include "vez_tg.h"

namespace {

// Builds front-end objects for tests and puts counting hooks into two seams of the interpreter. A
// test first goes through fe_init, which puts back the saved library tables, clears the counters
// and the environment, fills the seams, initialises the units and loads the library module if it
// is not linked. The builders then make literals, lists, types and declarations through the
// interpreter's own constructors. Process-wide state is saved by the guard types when they are
// constructed and given back when they are destroyed.
int g_folds, g_prints;

const uint32_t LITERAL = EX_CONST | EX_CONSTANT | EX_CACHED;

bool floating(const ty *t) { return t && t->group == GP_ARITH; }

// stores the value of an assignment into an identifier at a fixed address
ex *store(ex *e) {
    ex *target = e->opnd[0], *v = e->opnd[1];
    // A null return declines the assignment, and it is then not counted.
    if (!target || target->op != K_IDENTIFIER || !target->aux.ident || !target->aux.ident->address) return nullptr;
    id *i = target->aux.ident;
    long l;
    double d;
    // When ev_d fails on a floating target, the integral branch below still gets its turn with the
    // same value.
    if (floating(i->type) && ev_d(v, &d)) {
        memcpy(reinterpret_cast<void *>(i->address), &d, sizeof d);
    } else if (ev_l(v, &l)) {
        // The type's size picks the width written, so a small variable's neighbours are left
        // alone: with size 2, the value 65537 is stored as 1.
        long n = ty_size(TS_QUIET, i->type);
        if (n == 1) *reinterpret_cast<char *>(i->address) = (char)l;
        else if (n == 2) *reinterpret_cast<short *>(i->address) = (short)l;
        else if (n == 4) *reinterpret_cast<int *>(i->address) = (int)l;
        else memcpy(reinterpret_cast<void *>(i->address), &l, sizeof l);
    } else {
        return nullptr;
    }
    ++g_folds;
    return e;
}

id *custom_print(ty *, id *m) {
    ++g_prints;
    return m;
}

ex *list_node(ex *value) {
    ex *l = ex_create(p_ss_curr, ',', value, nullptr);
    l->type = value ? value->type : p_ty_error;
    return l;
}

// A module's tables as the build laid them down, taken before any test
// runs: loading interns their names in place, and declarations at the
// prompt append to them, into stores that the next initialisation empties.
struct pristine {
    md *m;
    std::vector<ty> t;
    std::vector<cx> c;
    std::vector<id> i;
    std::vector<ex> e;
    // The lengths are those at construction, and restore writes back that many rows from the start
    // of each table; rows appended later are not touched.
    explicit pristine(md *mod)
        : m(mod), t(m->a_ty, m->a_ty + m->n_ty), c(m->a_cx, m->a_cx + m->n_cx), i(m->a_id, m->a_id + m->n_id),
          e(m->a_ex, m->a_ex + m->n_ex) {}
    void restore() const {
        std::copy(t.begin(), t.end(), m->a_ty);
        std::copy(c.begin(), c.end(), m->a_cx);
        std::copy(i.begin(), i.end(), m->a_id);
        std::copy(e.begin(), e.end(), m->a_ex);
    }
};
const pristine g_veruve_tables(&md_veruve);

// Compares addresses, not names, and keeps fe_init from loading a module that is already in the
// queue.
bool linked(md *m) {
    for (md *l = (md *)g_md_qh.first; l; l = l->next)
        if (l == m) return true;
    return false;
}

}  // namespace

void fe_init() {
    // Comes before ir_init_units, so that the units start from the saved rows and not from those
    // the previous test changed.
    g_veruve_tables.restore();
    g_folds = g_prints = 0;
    c_te = te{};
    g_ex_seam = {custom_print};
    g_ev_seam = {store};
    ir_init_units();
    // the library's tables are registered as at the first entry, linked or not
    if (!linked(&md_veruve)) md_load(&md_veruve);
}

void fe_unhook() {
    g_ex_seam = {};
    g_ev_seam = {};
}

ex *fe_ex(long v) {
    // Both bounds are inclusive: 2147483647 gives an int literal, 2147483648 a long one.
    bool is_int = v >= INT32_MIN && v <= INT32_MAX;
    return fe_int(v, ty_basic(is_int ? K_INT : K_LONG));
}

// Flagged constant, but with a null value pointer and without EX_CACHED, so there is no value to
// read.
ex *fe_unknown() { return ex_literal(-1, "i_n", EX_CONST | EX_CONSTANT, ty_basic(K_INT), nullptr); }

ex *fe_const(ty *t, long v) { return floating(t) ? fe_double((double)v, t) : fe_int(v, t); }

ex *fe_string(const char *text) { return fe_str(("\"" + std::string(text) + "\"").c_str()); }

ex *fe_list(std::initializer_list<ex *> items) {
    // tail is the link to fill next: head at first, then opnd[1] of the last node. Items keep
    // their order and an empty list gives null.
    ex *head = nullptr, **tail = &head;
    for (ex *i : items) {
        // A node from fe_named is linked as it is, since wrapping it would bury the field name one
        // level down. Its opnd[1] is overwritten, so it must not go into two lists.
        ex *l = i && i->op == ',' && i->aux.text ? i : list_node(i);
        *tail = l;
        tail = &l->opnd[1];
    }
    return head;
}

ex *fe_braces(std::initializer_list<ex *> items) { return ex_create(p_ss_curr, '{', fe_list(items), nullptr); }

ex *fe_named(const char *field, ex *value) {
    ex *l = list_node(value);
    l->aux.text = field;
    return l;
}

int fe_folds() { return g_folds; }
int fe_custom_prints() { return g_prints; }

// The table is taken over without copying; the null pointer and zero counts make the test's
// symbols use storage of their own.
fe_symbols::fe_symbols() : p(g_p_sy), n(g_n_sy), max(g_max_sy) { g_p_sy = nullptr, g_n_sy = g_max_sy = 0; }

fe_symbols::~fe_symbols() {
    free(g_p_sy);
    g_p_sy = p, g_n_sy = n, g_max_sy = max;
}

// fe_init runs before the symbol table is swapped, so initialisation still works on the process's
// table.
void fe_declaring::SetUp() {
    fe_init();
    feature = sw_feature;
    nowarn = sw_nowarnings;
    symbols = new fe_symbols;
}

// Contexts are popped while the test's symbol table is in place; deleting symbols afterwards frees
// it and puts the process's table back.
void fe_declaring::TearDown() {
    while (p_cx_dcl && p_cx_dcl != p_cx_module) cx_pop(p_cx_dcl);
    sw_feature = feature;
    sw_nowarnings = nowarn;
    c_md = nullptr;
    c_te = te{};
    delete symbols;
    fe_unhook();
}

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
    // The stream is put back before the file is closed, so pr_stream does not refer to a closed
    // file.
    pr_stream = old_stream;
    pr_indent = old_indent;
    pr_column = old_column;
    pr_margin = old_margin;
    pr_flags = old_flags;
    fclose(f);
}

std::string fe_print::text() {
    // Buffered output has to reach the file before it is read back. Reading ends at end of file,
    // where C allows writing to resume, so a test can print more and ask for the text again.
    fflush(f);
    std::string s;
    rewind(f);
    for (int c; (c = fgetc(f)) != EOF;) s += char(c);
    return s;
}

ty *fe_foundation(int kind) { return ty_basic(kind); }

ty *fe_tag(int kind, const char *name, ty *base) {
    if (!base) base = fe_foundation(kind);
    id *tag = id_create(ID_TAG | ID_DEFINED, name);
    id_add(tag);
    // A duplicate, because the writes below would otherwise change the shared basic type.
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
    // id_add is handed only the identifier, so its context has to be set beforehand.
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
    // The flags must be in place before ty_hash, which may return an equal type already
    // registered; callers must use the returned pointer.
    t->flags |= flags;
    return ty_hash(t);
}

ty *fe_function(ty *ret, uint32_t flags) {
    ty *d = ty_create(K_FUNCTION, nullptr);
    d->flags = flags;
    return ty_build(d, ret);
}

id *fe_declare(const char *name, ty *type, uint32_t storage, int follows) {
    id *i = id_new(name);
    i->type = type;
    i->storage = storage;
    return id_declare(i, follows);
}

ex *fe_int(long v, ty *type) {
    if (!type) type = ty_basic(K_INT);
    std::string text = std::to_string(v);
    return ex_literal(-1, text.c_str(), LITERAL, type, &v);
}

ex *fe_double(double v, ty *type) {
    if (!type) type = ty_basic(K_DOUBLE);
    char text[64];
    // The text keeps six significant digits, so 0.1234567 reads 0.123457, while the value passed
    // on keeps its full precision.
    snprintf(text, sizeof text, "%g", v);
    return ex_literal(-1, text, LITERAL, type, &v);
}

ex *fe_str(const char *quoted) { return ex_literal(-1, quoted, EX_CONST | EX_CONSTANT, ap_ty[62], nullptr); }

ex *fe_var(ty *type, const char *name, uint32_t flags) {
    // The identifier is not added to a context, so several variables may share the default name.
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
        // Only the first letter decides, and two characters are skipped: "W:x" gives "KEL/rti:
        // WARNING, x" and a newline.
        bool warning = t[0] == 'W';
        s += std::string("KEL/rti: ") + (warning ? "WARNING, " : "ERROR, ") + (t + 2) + "\n";
    }
    return s;
}
