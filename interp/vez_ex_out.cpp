// The expression unparser: an expression tree written back as
// command-language text through the layout writer, for echoed statements,
// the texts of break and trace actions and printed declarations.
#include <cstring>

#include "exception.h"
#include "vez_ex.h"
#include "vez_id.h"
#include "vez_lx.h"
#include "vez_scan.h"
#include "vez_ty.h"

namespace {

void put(int ch, const char *text) { lx_output(ch, -1, text); }

// an operator's spelling, with one blank after it when asked
void spell(int ch, int op, bool blank = false) {
    const char *t = sc_text(op);
    lx_output(ch, (long)strlen(t) + (blank ? 1 : 0), t);
}

// a name followed by one blank
void name(int ch, const char *n) {
    if (!n) n = "";
    lx_output(ch, (long)strlen(n) + 1, n);
}

// Gives 0 for a missing node or type, so the callers can compare kinds without testing for null
// first.
int kind(const ex *e) { return e && e->type ? e->type->kind : 0; }

void void_use(const ex *e) {
    if (kind(e) == K_VOID) cf_exception(CF_ERROR, "invalid use of void in expresion");
}

bool pointer_like(const ty *t) { return t && (t->kind == K_POINTER || t->kind == K_STRING); }

// a cast the reader need not see
bool silent_cast(const ex *e) {
    if (e->flags & EX_PLAIN) return true;
    const ty *to = e->type, *from = e->opnd[0] ? e->opnd[0]->type : nullptr;
    return pointer_like(to) && pointer_like(from) && to->base == from->base && to->flags == from->flags;
}

// The comma is left out because write handles it in a case of its own, where either operand may be
// missing.
bool is_binary(int op) {
    switch (op) {
    case '=':
    case K_LSHIFT:
    case K_RSHIFT:
    case '&':
    case '^':
    case '|':
    case '%':
    case '*':
    case '+':
    case '-':
    case '/':
    case K_ANDAND:
    case K_OROR:
    case '<':
    case '>':
    case K_LE:
    case K_GE:
    case K_EQ:
    case K_NE:
        return true;
    default:
        return op >= K_LSHIFT_ASSIGN && op <= K_SUB_ASSIGN;
    }
}

void write(int ch, ex *e);

// The "\v" before the callee and the "\b" after the closing parenthesis form a pair for the layout
// writer, so both must be sent.
void write_call(int ch, ex *e) {
    put(ch, "\v");
    write(ch, e->opnd[0]);
    put(ch, "(");
    ex *args = e->opnd[1];
    const ty *f = e->opnd[0] ? e->opnd[0]->type : nullptr;
    // the instance a call supplied itself is not written
    if (e->opnd[2] && args && !(f && (f->flags & TY_STATIC))) args = args->opnd[1];
    write(ch, args);
    put(ch, ")\b");
}

// Writes operands and operators in source order by recursion. No precedence is worked out here:
// grouping appears only where the tree holds a ')' node, so a product over a bare sum would print
// without parentheses. Names and binary operators bring their own trailing blank, so a+b comes out
// as "a + b ".
void write(int ch, ex *e) {
    if (!e) return;
    int op = e->op;
    if (is_binary(op)) {
        write(ch, e->opnd[0]);
        spell(ch, op, true);
        write(ch, e->opnd[1]);
        return;
    }
    switch (op) {
    case K_UPLUS:
    case K_NEGATE:
    case '!':
    case '~':
    case K_ADDRESS:
    case K_PREINC:
    case K_PREDEC:
        spell(ch, op);
        write(ch, e->opnd[0]);
        break;
    case K_INDIRECT:
        void_use(e);
        // Following a reference is implicit in the source, so no operator is written for it.
        if (kind(e->opnd[0]) != K_REFERENCE) spell(ch, op);
        write(ch, e->opnd[0]);
        break;
    case K_INCR:
    case K_DECR:
        write(ch, e->opnd[0]);
        spell(ch, op);
        break;
    case '.':
    case K_ARROW:
        write(ch, e->opnd[0]);
        spell(ch, op);
        name(ch, e->aux.ident ? e->aux.ident->name : nullptr);
        break;
    case ',':
        write(ch, e->opnd[0]);
        // The last node of an argument list has no opnd[1], and this test keeps a trailing comma
        // from being written after it.
        if (e->opnd[0] && e->opnd[1]) put(ch, ",");
        write(ch, e->opnd[1]);
        break;
    case ')': {
        ex *in = e->opnd[0];
        // The indirection inside prints no operator when it follows a reference, so the
        // parentheses around it are dropped as well: the reader sees just the reference's name.
        if (in && in->op == K_INDIRECT && kind(in->opnd[0]) == K_REFERENCE) {
            write(ch, in);
            break;
        }
        put(ch, "(");
        write(ch, in);
        put(ch, ")");
        break;
    }
    case '?':
        write(ch, e->opnd[0]);
        put(ch, "?");
        write(ch, e->opnd[1]);
        put(ch, ":");
        write(ch, e->opnd[2]);
        break;
    case '[':
        void_use(e);
        write(ch, e->opnd[0]);
        put(ch, "[");
        write(ch, e->opnd[1]);
        put(ch, "]");
        break;
    case '{':
        put(ch, "{");
        write(ch, e->opnd[0]);
        put(ch, "}");
        break;
    case K_FUNCTION:
        write_call(ch, e);
        break;
    case K_CAST:
        if (!silent_cast(e)) {
            put(ch, "(");
            ty_output(ch, nullptr, e->type, 0);
            put(ch, ")");
        }
        write(ch, e->opnd[0]);
        break;
    case K_SIZEOF:
        put(ch, "sizeof ");
        // With an operand, sizeof was applied to an expression; without one, the measured type is
        // in aux.type and needs its own parentheses.
        if (e->opnd[0]) {
            write(ch, e->opnd[0]);
        } else {
            put(ch, "(");
            ty_output(ch, nullptr, e->aux.type, 0);
            put(ch, ")");
        }
        break;
    case K_IDENTIFIER:
        name(ch, e->aux.ident ? e->aux.ident->name : nullptr);
        break;
    case K_CONSTANT:
        // Adjacent string pieces are chained through opnd[0], the same chain ex_string joins. Here
        // each piece is written with its stored text, escapes undecoded.
        for (ex *p = e; p; p = p->opnd[0]) lx_put(ch, -1, p->aux.text);
        break;
    case K_ALIAS:
    case K_REF_ALIAS:
        put(ch, e->aux.ident && e->aux.ident->name ? e->aux.ident->name : "");
        spell(ch, op, true);
        write(ch, e->opnd[0]);
        break;
    case K_WITH:
        put(ch, "with ");
        write(ch, e->opnd[0]);
        break;
    case K_ERROR_MARK:
        put(ch, "ERROR_MARK ");
        break;
    default:
        cf_assert("vez_ex_out", __LINE__);
    }
}

}  // namespace

// Writes only when the channel is LX_PRINT and does nothing on others. The tree is returned
// unchanged either way, so the call can stand inside a larger expression.
ex *ex_output(int channel, ex *e) {
    if (channel == LX_PRINT) write(channel, e);
    return e;
}
