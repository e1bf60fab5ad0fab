// Module building for the table generator: the fresh module context, the
// binding of each declaration to the symbol of the module's C++ code that
// holds it, the generator's directives (in "#pragma kel" lines, which the
// interpreter ignores) and the completion of the records after the last
// declaration, as a model compiler would lay them down.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "mdgen.h"
#include "records.h"
#include "vez_cx.h"
#include "vez_ev.h"
#include "vez_ex.h"
#include "vez_fn.h"
#include "vez_id.h"
#include "vez_lx.h"
#include "vez_machdep2.h"
#include "vez_scan.h"
#include "vez_tg.h"
#include "vez_ty.h"

mg_state g_mg;

void mg_error(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    fprintf(stderr, "mdgen: %s", g_mg.where.empty() ? "" : (g_mg.where + ": ").c_str());
    vfprintf(stderr, fmt, ap);
    fputc('\n', stderr);
    va_end(ap);
    ++g_mg.errors;
}

namespace {

bool is_enumerator(const id *i) {
    const uint32_t e = ID_CONST | ID_NO_FIELD | ID_VALUE_KNOWN;
    return (i->flags & e) == e && i->type && i->type->kind == K_INT;
}

// A model compiler's default method: it replaces the one the method's
// object type inherited, which the command language's declarations cannot.
void make_default(id *i) {
    g_mg.next_default = false;
    ty *o = i->declaring ? id_record_of(i->declaring) : nullptr;
    cx *base = o && o->members ? o->members->base : nullptr;
    if (!o || !i->type || i->type->kind != K_FUNCTION || i->type->applies != o || !base || !base->type ||
        o->method != base->type->method) {
        mg_error("%s cannot be the default method of its type", i->name);
        return;
    }
    bool hashed = ty_unhash(o);
    o->method = i;
    if (hashed) ty_rehash(o);
    i->storage |= STG_DEFAULT;
}

void bind_hook(id *i, int how) {
    mg_bind b;
    b.how = how;
    b.own = g_mg.own;
    b.library = g_mg.library;
    if (!g_mg.next_bind.empty())
        b.cxx = g_mg.next_bind;
    else if (how != ID_BIND_FIELD && (g_mg.next_in_table || is_enumerator(i)))
        b.in_table = true;
    else if (how == ID_BIND_FIELD)
        b.cxx = lx_legalize_name(i->name);  // a member declared outside its type has a prefixed name
    else
        b.cxx = i->gname;
    if (g_mg.next_in_table && how == ID_BIND_FIELD) mg_error("%s: a member has no storage of its own", i->name);
    g_mg.next_bind.clear();
    g_mg.next_in_table = false;
    if (g_mg.next_default) make_default(i);
    if (how != ID_BIND_FIELD) {
        // stand-in storage: an initializer evaluated at once writes there
        long size = i->type && i->type->kind != K_FUNCTION ? ty_size(TS_QUIET | TS_NESTED, i->type) : 0;
        b.size = size > 0 ? size : 0;
        b.scratch = calloc(1, (size_t)(b.size > 16 ? b.size : 16));
        i->address = (intptr_t)b.scratch;
    }
    g_mg.binds[i] = b;
}

std::vector<std::string> words(const char *text) {
    std::vector<std::string> w;
    std::istringstream in(text);
    for (std::string s; in >> s;) w.push_back(s);
    return w;
}

// the function named by "name" or "name::tag"
id *function_named(const std::string &q) {
    size_t sep = q.find("::");
    id *f;
    if (sep == std::string::npos) {
        f = id_lookup(q.c_str(), ID_ORDINARY, nullptr);
    } else {
        id *tag = id_lookup(q.substr(sep + 2).c_str(), ID_TAG, nullptr);
        f = tag && tag->type && tag->type->members
                ? cx_lookup(q.substr(0, sep).c_str(), ID_ORDINARY, tag->type->members)
                : nullptr;
    }
    return f && f->type && f->type->kind == K_FUNCTION && f->type->members ? f : nullptr;
}

void unused_bind() {
    if (!g_mg.next_bind.empty()) mg_error("no declaration took the symbol %s", g_mg.next_bind.c_str());
    if (g_mg.next_in_table) mg_error("no declaration took the storage of the tables");
    if (g_mg.next_default) mg_error("no declaration became a default method");
    g_mg.next_bind.clear();
    g_mg.next_in_table = g_mg.next_default = false;
}

// drops an identifier from its declaring context's list
void unlink_id(id *i) {
    cx *c = i->declaring;
    if (!c) return;
    id *prev = nullptr;
    for (id *p = c->first; p; prev = p, p = p->next) {
        if (p != i) continue;
        (prev ? prev->next : c->first) = p->next;
        if (c->last == p) c->last = prev;
        p->next = nullptr;
        return;
    }
}

bool in_function(cx *c) { return c && c->type && c->type->kind == K_FUNCTION; }

}  // namespace

cx *mg_begin(const char *module) {
    g_mg = mg_state{};
    g_mg.module = module;
    // the interpreter's units in the order of its first entry
    sc_init();
    lx_init();
    id_init();
    ty_init();
    cx_init();
    // the module being built is the interpreter's module
    ty *mt = ty_create(K_MODULE, nullptr);
    mt->group = GP_VOID;
    cx *mc = cx_create(mt, nullptr);
    mc->module = mc->scope = mc;
    mc->enclosing = nullptr;
    mc->flags = CX_MODULE | CX_BLOCK_STARTED;
    mc->link = mc;
    mt->members = mc;
    p_cx_dcl = p_cx_module = mc;
    id *mid = id_create(ID_ORDINARY, module);
    mid->type = mt;
    mid->home = mid->declaring = mc;
    id_add(mid);
    mid->flags |= ID_REFERENCED;  // a compiled module keeps its name
    mc->owner = mid;
    tg_init();
    ex_init();
    fn_init();
    id_p_bind = bind_hook;
    lx_p_directive = mg_directive;
    return mc;
}

int mg_directive(const char *text) {
    std::vector<std::string> w = words(text);
    if (w.empty() || w[0] != "kel") return 0;
    std::string cmd = w.size() > 1 ? w[1] : "";
    size_t args = w.size() - 2 * (w.size() >= 2);
    auto want = [&](size_t n) {
        if (args == n) return true;
        mg_error("directive %s takes %zu word(s)", cmd.c_str(), n);
        return false;
    };
    if (cmd == "include") {
        want(1);  // read before the file itself
    } else if (cmd == "bind") {
        unused_bind();
        if (want(1)) g_mg.next_bind = w[2];
    } else if (cmd == "storage") {
        unused_bind();
        if (want(0)) g_mg.next_in_table = true;
    } else if (cmd == "record") {
        if (want(2)) g_mg.records[w[2]] = w[3];
    } else if (cmd == "enum") {
        if (want(1)) g_mg.enums.push_back(w[2]);
    } else if (cmd == "own") {
        unused_bind();
        if (want(0)) g_mg.own = true;
    } else if (cmd == "scope") {
        // The declarations up to "end" are read in the function's scope.
        // It is made the bottom of the declaration stack (its link is
        // itself), so that the parser, which empties the stack down to its
        // bottom before each statement, keeps it open.
        unused_bind();
        if (!want(1)) return 0;
        id *f = function_named(w[2]);
        if (!f) {
            mg_error("no function %s to open", w[2].c_str());
        } else if (g_mg.scope || f->type->members->link) {
            mg_error("a scope is open already");
        } else {
            g_mg.scope = f->type->members;
            g_mg.scope_below = p_cx_dcl;
            g_mg.scope->link = g_mg.scope;
            p_cx_dcl = g_mg.scope;
        }
    } else if (cmd == "end") {
        unused_bind();
        if (!want(0)) return 0;
        if (!g_mg.scope || p_cx_dcl != g_mg.scope) {
            mg_error("no function scope to end");
        } else {
            g_mg.scope->link = nullptr;
            p_cx_dcl = g_mg.scope_below;
            g_mg.scope = g_mg.scope_below = nullptr;
        }
    } else if (cmd == "default") {
        if (want(0)) g_mg.next_default = true;
    } else {
        mg_error("unknown directive %s", cmd.c_str());
    }
    return 0;
}

std::vector<std::string> mg_includes(const std::string &path) {
    std::vector<std::string> files;
    std::ifstream in(path);
    std::string dir = path.find('/') == std::string::npos ? "" : path.substr(0, path.rfind('/') + 1);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> w = words(line.c_str());
        if (w.size() == 4 && (w[0] == "#pragma" || w[0] == "#") && w[1] == "kel" && w[2] == "include")
            files.push_back(w[3][0] == '/' ? w[3] : dir + w[3]);
        else if (w.size() == 5 && w[0] == "#" && w[1] == "pragma" && w[2] == "kel" && w[3] == "include")
            files.push_back(w[4][0] == '/' ? w[4] : dir + w[4]);
    }
    return files;
}

void mg_finish() {
    unused_bind();
    if (g_mg.scope) mg_error("a function scope is still open");
    std::vector<id *> dropped;
    for (auto &[i, b] : g_mg.binds) {
        cx *d = i->declaring;
        if (b.how == ID_BIND_FIELD) {
            // a member of a run-time record, declared outside the record's
            // type: a field at the record's own offset
            if (d && !d->base) {
                i->home = d;
                i->flags &= ~ID_FIXED;
                i->gname = lx_create(-1, b.cxx.c_str(), 1);
            }
            continue;
        }
        bool fn = i->type && i->type->kind == K_FUNCTION;
        if (b.own && b.library) {
            // the library keeps its function-scope statics to itself; the
            // rest of its own definitions another module declares extern
            if (in_function(d) && id_class(i) == K_STATIC) {
                dropped.push_back(i);
                continue;
            }
            i->storage = (i->storage & ~STG_CLASS) | K_EXTERN;
            i->flags &= ~ID_DEFINED;
        } else if (b.own && fn) {
            ty *f = i->type;
            bool hashed = ty_unhash(f);
            f->flags |= TY_DEFINED;
            if (hashed) ty_rehash(f);
            i->flags |= ID_DEFINED;
        }
        ty *e = ty_element(i->type);
        int dk = d && d->type ? d->type->kind : 0;
        if ((dk == K_SUBMODEL || dk == K_SUPER_NODE) && e && is_node_kind(e->kind)) i->flags |= ID_MEMBER_NODE;
        if (is_enumerator(i) && b.scratch) {
            long v = 0;
            if (i->init && ev_int(i->init, &v)) *(int32_t *)b.scratch = (int32_t)v;
        }
    }
    for (id *i : dropped) {
        unlink_id(i);
        g_mg.binds.erase(i);
    }
}
