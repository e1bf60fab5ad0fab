// Tags, foundation types and module tables: struct, union, enum and object
// types, the foundation type of every object and record kind, the stores of
// objects that commands create, the statistics an object may collect, and
// the loading of each compiled module's tables.
#pragma once

#include <cstdint>

#include "records.h"

struct ty;
struct ex;
struct id;
struct cx;
struct ss_stack;

// one row per kind from module to error_mark
struct tg_row {
    int16_t kind;
    int16_t foundation;  // the kind whose foundation type this kind's tags derive from; 0 none
    uint32_t tag_flags;  // identifier flags of the foundation tag
};
enum { N_TAG = 54 };
extern const tg_row a_tag[N_TAG];  // [kind - K_MODULE]

extern const char *lx_p_t_data;  // "t_data": data resources derive from it
// stores of the objects that commands create
extern ss_stack *p_ss_sa, *p_ss_sb, *p_ss_si, *p_ss_nq, *p_ss_ci, *p_ss_ca;
extern sa *p_sa_all, *p_sa_auto;

// The foundation types that the run-time library's table lays down, by
// kind - K_MODULE into laid[N_TAG]; their number.  The interpreter adopts
// them as the predefined types of their kinds, so that the library's
// declarations and the commands name one type of each.
int tg_table_foundations(ty **laid);
int tg_init();
ty *tg_create(int kind, id *tag);
ty *tg_begin(int kind, id *tag, ty *base);
ty *tg_finish(ty *t);
ty *tg_enm_finish(ty *t, id *enumerators);
ty *tg_id(int kind, id *tag, cx *c);
ty *tg_check(int kind, ty *t);
ty *tg_shadow(ty *t);
// Writes a tag's declaration on the print channel.
int tg_output(int channel, ty *t, uint32_t flags);
// the statistic kind when it may be collected on objects of the type, else 0
int sd_collect(int stat_kind, ty *object);
// a resource type derived from t_data
bool tg_is_data_resource(ty *t);
// The expression when it may break a statistic down (test_only: asking
// nothing of its constancy), else the error node after a diagnostic.
ex *sa_breakdown_expr(ex *e, int test_only);

int md_load(md *m);
int ty_load(int32_t n, ty *types);
int id_load(int32_t n, id *ids);
// the interpreter's module's generated name, or "suffix_name"
const char *md_name(const char *suffix);
