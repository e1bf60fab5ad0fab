// The module-table generator: a module's declaration file, parsed by the
// interpreter's own front end in a fresh module context, becomes the
// module's type, context, identifier and expression tables and its name
// block as C++ data, with the static_asserts that tie them to the C++
// records, variables and functions of the module's code.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct id;
struct ty;
struct cx;
struct ex;

// The C++ side of one declaration.
struct mg_bind {
    int how = 0;        // ID_BIND_DEFINE, ID_BIND_EXTERN or ID_BIND_FIELD
    std::string cxx;    // the symbol, object or member path in the C++ code
    bool in_table = false;  // no C++ symbol: the tables hold its storage
    cx *scope = nullptr, *scope_below = nullptr;  // a function scope opened by a directive
    bool own = false;       // among the module's own definitions
    bool library = false;   // declared by an included library's text
    void *scratch = nullptr;  // stand-in storage while the file is read
    long size = 0;            // its bytes
};

struct mg_state {
    std::string module;  // the module's name: Tarnwick, veruve
    std::map<id *, mg_bind> binds;
    std::map<std::string, std::string> records;  // tag display name -> C++ record
    std::vector<std::string> enums;              // enum tags with C++ enumerators
    // positional directives: the next declaration's symbol, or its storage
    // in the tables; the section being read
    std::string next_bind;
    bool next_in_table = false;
    bool next_default = false;
    cx *scope = nullptr, *scope_below = nullptr;  // a function scope opened by a directive
    bool own = false;
    bool library = false;
    std::string where;         // file and line of the directive being read
    int errors = 0;
};
extern mg_state g_mg;

// a diagnostic of the generator; it fails the run
void mg_error(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Starts module building: a fresh module type, context and identifier of
// the name become the interpreter's module, the foundation types are built
// in it and declarations bind to the module's code.
cx *mg_begin(const char *module);
// a "#pragma" line's text after the word "pragma"; 0
int mg_directive(const char *text);
// The files an included library's text comes from: the "kel include"
// directives of the file, resolved beside it.
std::vector<std::string> mg_includes(const std::string &path);
// Completes the records after the last file: members of the run-time's
// records, nodes of submodels, the module's own definitions, what an
// included library keeps to itself.
void mg_finish();

// The tables of the module whose context is given, as C++ source.
std::string mg_emit(cx *module);
// the C++ type that a language type stands for (type-id syntax)
std::string mg_cxx_type(ty *t);
