// For test programs that stand in for statement execution: the step or
// command-form delay or continue inside a statement's blocks and ifs, which
// execution hands up so that it ends the parse.
#pragma once

#include "kinds.h"
#include "vez_ex.h"
#include "vez_st.h"

inline ex *tt_command_inside(ex *s) {
    if (!s) return nullptr;
    switch (s->op) {
    case K_STEP:
        return s;
    case K_DELAY:
    case K_CONTINUE:
        return (s->flags & ST_COMMAND) ? s : nullptr;
    case '{':
        for (ex *x = s->opnd[0]; x; x = x->opnd[1])
            if (ex *c = tt_command_inside(x)) return c;
        return nullptr;
    case K_IF: {
        ex *c = tt_command_inside(s->opnd[0]);
        return c ? c : tt_command_inside(s->opnd[2]);
    }
    case K_WITH:
        return tt_command_inside(s->opnd[0]);
    default:
        return nullptr;
    }
}
