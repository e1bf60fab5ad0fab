// Contexts: the scopes of the command language (module, record or object
// type, function parameters, block, with copy), their chains of base
// contexts, the declaration stack and lookups of a name in a context.
#pragma once

#include <cstdint>

struct ty;
struct id;
struct ex;
struct ss_stack;

struct cx {
    cx *base;        // lookups continue there
    ty *type;        // the type whose scope this is
    id *owner;
    cx *scope;       // itself, or for a record type its enclosing scope owner
    cx *module;      // the module context
    cx *enclosing;   // the current context when this one was made
    cx *link;        // next down the declaration stack (itself at the bottom);
                     // null when not on the stack
    uint32_t flags;
    id *first, *last;
    ex *pending;     // statements a block runs on entry
    uint32_t storage;  // storage word of the declaration being parsed
    uint32_t linkage;  // storage class and linkage bits of a block
    uint32_t reserved;
};

enum : uint32_t {
    CX_WITH_SCOPE = 0x80,        // the scope a "with" statement opens on an object
    CX_PARAMS = 0x800,           // parameter context of a function type
    CX_BLOCK_STARTED = 0x4000,   // the block's entry statements were taken
    CX_DEFINED_BODY = 0x8000,    // (compiled tables) a defined function body
    CX_MODULE = 0x80000,         // module context; parameters of a submodel method
};

// longest chain of a context and its bases that a walk follows
enum { CX_MAX_CHAIN = 40 };

extern cx *p_cx_dcl;     // top of the declaration stack
extern cx *p_cx_module;  // the interpreter's module context
extern ss_stack *p_ss_cx;

int cx_init();
int cx_reinit();
cx *cx_create(ty *type, id *owner);
cx *cx_push(cx *c);
cx *cx_pop(cx *c);
id *cx_lookup(const char *name, uint32_t mask, cx *c);
// the same for a name already in its key form (interned)
id *cx_lookup_key(const char *key, uint32_t mask, cx *c);
cx *cx_active(cx *c);
cx *cx_mismatch(int mode, cx *c1, cx *c2);
// The context and its bases, the context first, into out[CX_MAX_CHAIN]:
// their number, or -1 when the chain is longer (out then holds its first
// CX_MAX_CHAIN contexts).
int cx_chain(cx *c, cx **out);
int cx_load();
int cx_output(int channel, cx *c);
int cx_push2(cx *c);
int cx_pop2(cx *c);
