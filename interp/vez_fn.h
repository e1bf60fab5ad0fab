// Function parameters and methods: parameters and their defaults, with-lists,
// methods of object types with their instance parameter, node aliases, and
// the names of the vertices of a topology.
#pragma once

#include <cstdint>

struct ty;
struct id;
struct cx;
struct ex;

extern const char *fn_p_retval;  // "fn_retval", the name of return values

int fn_init();
// declares a parameter in the current (parameter) context
id *fn_declare(id *p);
id *fn_initializer(id *p, ex *value);
// one parameter per field of a structured type (or the type pointed to)
ty *fn_declare_with_ty(ty *t);
// makes the function type a method of the object type
ty *fn_method(ty *f, ty *object, int is_default);
// f when it applies to the object type or to a type it derives from
ty *fn_applies(ty *f, ty *object);
id *fn_check(id *i);
int fn_compound_start(cx *c);
// prefix and the identifier's generated name without "f_" or "b_"
const char *fn_prefix(const char *prefix, id *i);

id *tp_node(id *alias, ex *value);
// the identifier of a vertex expression (a submodel or node, subscripts
// followed down), with its element type; null after an error
id *tp_id(ex *e, ty **type, id **ident);
// the same for an arc endpoint that may be a method call on a node: the
// call and the object are given back separately
id *tp_vertex(ex *e, ty **type, id **ident, ex **call, ex **object);
// the text name of a vertex, with the subscripts of element index (< 0:
// none) of an array; valid until the next call
const char *tp_name(ex *e, long index);
