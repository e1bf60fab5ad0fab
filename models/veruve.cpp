// The run-time-library module `veruve`: its descriptor and tables, the
// default methods of the 21 node types and of the submodel type, the
// predefined ports, and its initialiser.  Written to the same contract as
// generated code: every method pushes its frame record and enters and leaves
// its node only through the glue.
#include "veruve.h"

#include <cfloat>
#include <cstring>

#include "exception.h"
#include "glue.h"
#include "init.h"
#include "misc.h"
#include "nodes.h"
#include "prob.h"
#include "r_all_mgmt.h"
#include "r_tkn_mgmt.h"
#include "trace.h"
#include "vez_cx.h"
#include "vez_ex.h"
#include "vez_id.h"
#include "vez_ty.h"

// The argument words of each method as its frame record shows them; the
// function headers give their sizes.
struct a_submodel {
    mi *m;
};
struct a_node {
    ni *n;
};
struct a_pool {
    ni *n;
    ri *pool;
    long qty;
};
struct a_block {
    ni *n;
    int pred;
};
struct a_time {
    ni *n;
    double t;
};
struct a_fork {
    ni *n;
    int num;
    ci *cat;
    intptr_t phase;
    ci *port;
    // Filled by position in fork_or_split from copy_unshared, copy_stack and added_stack, so the
    // order here must follow that initialiser.
    int cu, cs, as;
};
struct a_reseed {
    t_random_stream *s;
    long seed;
};
struct a_module {
    md *m;
};

// Fills an object header by position: kind, flags of zero, name, owner and two null links.
#define VHD(kind, name, owner) {int16_t(kind), 0, name, owner, nullptr, nullptr}
#define VFH(name, owner, code, bytes) {VHD(K_FH, name, owner), reinterpret_cast<void *>(code), int32_t(bytes), 0}
#define MDH (&md_veruve.h)

// The rows stand in the order of the FH_ enum in veruve.h, because vfh() indexes this table by
// those constants: FH_M_BLOCK is 3 and must find the fourth row. A new method needs its row and
// its enum constant at the same place. The in-port row is owned by row 0, not by the module. The
// empty last row is not counted by FH_VERUVE_COUNT.
fh a_fh_veruve[FH_VERUVE_COUNT + 1] = {
    VFH("method::t_submodel", MDH, f_method_t_submodel, sizeof(a_submodel)),
    VFH("::in::method::t_submodel", &a_fh_veruve[0].h, tr_port_method, sizeof(a_submodel)),
    VFH("method::t_allocate_node", MDH, f_method_t_allocate_node, sizeof(a_pool)),
    VFH("method::t_block_node", MDH, f_method_t_block_node, sizeof(a_block)),
    VFH("method::t_branch_node", MDH, f_method_t_branch_node, sizeof(a_node)),
    VFH("method::t_call_node", MDH, f_method_t_call_node, sizeof(a_node)),
    VFH("method::t_create_node", MDH, f_method_t_create_node, sizeof(a_pool)),
    VFH("method::t_delay_node", MDH, f_method_t_delay_node, sizeof(a_time)),
    VFH("method::t_destroy_node", MDH, f_method_t_destroy_node, sizeof(a_pool)),
    VFH("method::t_enter_node", MDH, f_method_t_enter_node, sizeof(a_node)),
    VFH("method::t_fork_node", MDH, f_method_t_fork_node, sizeof(a_fork)),
    VFH("method::t_interrupt_node", MDH, f_method_t_interrupt_node, sizeof(a_node)),
    VFH("method::t_join_node", MDH, f_method_t_join_node, sizeof(a_node)),
    VFH("method::t_release_node", MDH, f_method_t_release_node, sizeof(a_pool)),
    VFH("method::t_resume_node", MDH, f_method_t_resume_node, sizeof(a_node)),
    VFH("method::t_return_node", MDH, f_method_t_return_node, sizeof(a_node)),
    VFH("method::t_service_node", MDH, f_method_t_service_node, sizeof(a_time)),
    VFH("method::t_set_node", MDH, f_method_t_set_node, sizeof(a_node)),
    VFH("method::t_sink_node", MDH, f_method_t_sink_node, sizeof(a_node)),
    VFH("method::t_source_node", MDH, f_method_t_source_node, sizeof(a_node)),
    VFH("method::t_split_node", MDH, f_method_t_split_node, sizeof(a_fork)),
    VFH("method::t_super_node", MDH, f_method_t_super_node, sizeof(a_node)),
    VFH("method::t_user_node", MDH, f_method_t_user_node, sizeof(a_node)),
    VFH("reseed::t_random_stream", MDH, f_reseed_t_random_stream, sizeof(a_reseed)),
    VFH("f_module_veruve", MDH, f_module_veruve, sizeof(a_module)),
    VFH("ef_module_veruve", MDH, ef_module_veruve, 0),
    {},
};

// Five ports and an empty closing row; the module descriptor gives the count as 5. The di_
// pointers below pick the rows by index, so reordering the rows would silently swap the ports.
ci a_ci_veruve[6] = {
    {VHD(K_PORT, "di_begin", MDH)}, {VHD(K_PORT, "di_continue", MDH)},
    {VHD(K_PORT, "di_break", MDH)}, {VHD(K_PORT, "di_do", MDH)},
    {VHD(K_PORT, "di_end", MDH)},   {},
};
ci *di_begin = &a_ci_veruve[0];
ci *di_continue = &a_ci_veruve[1];
ci *di_break = &a_ci_veruve[2];
ci *di_do = &a_ci_veruve[3];
ci *di_end = &a_ci_veruve[4];
ci *di_loop_save = nullptr;

// the "auto" breakdown: items made on demand for every key kind
sa a_sa_veruve[2] = {{nullptr, 0, int32_t(SI_BREAKDOWN_ALL)}, {nullptr, 0, 0}};

// the in- and out-port of the default submodel method
ni veruve_in_port = {VHD(K_ENTER_NODE, "in::method::t_submodel", &a_fh_veruve[FH_IN_PORT].h),
                     nullptr, {}, reinterpret_cast<any_fn>(tr_port_method), 0, 0.0};
// Owned by the header of the default submodel method itself. f_method_t_submodel passes it
// straight to f_method_t_return_node, the same function as stored here.
ni veruve_out_port = {VHD(K_RETURN_NODE, "out::method::t_submodel", &a_fh_veruve[0].h),
                      nullptr, {}, reinterpret_cast<any_fn>(f_method_t_return_node), 0, 0.0};

// scratch words of the resource statements, which commands read and set
ri *g_p_resource;
void *s_element;
long s_quantity;
long s_address;
void *s_data;
t_trans *s_reallocation_trans;
int s_state;

// warn-once counters of the unspecified methods; they last for the process
static long taken_call, taken_interrupt, taken_set, taken_super, taken_user;

// The index is one of the FH_ constants of veruve.h; it is not range-checked.
static fh *vfh(int i) { return &a_fh_veruve[i]; }

// Clears the flags and the first n argument words of a transaction before it waits, so that values
// of an earlier statement are not carried over. Allocate and block clear two words, service clears
// four.
static void clear_args(t_trans *tr, int n) {
    tr->arg_flags = 0;
    for (int i = 0; i < n; i++) tr->args[i] = 0.0;
}

// ---- zero-time and time-consuming frames ----

#define TM0_ENTER(node, fhi)                      \
    fr f_;                                       \
    fr_fill(&f_, &args_, __builtin_dwarf_cfa()); \
    ni *prev_ = g_p_tr->env.p_ni;                \
    sl_f_tm0_node(node, vfh(fhi), &f_)
// Uses prev_ and f_ declared by TM0_ENTER, so both macros must stand in the same scope. g_p_tr is
// read afresh here, and p_ni2 is set to the node just left only after the glue has handled the
// leave.
#define TM0_LEAVE(node)                 \
    el_f_tm0_node(node, prev_, &f_);    \
    g_p_tr->env.p_ni2 = node
// Expects the method's argument record under the name args_. Being a macro, it leaves f_, prev_
// and t_entry_ in the method's own scope, where they must live until TM_LEAVE, and takes the frame
// address there as well. The entry time is saved because the clock may advance before the node is
// left.
#define TM_ENTER(node, fhi)                       \
    fr f_;                                       \
    fr_fill(&f_, &args_, __builtin_dwarf_cfa()); \
    ni *prev_ = g_p_tr->env.p_ni;                \
    double t_entry_ = g_tm_current;              \
    sl_f_node(node, vfh(fhi), &f_)
// Unlike TM0_LEAVE, this hands the entry time to the glue and does not set p_ni2 itself.
#define TM_LEAVE(node) el_f_node(node, prev_, t_entry_, &f_)

// a node method that only passes, with its one-time warning
static void pass_tm0(ni *c_node, int fhi, long *taken, const char *text) {
    a_node args_ = {c_node};
    TM0_ENTER(c_node, fhi);
    // The post-increment lets only the first call through to the warning. A null counter means
    // that passing silently is the normal behaviour of the node type.
    if (taken && (*taken)++ == 0) warning(text);
    TM0_LEAVE(c_node);
}

// The same as pass_tm0 for the node types that can take time, call and super, which must be
// entered and left by the other pair of glue functions.
static void pass_tm(ni *c_node, int fhi, long *taken, const char *text) {
    a_node args_ = {c_node};
    TM_ENTER(c_node, fhi);
    if (taken && (*taken)++ == 0) warning(text);
    TM_LEAVE(c_node);
}

// Branch, enter, resume and return nodes have nothing to do by default, so they give no counter
// and never warn.
void f_method_t_branch_node(ni *c_node) noexcept { pass_tm0(c_node, FH_M_BRANCH, nullptr, nullptr); }
void f_method_t_enter_node(ni *c_node) noexcept { pass_tm0(c_node, FH_M_ENTER, nullptr, nullptr); }
void f_method_t_resume_node(ni *c_node) noexcept { pass_tm0(c_node, FH_M_RESUME, nullptr, nullptr); }
void f_method_t_return_node(ni *c_node) noexcept { pass_tm0(c_node, FH_M_RETURN, nullptr, nullptr); }
void f_method_t_call_node(ni *c_node) noexcept {
    pass_tm(c_node, FH_M_CALL, &taken_call, "unspecified call node method");
}
void f_method_t_interrupt_node(ni *c_node) noexcept {
    pass_tm0(c_node, FH_M_INTERRUPT, &taken_interrupt, "unspecified interrupt node method");
}
void f_method_t_set_node(ni *c_node) noexcept {
    pass_tm0(c_node, FH_M_SET, &taken_set, "unspecified set node method");
}
void f_method_t_super_node(ni *c_node) noexcept {
    pass_tm(c_node, FH_M_SUPER, &taken_super, "unspecified super node method");
}
void f_method_t_user_node(ni *c_node) noexcept {
    pass_tm0(c_node, FH_M_USER, &taken_user, "unspecified user node method");
}

// Asks the pool until the request is granted. i_n tells st_alloc_done how far the statement has
// come: 0 before the first attempt, 1 after a wait, 2 once granted. A request refused once and
// then granted gives 0, 1, 2. A null pool is reported as an error and the node is still left in
// the normal way.
void f_method_t_allocate_node(ni *c_node, ri *pool, long qty) noexcept {
    a_pool args_ = {c_node, pool, qty};
    TM_ENTER(c_node, FH_M_ALLOCATE);
    t_trans *tr = g_p_tr;
    if (!pool) {
        error("unspecified allocate node method");
    } else {
        clear_args(tr, 2);
        i_n = 0;
        while (st_alloc_done(i_n) == 1) {
            // g_op tells the pool's method which operation is wanted, as the same function serves
            // all of them. It is put back to 0 directly after the call, before any switch to
            // another transaction.
            g_op = RSC_ALLOCATE;
            int got = pool->f_method(pool, qty, nullptr, nullptr, -1, nullptr);
            g_op = 0;
            if (!got) {
                // The wait is registered before control is given away and closed only when this
                // transaction runs again; the request is then repeated, since being resumed does
                // not by itself mean that the units were obtained.
                r_wait();
                tr_switch(0);
                r_wait_done();
                i_n = 1;
            } else {
                i_n = 2;
            }
        }
    }
    TM_LEAVE(c_node);
}

void f_method_t_block_node(ni *c_node, int pred) noexcept {
    a_block args_ = {c_node, pred};
    TM_ENTER(c_node, FH_M_BLOCK);
    // A true predicate passes straight through. Otherwise the transaction gives up control at
    // least as often as st_block_done returns 1; i_n is 0 on the first test and 1 after a switch.
    if (!pred) {
        clear_args(g_p_tr, 2);
        i_n = 0;
        while (st_block_done(i_n, 0, nullptr) == 1) {
            tr_switch(0);
            i_n = 1;
        }
    }
    TM_LEAVE(c_node);
}

// create, destroy and release nodes call the pool's method once
static void pool_op(ni *c_node, int fhi, ri *pool, long qty, int op, const char *unspecified,
                    void (*refused)()) {
    a_pool args_ = {c_node, pool, qty};
    TM0_ENTER(c_node, fhi);
    if (!pool) {
        // Without a pool a release means everything the transaction holds, while create and
        // destroy have no such reading and report an error.
        if (op == RSC_RELEASE)
            r_rel_all(g_p_tr);
        else
            error(unspecified);
    } else {
        g_op = op;
        int done = pool->f_method(pool, qty, nullptr, nullptr, -1, nullptr);
        g_op = 0;
        // A zero result means the pool declined; the callback passed in then deals with it, after
        // g_op has been cleared.
        if (!done) refused();
    }
    TM0_LEAVE(c_node);
}

void f_method_t_create_node(ni *c_node, ri *pool, long qty) noexcept {
    pool_op(c_node, FH_M_CREATE, pool, qty, RSC_CREATE, "unspecified create node method",
            st_no_create);
}
void f_method_t_destroy_node(ni *c_node, ri *pool, long qty) noexcept {
    pool_op(c_node, FH_M_DESTROY, pool, qty, RSC_DESTROY, "unspecified destroy node method",
            st_no_destroy);
}
// The message may be null here because pool_op never reads it for RSC_RELEASE.
void f_method_t_release_node(ni *c_node, ri *pool, long qty) noexcept {
    pool_op(c_node, FH_M_RELEASE, pool, qty, RSC_RELEASE, nullptr, st_no_release);
}

void f_method_t_delay_node(ni *c_node, double delay_time) noexcept {
    a_time args_ = {c_node, delay_time};
    TM_ENTER(c_node, FH_M_DELAY);
    t_trans *tr = g_p_tr;
    // The flag is set and cleared through the saved pointer, so it is the same transaction both
    // times even though others may run during the delay.
    tr->status |= TR_DELAYING;
    tr_delay(delay_time);
    tr->status &= ~TR_DELAYING;
    // An interruption is forgotten here only for a transaction that is about to sink or is a
    // monitor. For others TR_INTERRUPTED stays set after the node is left.
    if ((tr->status & TR_INTERRUPTED) && (tr->status & (TR_SINK_PENDING | TR_MONITOR)))
        tr->status &= ~TR_INTERRUPTED;
    TM_LEAVE(c_node);
}

void f_method_t_join_node(ni *c_node) noexcept {
    a_node args_ = {c_node};
    TM_ENTER(c_node, FH_M_JOIN);
    while (st_join_done(nullptr, nullptr) == 1) tr_switch(0);
    TM_LEAVE(c_node);
}

void f_method_t_service_node(ni *c_node, double service_time) noexcept {
    a_time args_ = {c_node, service_time};
    TM_ENTER(c_node, FH_M_SERVICE);
    g_pri_tmp = service_time;
    // The argument words are cleared after the service time is stored in g_pri_tmp and before
    // tr_service runs, so that the service starts without leftovers.
    clear_args(g_p_tr, 4);
    tr_service(service_time);
    TM_LEAVE(c_node);
}

void f_method_t_sink_node(ni *c_node) noexcept {
    a_node args_ = {c_node};
    // There is no matching TM0_LEAVE, as the transaction ends in this node. prev_ is declared by
    // the macro and cast to void only to keep the compiler quiet.
    TM0_ENTER(c_node, FH_M_SINK);
    (void)prev_;
    tr_sink(nullptr, nullptr);
}

void f_method_t_source_node(ni *c_node) noexcept {
    a_node args_ = {c_node};
    fr f_;
    fr_fill(&f_, &args_, __builtin_dwarf_cfa());
    ni *prev_ = g_p_tr->env.p_ni;
    sl_f_source_node(c_node, vfh(FH_M_SOURCE), &f_);
    // The outcome of this zero delay decides what follows. If it was interrupted, no successor is
    // made and a pending sink is carried out; otherwise one new transaction is split off with the
    // same category, phase and port.
    tr_delay(0.0);
    t_trans *tr = g_p_tr;
    if (tr->status & TR_INTERRUPTED) {
        if (tr->status & TR_SINK_PENDING) tr_sink(nullptr, nullptr);
        tr->status &= ~TR_INTERRUPTED;
    } else {
        g_p_tr_tmp = tr_split(CR_CREATE, tr->ts_category, tr->ts_phase, tr->ts_port, 0, 0, K_MI);
    }
    el_f_source_node(c_node, prev_, &f_);
}

// fork and split: num new transactions, each leaving the node like its creator
static void fork_or_split(ni *c_node, int fhi, int op, int num, ci *new_cat, intptr_t new_phase,
                          ci *new_port, int copy_unshared, int copy_stack, int added_stack) {
    a_fork args_ = {c_node, num, new_cat, new_phase, new_port, copy_unshared, copy_stack, added_stack};
    // The loop below may be left by a new transaction as well as by the creator, so the leave at
    // the end is reached by each of them.
    TM0_ENTER(c_node, fhi);
    g_p_tr->create_op = CR_CREATOR;
    i_n = num;
    if (g_trace_on) {
        if (op == CR_FORK)
            trace_tr_forking(g_p_tr, num);
        else
            trace_tr_splitting(g_p_tr, num);
    }
    // Counts num - 1 down to 0: num 3 gives the passes 2, 1, 0 and three new transactions, while
    // zero or a negative num gives none.
    while (--i_n >= 0) {
        // The last argument is inverted: a wish to copy the stack passes 0, and no copy passes
        // K_MI, as the source node does. added_stack comes before copy_unshared here, unlike in
        // the parameter list.
        g_p_tr_tmp = tr_split(op, new_cat, new_phase, new_port, added_stack, copy_unshared ? 1 : 0,
                              copy_stack ? 0 : K_MI);
        // When the result is the current transaction, it is the new one that is running here. It
        // must leave the loop, or it would go on splitting in place of its creator.
        if (g_p_tr_tmp == g_p_tr) break;
    }
    TM0_LEAVE(c_node);
}

void f_method_t_fork_node(ni *c_node, int num, ci *new_cat, intptr_t new_phase, ci *new_port,
                          int copy_unshared, int copy_stack, int added_stack) noexcept {
    fork_or_split(c_node, FH_M_FORK, CR_FORK, num, new_cat, new_phase, new_port, copy_unshared,
                  copy_stack, added_stack);
}

void f_method_t_split_node(ni *c_node, int num, ci *new_cat, intptr_t new_phase, ci *new_port,
                           int copy_unshared, int copy_stack, int added_stack) noexcept {
    fork_or_split(c_node, FH_M_SPLIT, CR_SPLIT, num, new_cat, new_phase, new_port, copy_unshared,
                  copy_stack, added_stack);
}

int32_t veruve_n_reset;

// sm_f_submodel decides between two paths. A nonzero result runs the default body: in-port, a
// warning, then out-port. Zero means the body is not run, and the call at most records the current
// reset. Both paths end in em_f_submodel with the same saved words.
void f_method_t_submodel(mi *c_submodel) noexcept {
    a_submodel args_ = {c_submodel};
    fr f_;
    fr_fill(&f_, &args_, __builtin_dwarf_cfa());
    t_trans *tr = g_p_tr;
    mi *prev_mi = tr->env.p_mi;
    ni *prev_ni = tr->env.p_ni;
    double t_entry = g_tm_current;
    intptr_t saved[3];
    if (sm_f_submodel(c_submodel, vfh(FH_M_SUBMODEL), saved, &f_)) {
        unsigned flags = c_submodel->h.flags;
        // The in-port gets a frame record of its own, entered and left while the submodel's record
        // f_ is still in use.
        a_node port_args = {&veruve_in_port};
        fr fp;
        fr_fill(&fp, &port_args, __builtin_dwarf_cfa());
        ni *before_port = g_p_tr->env.p_ni;
        sl_f_tm0_node(&veruve_in_port, vfh(FH_IN_PORT), &fp);
        // The mark is kept on the submodel, so the warning comes once per instance, not once per
        // process as for the node methods.
        if (!(flags & HD_DEFAULT_WARNED)) {
            c_submodel->h.flags |= HD_DEFAULT_WARNED;
            warning("default submodel method called");
        }
        el_f_tm0_node(&veruve_in_port, before_port, &fp);
        g_p_tr->env.p_ni2 = &veruve_in_port;
        // The arc is traced between leaving the in-port and entering the out-port, so the trace
        // shows the events in the order of the path.
        if (g_trace_on) trace_arc(0, &veruve_in_port, &veruve_out_port, nullptr);
        f_method_t_return_node(&veruve_out_port);
    } else if (c_submodel->n_src_reset < g_n_reset) {
        // The reset is recorded in the method's own counter: the owner
        // module's counter belongs to module initialisation, which fails a
        // module whose counter is already at the reset it is about to run.
        c_submodel->n_src_reset = g_n_reset;
        c_submodel->p_fh = vfh(FH_M_SUBMODEL);
        // The counter is only ever raised here, so repeated calls within one reset leave it alone.
        if (veruve_n_reset < g_n_reset) veruve_n_reset = g_n_reset;
    }
    em_f_submodel(c_submodel, prev_mi, saved, t_entry, &f_);
    // Restored last and through a fresh read of g_p_tr, undoing what the two ports did to the
    // current node.
    g_p_tr->env.p_ni = prev_ni;
}

void f_module_veruve(md *m) {
    static int32_t batch;
    a_module args_ = {m};
    fr f_;
    fr_push(&f_, vfh(FH_MODULE_INIT), &args_, __builtin_dwarf_cfa());
    // The static counter makes the set-up of consume run only while it is behind g_batch. With
    // g_batch at 1, the first call resets consume and the second does nothing but push and pop its
    // frame.
    if (batch < g_batch) {
        batch++;
        consume.total_quantity = 0;
        g_op = RSC_INIT;
        consume.f_method(&consume, -1, nullptr, nullptr, -1, nullptr);
        g_op = 0;
    }
    fr_pop(&f_);
}

// Does nothing, but the header table and the module descriptor both need its address.
void ef_module_veruve(md *) {}

#ifdef KEL_MODULE_BOOT
// The module table generator's own tables: the module's type, context and
// identifier alone, an outermost scope for the front end to start in.
ty a_ty_veruve[1] = {{.members = &a_cx_veruve[0], .kind = K_MODULE, .group = GP_VOID}};
// The context is its own scope and its own module, which makes it the outermost one. Its first and
// last identifier are the same single entry.
cx a_cx_veruve[1] = {{.type = &a_ty_veruve[0],
                      .owner = &a_id_veruve[0],
                      .scope = &a_cx_veruve[0],
                      .module = &a_cx_veruve[0],
                      .flags = CX_MODULE,
                      .first = &a_id_veruve[0],
                      .last = &a_id_veruve[0]}};
id a_id_veruve[1] = {{.type = &a_ty_veruve[0],
                      .home = &a_cx_veruve[0],
                      .declaring = &a_cx_veruve[0],
                      .name = "veruve",
                      .gname = "veruve",
                      .key = "veruve",
                      .flags = ID_ORDINARY | ID_REFERENCED}};
// One unused element, since standard C++ has no arrays of size zero; the count below is therefore
// 0.
ex a_ex_veruve[1];
constexpr int32_t n_ty_veruve = 1, n_cx_veruve = 1, n_id_veruve = 1, n_ex_veruve = 0;
#else
// The module's types, contexts, identifiers and expressions, written from
// veruve.vez: the interpreter's outermost scope, in which commands are
// compiled, holds the whole library.
#include "module_tables.h"
#include "veruve_tables.inc"
#endif

// The module's list of modules holds the module alone, matching the count of 1 in the descriptor.
static md *ap_md_veruve[1] = {&md_veruve};

// Initialised by position, so the order must follow the fields of md. A table is followed by its
// count. The counts of ports and function headers leave out the empty last row, but the 2 for
// a_sa_veruve includes it.
md md_veruve = {
    {K_MD, HD_LIBRARY, "veruve", nullptr, nullptr, nullptr},
    nullptr,
    0,
    {},
    a_sa_veruve,
    2,
    nullptr,
    0,
    nullptr,
    nullptr,
    0,
    a_ci_veruve,
    5,
    nullptr,
    0,
    nullptr,
    0,
    nullptr,
    0,
    a_fh_veruve,
    FH_VERUVE_COUNT,
    a_ty_veruve,
    n_ty_veruve,
    a_cx_veruve,
    n_cx_veruve,
    a_id_veruve,
    n_id_veruve,
    a_ex_veruve,
    n_ex_veruve,
    ap_md_veruve,
    1,
    f_module_veruve,
    ef_module_veruve,
};
