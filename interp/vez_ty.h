// Types of the command language: the record, the predefined types, the
// accumulation of declaration specifiers, declarators, uniquing, the
// compatibility check with its reason, composites and declaration text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kinds.h"

struct id;
struct cx;
struct ex;
struct ss_stack;
struct ht_table;

struct ty {
    ty *base;     // target, element, return type, bit field's or string's
                  // character type; links a declarator chain being built
    id *tag;      // tag identifier of a struct, union, enum or object type
    cx *members;  // member context; parameter context of a function type
    union {
        ex *dim;      // array dimension, bit-field width
        id *method;   // object type: its default method
        ty *applies;  // function type: the object type the method applies to
    };
    uint32_t flags;
    int16_t kind;
    uint8_t group;
    uint8_t align;  // in bits; 0 until computed
    int32_t size;   // in bits, valid once align is set
    uint32_t count; // module tables: dimension or width; while a declaration
                    // is parsed: the storage word of its specifiers
    uint32_t reserved;
};

// Types are uniqued by base, tag, members, dim, flags and kind: the hash key
// is those fields, which lie next to one another without padding.
inline constexpr size_t TY_KEY_SIZE = offsetof(ty, kind) + sizeof(int16_t);
static_assert(offsetof(ty, tag) == sizeof(void *) && offsetof(ty, members) == 2 * sizeof(void *) &&
                  offsetof(ty, dim) == 3 * sizeof(void *) && offsetof(ty, flags) == 4 * sizeof(void *) &&
                  offsetof(ty, kind) == offsetof(ty, flags) + sizeof(uint32_t),
              "the key fields of a type lie without padding");

// type flags
enum : uint32_t {
    TY_CONST = 0x1,
    TY_VOLATILE = 0x2,
    TY_UNSIGNED = 0x4,
    TY_SIGNED = 0x8,
    TY_NOCHARACTER = 0x10,
    TY_STATIC = 0x20,
    TY_ELLIPSIS = 0x100,     // parameter list ends in "..."
    TY_PROTOTYPE = 0x2000,   // parameter list without "..."
    TY_DEFINED = 0x8000,     // function defined in its module
    TY_OBJECT = 0x80000,
    TY_LONG_WORD = 0x100000, // "long" or "short" written as a word
};

// groups
enum : uint8_t { GP_VOID, GP_OBJECT, GP_RECORD, GP_SCALAR, GP_ARITH, GP_INTEGRAL };
extern const char *const ap_gp[6];

// modes of ty_mismatch: exact, assignment, redeclaration, below a pointer to
// void; qualifier modes: exact, assignment, below a pointer
enum {
    TM_EXACT = 0,
    TM_ASSIGN = '=',
    TM_REDECL = K_EXTERN,
    TM_UNDER_VOID = K_VOID,
    TQ_EXACT = 0,
    TQ_ASSIGN = '=',
    TQ_BELOW = K_CONST,
};

enum { TY_N_BASIC = 75 };
// the row of the unspecified default int: int written without "int"
enum { TY_ROW_DEFAULT_INT = 64 };
extern ty *ap_ty[TY_N_BASIC];  // [kind - K_MODULE]: the plain type of a kind
extern ty *p_ty_error;
extern ss_stack *p_ss_ty;
extern ht_table *p_ht_ty;

inline bool ty_is_tag_kind(int k) { return k >= K_SUBMODEL && k <= K_UNION; }
// a constant category, phase or port: its value is a constant record
inline bool ty_is_const_constant(const ty *t) {
    return t && (t->kind == K_CATEGORY || t->kind == K_PHASE || t->kind == K_PORT) && (t->flags & TY_CONST);
}
inline ty *ty_basic(int kind) { return ap_ty[kind - K_MODULE]; }

int ty_init();
int ty_reinit();
ty *ty_create(int kind, ty *base);
ty *ty_dup(ty *t);
ty *ty_hash(ty *t);
// Takes a record out of the type hash before a field of its key changes;
// true when it was registered.  ty_rehash registers it again under its new
// key (the record itself, even when an equal one is registered).
bool ty_unhash(ty *t);
void ty_rehash(ty *t);
ty *ty_incr(int specifier, ty *acc, ty *given);
ty *ty_build(ty *chain, ty *base);
ty *ty_point(ty *t);
ty *ty_mod(const char *suffix, ty *t);
ty *ty_element(ty *t);
int ty_n_dim(ty *t);
long ty_dim(ty *t);
// the subscripts of element index of an array type, "[%ld]" per level
char *ty_index_text(char *buf, size_t cap, ty *t, long index);
ty *ty_make_const(ty *t);
// 0 when compatible; otherwise non-zero with the reason in cf_text
int ty_mismatch(int mode, int qmode, ty *t1, ty *t2);
uint32_t ty_mismatched_flags(const char *word, uint32_t bits);
ty *ty_composite(int mode, ty *t1, ty *t2);
int ty_output(int channel, const char *name, ty *t, uint32_t flags);
