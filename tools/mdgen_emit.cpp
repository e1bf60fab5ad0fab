// The table writer of the module-table generator: every record reachable
// from the module context, in the order of its store, becomes an element of
// the module's a_ty, a_cx, a_id or a_ex array and every name a piece of its
// name block a_lx; pointers become addresses of table elements or of the
// C++ symbols the declarations were bound to.  The static_asserts written
// with them tie every computed size, alignment and member offset to the C++
// records, every variable to its C++ type and every enumerator to its C++
// value; each function's address is taken through its language signature,
// so that a drifted signature fails the compile.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "mdgen.h"
#include "records.h"
#include "stack.h"
#include "vez_cx.h"
#include "vez_ev.h"
#include "vez_ex.h"
#include "vez_id.h"
#include "vez_lx.h"
#include "vez_machdep2.h"
#include "vez_scan.h"
#include "vez_ty.h"

namespace {

std::string num(long long v) { return std::to_string(v); }
std::string hex(unsigned long long v) {
    char b[32];
    snprintf(b, sizeof b, "0x%llx", v);
    return b;
}

const char *kw(int k) { return sc_text(k); }

// the C++ record behind the run-time's own object kinds
const char *builtin_record(int k) {
    if (k == K_SUBMODEL) return "mi";
    if (is_node_kind(k)) return "ni";
    if (k == K_RESOURCE) return "ri";
    if (k == K_RANDOM_STREAM) return "t_random_stream";
    if (k == K_STATISTIC || is_stat_kind(k)) return "si";
    if (k == K_TRANS) return "t_trans";
    return nullptr;
}

// True for a member that takes room in an object of its type. Tags, labels, names flagged
// ID_NO_FIELD, parameters, functions and extern or static members take none and are refused, as is
// a member without a type.
bool is_data_member(const id *m) {
    int cls = id_class(m);
    return !(m->flags & (ID_TAG | ID_LABEL | ID_NO_FIELD)) && cls != K_EXTERN && cls != K_STATIC && m->type &&
           m->type->kind != K_FUNCTION && (m->flags & ID_ORDINARY) && !(m->flags & ID_PARAM);
}

// Looks at the context's own list and not at its bases; a null context has no fields.
bool own_fields(cx *c) {
    for (id *m = c ? c->first : nullptr; m; m = m->next)
        if (is_data_member(m)) return true;
    return false;
}

}  // namespace

// the C++ record of a tag type: its directive, the run-time's record of a
// foundation type, or the base's for a derived type without fields
static std::string record_of(ty *t) {
    // Climbs from a derived type to its base as long as the derived type adds no data member,
    // since such a type has the same layout as its base. The count n ends the climb at
    // CX_MAX_CHAIN steps even if the chain should loop. A type without a tag gives the empty
    // string.
    for (int n = 0; t && t->tag && n < CX_MAX_CHAIN; ++n) {
        // At each level a record directive wins over the built-in record, so a directive on a
        // derived type is found before its base is looked at.
        auto r = g_mg.records.find(t->tag->name ? t->tag->name : "");
        if (r != g_mg.records.end()) return r->second;
        cx *m = t->members;
        if (!m || !m->base) {
            const char *b = builtin_record(t->kind);
            return b ? b : "";
        }
        // Fields of its own make the layout differ from the base's, so the base's record would be
        // the wrong answer; the empty string tells the caller that a directive is needed.
        if (own_fields(m)) return "";
        t = m->base->type;
    }
    return "";
}

// The dimension expression is preferred to the stored count, which serves when there is no
// expression or it does not evaluate to an integer.
static long dim_of(ty *t) {
    long n = 0;
    if (t->dim && ev_int(t->dim, &n)) return n;
    return (long)t->count;
}

// Builds the type-id from the outside in by calling itself on the base type. An array of 3
// pointers to const char becomes "kel_a<kel_p<const char>, 3>", and a function of an int that
// returns double becomes "kel_f<double, int>". A null type stands for void. After an error the
// answer is still a usable string, so that one run can report several errors; the error count then
// keeps main from writing the output.
std::string mg_cxx_type(ty *t) {
    if (!t) return "void";
    std::string q;
    if (t->flags & TY_CONST) q += "const ";
    if (t->flags & TY_VOLATILE) q += "volatile ";
    bool u = t->flags & TY_UNSIGNED;
    switch (t->kind) {
    case K_VOID: return q + "void";
    case K_CHAR: return q + (u ? "unsigned char" : (t->flags & TY_SIGNED) ? "signed char" : "char");
    case K_SHORT: return q + (u ? "unsigned short" : "short");
    case K_INT:
    case K_ENUM: return q + (u ? "unsigned" : "int");
    case K_LONG: return q + (u ? "unsigned long" : "long");
    case K_FLOAT: return q + "float";
    case K_DOUBLE:
    case K_T_LONG_DOUBLE: return q + "double";
    case K_CATEGORY:
    case K_PORT: return q + "kel_p<ci>";
    case K_PHASE: return q + "intptr_t";
    case K_MODULE: return q + "md";
    case K_STRING:
    case K_POINTER:
    case K_REFERENCE: return q + "kel_p<" + mg_cxx_type(t->base) + ">";
    case K_BITFIELD: return mg_cxx_type(t->base);
    case K_ARRAY: {
        // A dimension of zero or less means that the bound is not known, which kel_u expresses
        // with the element type alone.
        long n = dim_of(t);
        return n > 0 ? "kel_a<" + mg_cxx_type(t->base) + ", " + num(n) + ">" : "kel_u<" + mg_cxx_type(t->base) + ">";
    }
    // The parameters are picked out of the function's member list, which can also hold locals,
    // tags and labels; these are no part of the signature.
    case K_FUNCTION: {
        std::string s = (t->flags & TY_ELLIPSIS) ? "kel_v<" : "kel_f<";
        s += mg_cxx_type(t->base);
        for (id *p = t->members ? t->members->first : nullptr; p; p = p->next)
            if ((p->flags & (ID_PARAM | ID_TAG | ID_LABEL)) == ID_PARAM) s += ", " + mg_cxx_type(p->type);
        return s + ">";
    }
    default: break;
    }
    if (ty_is_tag_kind(t->kind)) {
        std::string r = record_of(t);
        if (r.empty()) mg_error("no C++ record for %s %s", kw(t->kind), t->tag && t->tag->name ? t->tag->name : "");
        return q + (r.empty() ? "void" : r);
    }
    mg_error("no C++ type for a type of kind %s", kw(t->kind));
    return "void";
}

namespace {

enum kind_of_ptr { P_NULL, P_ID, P_TY, P_CX, P_STR, P_STORAGE, P_OTHER };

// Turns the record graph into text in two phases. collect gathers the records and fixes their
// table indexes; the emit functions then write them into body and asserts. While they run, str
// fills the name block and symbol allots storage numbers, so name_block and storage_blocks give
// complete results only after all the emit functions are done.
struct emitter {
    std::string M;
    cx *module;
    std::vector<id *> ids;
    std::vector<ty *> tys;
    std::vector<cx *> cxs;
    std::vector<ex *> exs;
    std::unordered_map<const void *, long> at;  // record -> index in its table
    // Records found but not yet walked, with the code of their table: 0 for identifiers, 1 for
    // types, 2 for contexts, 3 for expressions.
    std::vector<std::pair<int, void *>> work;
    std::string lx;
    std::unordered_map<std::string, long> lx_at;
    std::unordered_map<id *, long> stores;  // identifiers whose storage the tables hold
    std::string body, asserts;
    // The conditions already written, so that a fact met through several records is asserted once.
    std::unordered_set<std::string> asserted;

    // The owner and the offset are set for P_STORAGE alone; with any other answer they keep what
    // they held, and the caller must not read them.
    kind_of_ptr classify(const void *p, id **owner, long *off) {
        if (!p) return P_NULL;
        if (ss_resides(p_ss_id, p)) return P_ID;
        if (ss_resides(p_ss_ty, p)) return P_TY;
        if (ss_resides(p_ss_cx, p)) return P_CX;
        if (ss_resides(p_ss_lx, p) || ss_resides(p_ss_lt, p) || ss_resides(p_ss_ls, p)) return P_STR;
        for (auto &[i, b] : g_mg.binds) {
            const char *s = (const char *)b.scratch;
            // The same minimum of 16 bytes that bind_hook allocates, so a pointer into the storage
            // of a declaration of size 0 still finds its owner.
            long n = b.size > 16 ? b.size : 16;
            if (s && (const char *)p >= s && (const char *)p < s + n) {
                *owner = i;
                *off = (const char *)p - s;
                return P_STORAGE;
            }
        }
        return P_OTHER;
    }

    // Enters a record in its table once and queues it for walking. It is marked before its links
    // are followed, which ends the walk on cyclic graphs, and the queue replaces recursion, so
    // long lists do not deepen the call stack. The index stored here is provisional: until collect
    // renumbers, at serves only as the set of records seen.
    template <class T>
    void visit(std::vector<T *> &list, int kind, T *p) {
        if (!p || at.count(p)) return;
        at[p] = (long)list.size();
        list.push_back(p);
        work.push_back({kind, p});
    }
    void v_id(id *i) { visit(ids, 0, i); }
    void v_ty(ty *t) { visit(tys, 1, t); }
    void v_cx(cx *c) { visit(cxs, 2, c); }
    void v_ex(ex *e) { visit(exs, 3, e); }

    // The chain of a function identifier is not followed, and emit_identifiers writes it as null.
    // The two must agree, because ref reports an error for a record that was not collected.
    void walk_id(id *i) {
        v_id(i->next);
        v_ty(i->type);
        v_ex(i->init);
        v_cx(i->home);
        v_cx(i->declaring);
        if (!(i->type && i->type->kind == K_FUNCTION)) v_id(i->chain);
        v_id(i->chain2);
    }
    // The kind decides which of dim, applies and method is read, and emit_types makes the same
    // choice. A link added here must be added there too, and the other way round.
    void walk_ty(ty *t) {
        v_ty(t->base);
        v_id(t->tag);
        v_cx(t->members);
        if (t->kind == K_ARRAY || t->kind == K_BITFIELD)
            v_ex(t->dim);
        else if (t->kind == K_FUNCTION)
            v_ty(t->applies);
        else if (ty_is_tag_kind(t->kind))
            v_id(t->method);
        else if (t->dim)
            mg_error("a type of kind %s carries a word the tables cannot hold", kw(t->kind));
    }
    void walk_cx(cx *c) {
        v_cx(c->base);
        v_ty(c->type);
        v_id(c->owner);
        v_cx(c->scope);
        v_cx(c->module);
        v_cx(c->enclosing);
        v_id(c->first);
        v_id(c->last);
        v_ex(c->pending);
    }
    void walk_ex(ex *e) {
        for (ex *o : e->opnd) v_ex(o);
        v_ty(e->type);
        id *owner;
        long off;
        switch (classify(e->aux.p, &owner, &off)) {
        case P_ID: v_id(e->aux.ident); break;
        case P_TY: v_ty(e->aux.type); break;
        case P_CX: v_cx((cx *)e->aux.p); break;
        case P_STR:
        case P_NULL:
        case P_STORAGE: break;
        case P_OTHER: v_ex((ex *)e->aux.p); break;
        }
        if (pointer_value(e)) {
            switch (classify(e->value.p, &owner, &off)) {
            case P_ID: v_id((id *)e->value.p); break;
            case P_TY: v_ty((ty *)e->value.p); break;
            case P_CX: v_cx((cx *)e->value.p); break;
            case P_OTHER: mg_error("an expression's value points where the tables cannot follow"); break;
            default: break;
            }
        }
    }
    // Tells whether the value of an expression is an address, which must be translated, or plain
    // bits, which are copied. An expression without a type counts as plain bits. The walk and the
    // writer both ask here, so that a pointer written was also followed.
    static bool pointer_value(const ex *e) {
        int k = e->type ? e->type->kind : 0;
        return k == K_POINTER || k == K_REFERENCE || k == K_STRING || k == K_ARRAY || k == K_CATEGORY ||
               k == K_PORT || k == K_FUNCTION;
    }

    // Everything is reached from two roots, the module context and its identifier. The result is
    // final after this call: a record added later would have no index.
    void collect() {
        v_cx(module);
        v_id(module->owner);
        while (!work.empty()) {
            // The pair is copied out before it is popped, because the walk pushes onto the same
            // vector.
            auto [k, p] = work.back();
            work.pop_back();
            if (k == 0) walk_id((id *)p);
            if (k == 1) walk_ty((ty *)p);
            if (k == 2) walk_cx((cx *)p);
            if (k == 3) walk_ex((ex *)p);
        }
        // identifiers, types and contexts in the order in which they were made
        auto order = [](ss_stack *s) {
            return [s](const void *a, const void *b) {
                bool ra = ss_resides(s, a), rb = ss_resides(s, b);
                if (ra != rb) return rb;  // records made elsewhere last
                return ra && ss_index(s, a) < ss_index(s, b);
            };
        };
        std::stable_sort(ids.begin(), ids.end(), order(p_ss_id));
        std::stable_sort(tys.begin(), tys.end(), order(p_ss_ty));
        std::stable_sort(cxs.begin(), cxs.end(), order(p_ss_cx));
        // the module's identifier and context come first
        std::stable_partition(ids.begin(), ids.end(), [this](id *i) { return i == module->owner; });
        // The partition keeps the order of the rest, so the module context becomes element 0 of
        // its table and the sorted order follows it.
        std::stable_partition(cxs.begin(), cxs.end(), [this](cx *c) { return c == module; });
        // Sorting has moved the records, so the provisional indexes are thrown away and at is
        // filled from the final positions. The expressions were not sorted and keep the order in
        // which they were found.
        at.clear();
        for (size_t k = 0; k < ids.size(); ++k) at[ids[k]] = (long)k;
        for (size_t k = 0; k < tys.size(); ++k) at[tys[k]] = (long)k;
        for (size_t k = 0; k < cxs.size(); ++k) at[cxs[k]] = (long)k;
        for (size_t k = 0; k < exs.size(); ++k) at[exs[k]] = (long)k;
    }

    // Writes the address of a table element: the type with index 5 in a module M becomes
    // "&a_ty_M[5]". The index is looked up by address alone, so the caller must name the table
    // that the record belongs to; the r_ functions below do this by their parameter type.
    std::string ref(const char *table, const void *p) {
        if (!p) return "nullptr";
        auto f = at.find(p);
        if (f == at.end()) {
            mg_error("a record outside the tables is named");
            return "nullptr";
        }
        return std::string("&a_") + table + "_" + M + "[" + num(f->second) + "]";
    }
    std::string r_id(const id *p) { return ref("id", p); }
    std::string r_ty(const ty *p) { return ref("ty", p); }
    std::string r_cx(const cx *p) { return ref("cx", p); }
    std::string r_ex(const ex *p) { return ref("ex", p); }

    // Names are shared by content, not by address. With an empty block "ab" goes to offset 0 and
    // takes 3 bytes with its terminating zero, "x" then goes to offset 3, and a second "ab" gives
    // 0 again.
    std::string str(const char *s) {
        if (!s) return "nullptr";
        auto f = lx_at.find(s);
        long off;
        if (f != lx_at.end()) {
            off = f->second;
        } else {
            off = (long)lx.size();
            lx_at[s] = off;
            lx += s;
            lx += '\0';
        }
        return "a_lx_" + M + " + " + num(off);
    }

    // the C++ expression of a bound identifier's storage
    std::string symbol(id *i, const mg_bind &b) {
        if (b.in_table) {
            auto f = stores.find(i);
            // The first request takes the next free number and later ones get the same number
            // back. The entry in stores is also what makes storage_blocks define the array, so
            // storage that nothing names is not written.
            long k = f != stores.end() ? f->second : (long)stores.size();
            stores[i] = k;
            return "a_st_" + M + "_" + num(k);
        }
        return b.cxx;
    }

    // Conditions are compared as text, and the message of the first one stays. Quotes and
    // backslashes in the message become apostrophes, as they would otherwise end or alter the
    // string literal around it.
    void check(const std::string &cond, const std::string &what) {
        if (!asserted.insert(cond).second) return;
        std::string msg;
        for (char c : M + ": " + what) msg += c == '"' || c == '\\' ? '\'' : c;
        asserts += "static_assert(" + cond + ", \"" + msg + "\");\n";
    }

    std::string member_path(id *m) {
        auto f = g_mg.binds.find(m);
        return f != g_mg.binds.end() && !f->second.cxx.empty() ? f->second.cxx : lx_legalize_name(m->name);
    }

    // Gives the initializer of an identifier's address, and on the way adds the asserts that tie
    // the declaration to its C++ counterpart. An identifier without a binding keeps its number, a
    // member becomes a position in bits within its record, and anything else becomes the address
    // of its symbol.
    std::string address(id *i) {
        auto f = g_mg.binds.find(i);
        if (f == g_mg.binds.end()) return num((long long)i->address);
        const mg_bind &b = f->second;
        if (b.how == ID_BIND_FIELD) {
            cx *d = i->declaring;
            std::string rec = d ? record_of(d->type) : "";
            std::string path = member_path(i);
            if (rec.empty()) {
                mg_error("member %s lies in no C++ record", i->name);
                return num((long long)i->address);
            }
            std::string type = mg_cxx_type(i->type);
            // the front end makes a long bit field an int one, where g++
            // gives it a unit of a long: the layouts would differ
            ty *bits = i->type && i->type->kind == K_BITFIELD ? i->type->base : nullptr;
            if (bits && bits->kind == K_INT && (bits->flags & TY_LONG_WORD))
                mg_error("%s: a bit field of a module type may not be long", i->name);
            if (!bits)
                check("std::is_same_v<decltype(std::declval<" + rec + " &>()." + path + "), " + type + ">",
                      rec + "::" + path + " is " + type);
            // In a context without a base the offset is left to the C++ compiler, which knows the
            // real record. Addresses of members count bits, so a member at byte 12 gets 96.
            if (d && !d->base) return "(intptr_t)(offsetof(" + rec + ", " + path + ") * 8)";
            // C++ does not allow offsetof on a bit field, so its position is written without an
            // assert.
            if (!bits)
                check("offsetof(" + rec + ", " + path + ") * 8 == " + num((long long)i->address),
                      rec + "::" + path + " lies at bit " + num((long long)i->address));
            return num((long long)i->address);
        }
        std::string sym = symbol(i, b);
        if (i->type && i->type->kind == K_FUNCTION) {
            // The tables can hold bytes for an object but no code for a function, so a function
            // needs a C++ symbol.
            if (b.in_table) {
                mg_error("function %s has no code", i->name);
                return "0";
            }
            return "(intptr_t)static_cast<kel_p<" + mg_cxx_type(i->type) + ">>(&" + sym + ")";
        }
        // Storage held by the tables is an array of unsigned char and has no C++ type to compare
        // with.
        if (!b.in_table) {
            std::string type = mg_cxx_type(i->type);
            // A symbol may be an expression such as an array element, for which decltype gives a
            // reference; it is taken off so that the bare types are compared.
            check("std::is_same_v<std::remove_reference_t<decltype(" + sym + ")>, " + type + ">",
                  sym + " is " + type);
        }
        return "(intptr_t)&(" + sym + ")";
    }

    // Translates an address of this run into one that is valid in the module. A pointer 8 bytes
    // into the storage bound to x becomes "(void *)((char *)&(x) + 8)".
    std::string pointer_expr(const void *p) {
        id *owner = nullptr;
        long off = 0;
        switch (classify(p, &owner, &off)) {
        case P_NULL: return "nullptr";
        case P_ID: return r_id((const id *)p);
        case P_TY: return r_ty((const ty *)p);
        case P_CX: return r_cx((const cx *)p);
        case P_STR: return str((const char *)p);
        case P_STORAGE: {
            const mg_bind &b = g_mg.binds[owner];
            std::string base = b.in_table ? symbol(owner, b) : "&(" + b.cxx + ")";
            return "(void *)((char *)" + base + " + " + num(off) + ")";
        }
        case P_OTHER: break;
        }
        // What no store claims can still be an expression that the walk has collected.
        if (at.count(p)) return r_ex((const ex *)p);
        mg_error("a pointer leads outside the tables");
        return "nullptr";
    }

    void emit_types() {
        // An array of no elements is not valid C++, so an empty table gets one element; the n_ty_
        // constant written by mg_emit still says 0. The other three tables do the same.
        body += "ty a_ty_" + M + "[" + num(std::max<size_t>(tys.size(), 1)) + "] = {\n";
        for (ty *t : tys) {
            std::string u;
            if ((t->kind == K_ARRAY || t->kind == K_BITFIELD) && t->dim)
                u = ", .dim = " + r_ex(t->dim);
            else if (t->kind == K_FUNCTION && t->applies)
                u = ", .applies = " + r_ty(t->applies);
            else if (ty_is_tag_kind(t->kind) && t->method)
                u = ", .method = " + r_id(t->method);
            // The count is written with the dimension already evaluated, and as 0 for kinds that
            // have no dimension.
            long count = t->kind == K_ARRAY || t->kind == K_BITFIELD ? dim_of(t) : 0;
            body += "    {.base = " + r_ty(t->base) + ", .tag = " + r_id(t->tag) + ", .members = " + r_cx(t->members) + u +
                    ", .flags = " + hex(t->flags) + ", .kind = " + num(t->kind) + ", .group = " + num(t->group) +
                    ", .align = " + num(t->align) + ", .size = " + num(t->size) + ", .count = " + num(count) + "},\n";
        }
        body += "};\n";
    }

    // The link is written as null whatever the context holds now: mg_begin links the module
    // context to itself while declarations are read, and that state does not belong in the tables.
    void emit_contexts() {
        body += "cx a_cx_" + M + "[" + num(std::max<size_t>(cxs.size(), 1)) + "] = {\n";
        for (cx *c : cxs)
            body += "    {.base = " + r_cx(c->base) + ", .type = " + r_ty(c->type) + ", .owner = " + r_id(c->owner) +
                    ", .scope = " + r_cx(c->scope) + ", .module = " + r_cx(c->module) + ", .enclosing = " +
                    r_cx(c->enclosing) + ", .link = nullptr, .flags = " + hex(c->flags) + ", .first = " +
                    r_id(c->first) + ", .last = " + r_id(c->last) + ", .pending = " + r_ex(c->pending) +
                    ", .storage = 0, .linkage = " + hex(c->linkage) + "},\n";
        body += "};\n";
    }

    void emit_identifiers() {
        body += "id a_id_" + M + "[" + num(std::max<size_t>(ids.size(), 1)) + "] = {\n";
        for (id *i : ids) {
            bool fn = i->type && i->type->kind == K_FUNCTION;
            body += "    {.next = " + r_id(i->next) + ", .type = " + r_ty(i->type) + ", .init = " + r_ex(i->init) +
                    ", .home = " + r_cx(i->home) + ", .declaring = " + r_cx(i->declaring) + ",\n     .description = " +
                    str(i->description) + ", .name = " + str(i->name) + ", .gname = " + str(i->gname) +
                    ", .key = " + str(i->key) + ",\n     .flags = " + hex(i->flags & ~ID_NOT_ADDED) +
                    ", .storage = " + hex(i->storage) + ", .address = " + address(i) + ", .chain = " +
                    (fn ? std::string("nullptr") : r_id(i->chain)) + ", .chain2 = " + r_id(i->chain2) + "},\n";
        }
        body += "};\n";
    }

    // The auxiliary word is written through the union member whose pointer type fits the target,
    // as a designated initializer of another pointer type would not compile.
    void emit_expressions() {
        body += "ex a_ex_" + M + "[" + num(std::max<size_t>(exs.size(), 1)) + "] = {\n";
        for (ex *e : exs) {
            std::string o;
            for (int k = 0; k < 4; ++k) o += (k ? ", " : "") + r_ex(e->opnd[k]);
            id *owner;
            long off;
            std::string aux;
            switch (classify(e->aux.p, &owner, &off)) {
            case P_NULL: aux = "{.p = nullptr}"; break;
            case P_ID: aux = "{.ident = " + r_id(e->aux.ident) + "}"; break;
            case P_TY: aux = "{.type = " + r_ty(e->aux.type) + "}"; break;
            case P_CX: aux = "{.p = " + r_cx((cx *)e->aux.p) + "}"; break;
            case P_STR: aux = "{.text = " + str(e->aux.text) + "}"; break;
            case P_STORAGE: aux = "{.p = " + pointer_expr(e->aux.p) + "}"; break;
            case P_OTHER: aux = "{.e = " + r_ex((ex *)e->aux.p) + "}"; break;
            }
            // Plain values are written as the bit pattern of a long, so a value of -1 appears as
            // "(long)0xfffffffffffffffful" where a long has 64 bits.
            std::string value = pointer_value(e) ? "{.p = " + pointer_expr(e->value.p) + "}"
                                                 : "{.l = (long)" + hex((unsigned long long)e->value.l) + "ul}";
            body += "    {.opnd = {" + o + "}, .type = " + r_ty(e->type) + ", .op = " + num(e->op) +
                    ", .flags = " + hex(e->flags) + ", .aux = " + aux + ", .value = " + value + "},\n";
        }
        body += "};\n";
    }

    void emit_records() {
        for (ty *t : tys) {
            // A type that is not the one its tag names is passed over, since the tag's own type
            // stands for the record. An alignment that is still zero after mg_emit has asked for
            // the size means that there is no layout to compare.
            if (!ty_is_tag_kind(t->kind) || !t->tag || t->tag->type != t || !(t->align)) continue;
            std::string rec = record_of(t);
            if (rec.empty() && !t->size) continue;  // the empty foundation of structs and unions
            if (rec.empty()) {
                mg_error("no C++ record for %s %s", kw(t->kind), t->tag->name);
                continue;
            }
            // Sizes in the type table count bits, so a record of 24 bytes must have 192.
            check("sizeof(" + rec + ") * 8 == " + num(t->size), rec + " has " + num(t->size) + " bits");
            // The language aligns to 8 bytes at most, so a larger C++ alignment is cut to 8 before
            // the comparison: 16 bytes compare as 64 bits, 4 bytes as 32.
            check("(alignof(" + rec + ") < 8 ? alignof(" + rec + ") : 8) * 8 == " + num(t->align),
                  rec + " is aligned to " + num(t->align) + " bits");
        }
        for (const std::string &tag : g_mg.enums) {
            id *t = nullptr;
            for (id *i : ids)
                if ((i->flags & ID_TAG) && i->name && tag == i->name && i->type && i->type->kind == K_ENUM) t = i;
            if (!t) {
                mg_error("no enum %s", tag.c_str());
                continue;
            }
            // The enumerators hang on the tag's chain. The condition uses the global name, which
            // the C++ code must know, and the message the declared one.
            for (id *e = t->chain; e; e = e->chain) {
                long v = 0;
                if (!e->init || !ev_int(e->init, &v)) mg_error("enumerator %s has no value", e->name);
                check(std::string(e->gname) + " == " + num(v), std::string(e->name) + " is " + num(v));
            }
        }
    }

    // The stores are kept in an unordered map, so they are sorted by number first; otherwise the
    // text could differ between runs with the same input, and the output file would be rewritten
    // for nothing.
    std::string storage_blocks() {
        std::string s;
        std::vector<std::pair<long, id *>> order;
        for (auto &[i, k] : stores) order.push_back({k, i});
        std::sort(order.begin(), order.end());
        for (auto &[k, i] : order) {
            const mg_bind &b = g_mg.binds[i];
            // A size of 0 gives a block of 8 bytes, which is within the 16 that bind_hook
            // allocates at least.
            long n = b.size > 0 ? b.size : 8;
            s += "alignas(16) unsigned char a_st_" + M + "_" + num(k) + "[" + num(n) + "] = {";
            const unsigned char *p = (const unsigned char *)b.scratch;
            for (long j = 0; j < n; ++j) s += (j ? ", " : "") + num(p ? p[j] : 0);
            s += "};  // " + std::string(i->name) + "\n";
        }
        return s;
    }

    std::string name_block() {
        // The extra byte is for the zero that ends the whole literal, beyond the zero that follows
        // each name.
        std::string s = "char a_lx_" + M + "[" + num((long long)lx.size() + 1) + "] =\n    \"";
        long col = 0;
        for (unsigned char c : lx) {
            // The literal is broken between two characters and never inside an escape; the
            // compiler joins the pieces again.
            if (col > 96) {
                s += "\"\n    \"";
                col = 0;
            }
            // The question mark is escaped too, because two of them in a row could begin a
            // trigraph.
            if (c >= 32 && c < 127 && c != '"' && c != '\\' && c != '?') {
                s += (char)c;
                ++col;
            } else {
                char b[8];
                // Three octal digits are always written, the most that an escape can take, so a
                // digit that follows is not drawn into it: a zero byte before "7" becomes "\0007".
                snprintf(b, sizeof b, "\\%03o", c);
                s += b;
                col += 4;
            }
        }
        return s + "\";\n";
    }
};

}  // namespace

// The text is returned even when errors were counted on the way; the caller has to look at
// g_mg.errors before using it.
std::string mg_emit(cx *module) {
    emitter e;
    e.M = g_mg.module;
    e.module = module;
    e.collect();
    // sizes and alignments are laid down computed
    for (ty *t : e.tys)
        if (t->kind != K_FUNCTION && !t->align) ty_size(TS_QUIET | TS_NESTED, t);
    // The types are written after the loop above, since the sizes and alignments it computes are
    // copied into their rows.
    e.emit_types();
    e.emit_contexts();
    e.emit_identifiers();
    e.emit_expressions();
    e.emit_records();
    const std::string &M = e.M;
    std::string out;
    out += "// The module tables of " + M + ", written by mdgen from its declaration file.\n";
    out += "#include \"module_tables.h\"\n\n";
    // the C library's va_list carries attributes that its checks drop
    out += "#pragma GCC diagnostic push\n#pragma GCC diagnostic ignored \"-Wattributes\"\n"
           "#pragma GCC diagnostic ignored \"-Wignored-attributes\"\n\n";
    // The tables point into one another, so all four are declared before the first is defined.
    out += "extern ty a_ty_" + M + "[];\nextern cx a_cx_" + M + "[];\nextern id a_id_" + M + "[];\nextern ex a_ex_" + M +
           "[];\n";
    // This must come after the emit functions, which allot the storage numbers, yet its text goes
    // before the body, which names the arrays.
    std::string blocks = e.storage_blocks();
    out += e.name_block();
    out += blocks;
    out += e.body;
    out += "constexpr int32_t n_ty_" + M + " = " + num((long long)e.tys.size()) + ", n_cx_" + M + " = " +
           num((long long)e.cxs.size()) + ", n_id_" + M + " = " + num((long long)e.ids.size()) + ", n_ex_" + M +
           " = " + num((long long)e.exs.size()) + ";\n";
    // A const at namespace scope is private to its source file unless it is declared extern, so
    // this count can be used from other files, while the constexpr counts above cannot.
    out += "extern const int32_t n_lx_" + M + " = " + num((long long)e.lx.size() + 1) + ";  // bytes of the name block\n\n";
    out += e.asserts;
    out += "\n#pragma GCC diagnostic pop\n";
    return out;
}
