// The statement unparser: a statement tree written back as command-language
// text through the layout writer, for the echo of each command and for the
// texts of break and trace actions.  Only the print channel writes.
#include <cctype>

#include "exception.h"
#include "kinds.h"
#include "vez_ex.h"
#include "vez_id.h"
#include "vez_ir.h"
#include "vez_lx.h"
#include "vez_pr.h"
#include "vez_scan.h"
#include "vez_st.h"
#include "vez_ts.h"
#include "vez_ty.h"
#include "vez_cx.h"

namespace {

// Shared by the helpers below, so they need no channel argument. The public functions save it, set
// it and put it back at their end, because printing nests: an action inside a break comes back
// through st_output.
int s_ch;  // the channel being written

void put(const char *text) { lx_output(s_ch, -1, text); }
void put_verbatim(const char *text) { lx_put(s_ch, -1, text); }
// the text of a kind code and one blank
void keyword(int code) { lx_output(s_ch, as_yy_keyword[code] + 1, ap_yy_keyword[code]); }
void expr(ex *e) { ex_output(s_ch, e); }
// a keyword after an expression: a blank first when the expression ended in
// a character that the keyword would join (a constant is written without one)
void word_after(const char *text) {
    // The cast keeps isalnum defined for characters above 127, which would be negative where char
    // is signed.
    unsigned char c = (unsigned char)lx_last_char;
    // After "n" the word "if " must come out as " if ", or it would read back as "nif"; after ")"
    // no blank is added.
    if (isalnum(c) || c == '_' || c == '$' || c == '\'') put(" ");
    put(text);
}

// the elements of a ',' list, separated by ","
template <class F>
void each(ex *list, F f) {
    // Each ',' node holds an element in opnd[0] and the next node in opnd[1]. A null list writes
    // nothing, and a node with another operator raises the assertion and ends the walk.
    bool first = true;
    for (ex *l = list; l; l = l->opnd[1]) {
        if (l->op != ',') {
            cf_assert("vez_st", __LINE__);
            return;
        }
        // The comma goes out before the callback sees the element, so callbacks that skip a null
        // element still leave its comma.
        if (!first) put(",");
        first = false;
        f(l->opnd[0]);
    }
}

void event_mask(int32_t mask) {
    // A mask of -1 stands for all events and is left unwritten; other masks become a braced list.
    if (mask != -1) st_output_trace_flags(s_ch, mask);
}

// the target of a break or trace: "*" or the expression for a scope, else
// "trans" and the transaction unless all are meant
void target(ex *s) {
    // The events come first in both forms. After that p_ex_special means "all": it is written "*"
    // for a scope, but for a transaction the bare word "trans " already says it.
    event_mask((int32_t)s->value.l);
    if (s->flags & ST_SCOPE) {
        if (s->opnd[2] == p_ex_special)
            put("*");
        else
            expr(s->opnd[2]);
    } else {
        put("trans ");
        if (s->opnd[2] != p_ex_special) expr(s->opnd[2]);
    }
}

void break_form(ex *s, bool after_unbreak) {
    // After "unbreak " the caller has already opened the line with "\r\v", so only the word is
    // added. The "\b" that ends either branch below answers that one "\v".
    put(after_unbreak ? "break " : "\r\vbreak ");
    target(s);
    if (s->opnd[3]) {
        word_after("if ");
        expr(s->opnd[3]);
    }
    // An action is a whole statement that st_output ends by itself, so only the "\b" remains to be
    // written; without an action the semicolon is needed here.
    if (s->opnd[0]) {
        word_after("do ");
        st_output(s_ch, s->opnd[0]);
        put("\b");
    } else {
        put(";\b");
    }
}

void print_items(ex *list) {
    each(list, [](ex *item) {
        if (!item) return;
        // The operator of an item selects its form: ';' carries a scope, K_TRANS a transaction,
        // K_TYPEOF a type, and other operators are written as their own keyword with an optional
        // expression.
        switch (item->op) {
        case ';':
            if (item->opnd[0] == p_ex_special)
                put("*");
            else
                expr(item->opnd[0]);
            break;
        case K_TRANS:
            put("trans ");
            if (item->opnd[0] && item->opnd[0] != p_ex_special) expr(item->opnd[0]);
            break;
        case K_TYPEOF:
            // Three sources are tried in order: the operand of typeof, then the name of an
            // identifier, and last the type itself written out in parentheses.
            if (item->opnd[2]) {
                put("typeof(\v");
                expr(item->opnd[2]);
                put("\b)");
            } else if (item->aux.ident) {
                put(item->aux.ident->name);
            } else {
                put("(\v");
                ty_output(s_ch, "", item->type, 0x8200);
                put("\b)");
            }
            break;
        default:
            put(ap_yy_keyword[item->op]);
            if (item->opnd[0]) {
                put(" \v");
                expr(item->opnd[0]);
                put("\b");
            }
        }
    });
}

void collect_form(ex *s) {
    put("\r\vcollect {");
    // Set by the expressions and then carried on into the option words, so that commas are right
    // across both groups. One expression x with flags 0x180 gives "{x,category,while} ", and the
    // same flags without x give "{category,while} ".
    bool any = false;
    each(s->opnd[2], [&](ex *o) {
        expr(o);
        any = true;
    });
    const struct {
        uint32_t bit;
        const char *word;
    } flags[] = {{0x80, "category"}, {0x200, "unshared"}, {0x100, "while"}, {0x4, "..."}};
    // The words come out in table order, not in bit order, which keeps "..." last.
    for (auto &f : flags)
        if (s->flags & f.bit) {
            if (any) put(",");
            put(f.word);
            any = true;
        }
    put("} ");
    // Without a list of statistics the statement ends after the braces.
    if (!s->opnd[3]) {
        put(";\b");
        return;
    }
    each(s->opnd[3], [](ex *st) {
        if (!st) return;
        // p_ex_null as the object stands for the current module, which is written by its owner's
        // name, or as nothing when there is no module.
        if (st->opnd[0] == p_ex_null)
            put(p_cx_module && p_cx_module->owner ? p_cx_module->owner->name : "");
        else
            expr(st->opnd[0]);
        put(".");
        put(ap_yy_keyword[st->op]);
        if (st->aux.ident) {
            put(" ");
            put(st->aux.ident->name);
        }
        if (st->value.p) {
            put(" \"");
            put_verbatim((const char *)st->value.p);
            put(" \"");
        }
        if (st->opnd[1]) {
            put("=");
            expr(st->opnd[1]);
        }
    });
    put(";\b");
}

void step_form(ex *s) {
    put("\r\vstep ");
    // The continue form takes precedence: with opnd[3] present neither the event mask nor the list
    // in opnd[2] is written.
    if (s->opnd[3]) {
        put("continue ");
        expr(s->opnd[3]);
        put(";\b");
        return;
    }
    event_mask((int32_t)s->value.l);
    each(s->opnd[2], [](ex *c) {
        if (!c) return;
        keyword(c->op);
        expr(c->opnd[0]);
    });
    put(";\b");
}

void trace_form(ex *s) {
    put("\r\v");
    keyword(s->op);
    // The event mask is written by target, so it appears only together with an opnd[2].
    if (s->opnd[2]) target(s);
    if (s->opnd[3]) {
        word_after("if ");
        expr(s->opnd[3]);
    }
    put(";\b");
}

}  // namespace

void st_output_print_flags(int channel, uint32_t flags) {
    if (channel != LX_PRINT) return;
    static const char *const names[10] = {"discipline", "parent", "node", "resource", "call",
                                          "statistic", "submodel", "trans", "unshared", "module"};
    int saved = s_ch;
    s_ch = channel;
    put("{");
    bool any = false;
    // Bits 0 to 9 have names and the higher ones are written as shifts, so no set bit is lost:
    // flags 0x1001 give "{discipline,(1<<12)} ". Zero gives "{} ".
    for (int b = 0; b < 32; ++b) {
        if (!(flags & (1u << b))) continue;
        if (any) put(",");
        any = true;
        if (b < 10) {
            put(names[b]);
        } else {
            char t[16];
            snprintf(t, sizeof t, "(1<<%d)", b);
            put(t);
        }
    }
    put("} ");
    s_ch = saved;
}

void st_output_trace_flags(int channel, int32_t mask) {
    if (channel != LX_PRINT) return;
    static const char *const names[15] = {"submodel enter", "submodel return", "node enter", "node return",
                                          "set", "interrupt", "discipline", "resource", "port", "create",
                                          "switch", "delay", "fork", "source", "default"};
    int saved = s_ch;
    s_ch = channel;
    put("{");
    bool any = false;
    // bit 14 is accepted on input as "default": it is written back so
    for (int b = 0; b < 15; ++b) {
        // The names follow the bit numbers, so mask 5, bits 0 and 2, gives "{submodel enter,node
        // enter} ". Bits from 15 up have no name and leave no text.
        if (!((uint32_t)mask & (1u << b))) continue;
        if (any) put(",");
        any = true;
        put(names[b]);
    }
    put("} ");
    s_ch = saved;
}

ex *st_output(int channel, ex *s) {
    // A null statement or another channel writes nothing and hands the argument straight back, so
    // callers may pass optional parts unchecked.
    if (!s || channel != LX_PRINT) return s;
    int saved = s_ch;
    s_ch = channel;
    switch (s->op) {
    case ';':
        put("\r\v");
        expr(s->opnd[2]);
        put(";\b");
        break;
    case '{': {
        put("\r\v{");
        // The block's declarations come from its context, ahead of the statements. Parameters and
        // labels are left out, and a block without a context has no declarations to write.
        if (cx *c = (cx *)s->aux.p)
            for (id *i = c->first; i; i = i->next)
                if ((i->flags & (ID_ORDINARY | ID_TAG)) && !(i->flags & (ID_PARAM | ID_LABEL))) id_output(s_ch, i, 0x8000);
        // Statements are linked through their own opnd[1], unlike the ',' lists that each() walks,
        // where separate nodes carry the elements.
        for (ex *x = s->opnd[0]; x; x = x->opnd[1]) st_output(s_ch, x);
        put("\f}");
        break;
    }
    case K_IF:
        put("\r\vif (");
        expr(s->opnd[3]);
        put(")");
        st_output(s_ch, s->opnd[0]);
        put("\b");
        if (s->opnd[2]) {
            put("\r\velse");
            st_output(s_ch, s->opnd[2]);
            put("\b");
        }
        break;
    case K_WHILE:
        put("\r\vwhile (");
        expr(s->opnd[3]);
        put(")");
        st_output(s_ch, s->opnd[0]);
        put("\b");
        break;
    case K_DO:
        put("\r\vdo ");
        if (s->flags & ST_COMMAND) put("nocharacter ");
        st_output(s_ch, s->opnd[0]);
        // The "\f" answers the "\v" before "do", and the new "\v" opens the line of the condition,
        // closed by the "\b" after it.
        put("\f\vwhile(");
        expr(s->opnd[3]);
        put(");\b");
        break;
    case K_FOR:
        put("\r\vfor (");
        expr(s->opnd[2]);
        put(";");
        expr(s->opnd[3]);
        put(";");
        expr(s->aux.e);
        put(") ");
        if (s->flags & ST_COMMAND) put("nocharacter ");
        st_output(s_ch, s->opnd[0]);
        put("\b");
        break;
    case K_CONTINUE:
        put("\r\vcontinue");
        // p_ex_special selects "continue trace"; another operand is written as an expression, and
        // a null one leaves the plain "continue;".
        if (s->opnd[2] == p_ex_special) {
            put(" trace");
        } else if (s->opnd[2]) {
            put(" ");
            expr(s->opnd[2]);
        }
        put(";\b");
        break;
    case K_UNBREAK:
        // A numbered unbreak names breaks by number, or all of them with "*". Otherwise the
        // statement repeats the form of the break it removes, so break_form writes the rest and
        // closes the line opened here.
        if (s->flags & ST_NUMBERED) {
            put("\r\vunbreak ");
            if (s->opnd[2] == p_ex_special)
                put("*");
            else
                expr(s->opnd[2]);
            put(";\b");
        } else {
            put("\r\vunbreak ");
            break_form(s, true);
        }
        break;
    case K_BREAK:
        // One operator covers three statements: the plain break of a loop or switch, the numbered
        // "break trace", and the command that sets a break with target, condition and action.
        if (!(s->flags & ST_COMMAND)) {
            put("\rbreak;");
        } else if (s->flags & ST_NUMBERED) {
            put("\r\vbreak trace ");
            expr(s->opnd[2]);
            put(";\b");
        } else {
            break_form(s, false);
        }
        break;
    case K_CREATE:
    case K_DELAY:
    case K_DESTROY:
    case K_RELEASE:
    case K_UPDATE:
    case K_SOURCE:
        put("\r\v");
        keyword(s->op);
        // Only update takes a ',' list in opnd[2]; for the others it is a single expression.
        if (s->op == K_UPDATE)
            each(s->opnd[2], [](ex *e) { expr(e); });
        else
            expr(s->opnd[2]);
        put(";\b");
        break;
    case K_ALLOCATE:
        put("\r\v");
        keyword(K_ALLOCATE);
        expr(s->aux.e ? s->aux.e->opnd[0] : nullptr);
        put(";\b");
        break;
    case K_CHANGE:
        put("\r\vchange ");
        if (s->opnd[2]) ts_cha_output(s_ch, s->opnd[2]);
        put("};\b");
        break;
    case K_COLLECT_SAMPLE:
        put("\r\v");
        keyword(s->op);
        expr(s->opnd[2]);
        put(sc_text((int)s->value.l));
        expr(s->aux.e);
        put(";\b");
        break;
    case K_SET:
        // value.l changes its meaning with ST_COMMAND: in the command it is the code of a keyword
        // written before the expression, otherwise the operator written between opnd[2] and aux.e.
        if (s->flags & ST_COMMAND) {
            put("\r\vset ");
            keyword((int)s->value.l);
            expr(s->opnd[2]);
        } else {
            put("\r\v");
            keyword(K_SET);
            expr(s->opnd[2]);
            put(sc_text((int)s->value.l));
            expr(s->aux.e);
        }
        put(";\b");
        break;
    case K_SINK:
        put("\r\vsink ");
        if (s->opnd[2]) {
            ts_cas_output(s_ch, s->opnd[2]);
            put("}");
        }
        if (s->opnd[3]) {
            put(" ");
            expr(s->opnd[3]);
        }
        put(";\b");
        break;
    case K_WITH:
        put("\r\vwith ");
        each(s->opnd[2], [](ex *e) { expr(e); });
        if (!s->opnd[0])
            put(";\b");
        else
            st_output(s_ch, s->opnd[0]);
        break;
    case K_COLLECT:
        collect_form(s);
        break;
    case K_PRINT:
        put("\r\vprint ");
        // The full option mask is the case that needs no braces; a narrower set is listed before
        // the items.
        if ((uint32_t)s->value.l != PR_OPTIONS_MASK) st_output_print_flags(s_ch, (uint32_t)s->value.l);
        print_items(s->opnd[2]);
        put(s->flags & 0x100 ? ",...;\b" : ";\b");
        break;
    case K_STEP:
        step_form(s);
        break;
    case K_TRACE:
    case K_TRACE_SUPPRESS:
    case K_UNTRACE:
        trace_form(s);
        break;
    default:
        // An unknown operator only warns and writes no text; control still reaches the restore of
        // s_ch below, which an early return here would skip.
        cf_exceptionf(CF_WARNING, "do not know how to output %s statement", sc_text(s->op));
    }
    s_ch = saved;
    return s;
}
