// Identifiers: the record of every name of the command language and of the
// loaded modules (variables, functions, fields, parameters, tags, labels),
// with its flags and storage word.
#pragma once

#include <cstdint>

struct ty;
struct cx;
struct ex;
struct ss_stack;

struct id {
    id *next;         // next of its declaring context; before it is added, the
                      // earlier visible declaration of the same name
    ty *type;
    ex *init;         // initializer, aliased expression or parameter default
    cx *home;         // where it lives
    cx *declaring;    // whose list holds it
    const char *description;
    const char *name;   // display form
    const char *gname;  // generated form: the name in the compiled code
    const char *key;    // key form; names compare by the key's address
    uint32_t flags;
    uint32_t storage;   // storage word
    intptr_t address;   // absolute address; a field's bit offset; a parameter's offset
    id *chain;          // function list, or a tag's enumerators
    id *chain2;
    uint32_t reserved;
};

// identifier flags
enum : uint32_t {
    ID_CONST = 0x1,
    ID_REF_ALIAS = 0x10,
    ID_MEMBER_NODE = 0x40,
    ID_ALIAS = 0x80,
    ID_ORDINARY = 0x100,
    ID_TAG = 0x200,
    ID_LABEL = 0x400,
    ID_PARAM = 0x800,
    ID_STORAGE = 0x1000,
    ID_FIXED = 0x2000,
    ID_NO_FIELD = 0x4000,
    ID_DEFINED = 0x8000,
    ID_VALUE_KNOWN = 0x10000,
    ID_VALUE_CACHED = 0x20000,
    ID_REFERENCED = 0x40000,
    ID_OBJECT = 0x80000,
    ID_NOT_ADDED = 0x80000000u,
};

// storage word: class code in the low 9 bits, modifiers, linkage
enum : uint32_t {
    STG_CLASS = 0x1ff,
    STG_DEFAULT = 0x100000,
    STG_PARAMETER = 0x200000,
    STG_REEVAL = 0x400000,
    STG_UNSHARED = 0x800000,
    STG_PUBLIC = 0x1000000,
    STG_PROTECTED = 0x2000000,
    STG_PRIVATE = 0x4000000,
    STG_MODIFIERS = 0x7f00000,
    STG_LINK_C = 1u << 28,
    STG_LINK_RTL = 1u << 29,
    STG_LINK_INT = 1u << 30,
    STG_LINK_SIM = 1u << 31,
    STG_LINKAGE = 0xf0000000u,
};
inline int id_class(const id *i) { return int(i->storage & STG_CLASS); }

extern ss_stack *p_ss_id;
extern id id_empty;        // the template of new identifiers
extern id *fn_p_id;        // every function identifier, newest first, through chain
extern int id_i_prefix;    // counter of generated unique names
extern struct ht_table *p_ht_rw;  // the reserved words
extern ss_stack *p_ss_pa;  // parameter records made for the parameter binder

// a reserved word: its key and its quantity (or null)
struct id_rw {
    const char *key;
    ex *quantity;
};

// Module building: a declaration names the storage that the module's own
// code holds (ID_BIND_DEFINE, ID_BIND_EXTERN), or a member of a type that
// the code's record lays out (ID_BIND_FIELD), instead of taking storage at
// the prompt or an address from the symbol table.  Null in the interpreter.
enum { ID_BIND_DEFINE = 1, ID_BIND_EXTERN = 2, ID_BIND_FIELD = 3 };
extern void (*id_p_bind)(id *i, int how);

int id_init();
// A new identifier of the scanned text: its three name forms, declared in
// the current declaration context, of the error type, not yet added.
id *id_create(uint32_t flags, const char *text);
// An ordinary identifier of the scanned text that remembers the earlier
// visible declaration of its name in its next word.
id *id_new(const char *text);
id *id_dup(id *i);
// gives a tentative identifier back to its store when it is still the last
// one made
void id_drop(id *i);
// Appends the identifier to its declaring context (the current one when
// none), living in its home context (the declaring one when none).
id *id_add(id *i);
// The identifier of the name whose flags share a bit with the mask: in the
// context and its bases when one is given, else along every visible scope.
id *id_lookup(const char *name, uint32_t mask, cx *c);
// From i along the next word (chain 0), the chain word (1) or the second
// chain word (2): the first of that display name whose flags share a bit
// with the mask.
id *id_find(const char *name, uint32_t mask, id *i, int chain);
// The address of i's storage (a field's bit offset) into *where; null when
// it has none.
id *id_address(id *i, intptr_t *where);
// Checks and completes a declaration and adds it to its context; follows is
// set when an initializer or a function body follows the declarator.
id *id_declare(id *i, int follows);
// Attaches the initializer of a declaration; null after an error.
id *id_initializer(id *i, ex *init);
// the qualified name of an identifier, interned in the string store
const char *id_field_name(id *i);
// a unique generated name "prefix_N_text"
const char *id_prefix(const char *prefix, const char *text);
id_rw *id_reserve(const char *name, ex *quantity);
id_rw *id_is_reserved(const char *name);
// Writes a declaration as text on the print channel.
int id_output(int channel, id *i, uint32_t flags);
id *id_output_global(id *i);
id *id_prefix_block(id *i);

// the warning that a declaration hides an outer one
void id_hides(const id *i, const id *hidden);
// the record or object type whose members context c holds, or null
ty *id_record_of(cx *c);
// c lies in a function: it or a context it was opened in belongs to one
bool id_in_function(cx *c);
