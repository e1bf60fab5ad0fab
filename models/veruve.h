// The run-time-library module: its descriptor and tables, the default
// methods of the node and submodel types, the predefined objects.
#pragma once

#include "microtask.h"
#include "records.h"

extern md md_veruve;
extern fh a_fh_veruve[];
extern ci a_ci_veruve[];
extern sa a_sa_veruve[];
// the module's type, context and identifier tables
extern struct ty a_ty_veruve[];
extern struct cx a_cx_veruve[];
extern struct id a_id_veruve[];
extern struct ex a_ex_veruve[];
extern ci *di_begin, *di_continue, *di_break, *di_do, *di_end, *di_loop_save;

// function headers of a_fh_veruve, in table order
enum {
    FH_M_SUBMODEL, FH_IN_PORT, FH_M_ALLOCATE, FH_M_BLOCK, FH_M_BRANCH, FH_M_CALL, FH_M_CREATE,
    FH_M_DELAY, FH_M_DESTROY, FH_M_ENTER, FH_M_FORK, FH_M_INTERRUPT, FH_M_JOIN, FH_M_RELEASE,
    FH_M_RESUME, FH_M_RETURN, FH_M_SERVICE, FH_M_SET, FH_M_SINK, FH_M_SOURCE, FH_M_SPLIT,
    FH_M_SUPER, FH_M_USER, FH_RESEED, FH_MODULE_INIT, FH_MODULE_EXIT, FH_VERUVE_COUNT
};

void f_method_t_submodel(mi *c_submodel) noexcept;
void f_method_t_allocate_node(ni *c_node, ri *pool, long qty) noexcept;
void f_method_t_block_node(ni *c_node, int pred) noexcept;
void f_method_t_branch_node(ni *c_node) noexcept;
void f_method_t_call_node(ni *c_node) noexcept;
void f_method_t_create_node(ni *c_node, ri *pool, long qty) noexcept;
void f_method_t_delay_node(ni *c_node, double delay_time) noexcept;
void f_method_t_destroy_node(ni *c_node, ri *pool, long qty) noexcept;
void f_method_t_enter_node(ni *c_node) noexcept;
void f_method_t_fork_node(ni *c_node, int num, ci *new_cat, intptr_t new_phase, ci *new_port,
                          int copy_unshared, int copy_stack, int added_stack) noexcept;
void f_method_t_interrupt_node(ni *c_node) noexcept;
void f_method_t_join_node(ni *c_node) noexcept;
void f_method_t_release_node(ni *c_node, ri *pool, long qty) noexcept;
void f_method_t_resume_node(ni *c_node) noexcept;
void f_method_t_return_node(ni *c_node) noexcept;
void f_method_t_service_node(ni *c_node, double service_time) noexcept;
void f_method_t_set_node(ni *c_node) noexcept;
void f_method_t_sink_node(ni *c_node) noexcept;
void f_method_t_source_node(ni *c_node) noexcept;
void f_method_t_split_node(ni *c_node, int num, ci *new_cat, intptr_t new_phase, ci *new_port,
                           int copy_unshared, int copy_stack, int added_stack) noexcept;
void f_method_t_super_node(ni *c_node) noexcept;
void f_method_t_user_node(ni *c_node) noexcept;
void f_module_veruve(md *m);
void ef_module_veruve(md *m);

// scratch words of the resource statements
extern ri *g_p_resource;
extern void *s_element;
extern long s_quantity, s_address;
extern void *s_data;
extern t_trans *s_reallocation_trans;
extern int s_state;

// the default submodel method's ports
extern ni veruve_in_port, veruve_out_port;
// the last reset at which the root ran the default submodel method
extern int32_t veruve_n_reset;

// Frame records of generated functions: pushed on entry, popped on exit.
// The glue pushes the records of submodels and nodes itself.
inline void fr_push(fr *f, fh *p_fh, void *args, void *cfa) {
    f->prev = g_p_tr->p_fr;
    f->object = nullptr;
    f->p_fh = p_fh;
    f->args = args;
    f->cfa = cfa;
    g_p_tr->p_fr = f;
}
inline void fr_pop(fr *f) { g_p_tr->p_fr = f->prev; }
// A frame record for the glue to push: the caller's arguments and frame.
inline void fr_fill(fr *f, void *args, void *cfa) {
    *f = fr{};
    f->args = args;
    f->cfa = cfa;
}
