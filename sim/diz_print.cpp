// Print records and their fillers, the begin and end records of composite
// records, and the records that confirm or list trace and break commands.
#include "diz_print.h"

#include <cstring>

#include "diz_dict.h"
#include "diz_trace.h"
#include "main.h"
#include "microtask.h"
#include "misc.h"
#include "vez_ex.h"
#include "vez_ir.h"
#include "vez_pr.h"
#include "vez_st.h"

namespace {

// the record stream when the printing is to go there
tb_stream *record_stream(FILE *stream) {
    // The null test matters when g_f_irkout is null as well: two null pointers would compare equal
    // and select the record stream.
    return stream && stream == g_f_irkout ? g_p_xdr_stream : nullptr;
}

// the text of a record, then a newline, on the printer's stream
void write_text(const tb_chunk *c, FILE *fallback) {
    FILE *f = pr_stream ? pr_stream : fallback;
    if (!f) return;
    char b[512];
    // Starts as an empty string, so that fputs has a terminated text even if the formatter writes
    // nothing.
    b[0] = 0;
    tb_sprint_print(b, sizeof b, c, gt_did_name, ir_multi_module());
    fputs(b, f);
    fputc('\n', f);
}

bool has_servers(int kind) {
    return kind == K_ALLOCATE_NODE || kind == K_BLOCK_NODE || kind == K_SERVICE_NODE;
}

// fills the body of a print record; false for a tag outside 12..23
bool fill_print(tb_stream *s, tb_chunk &c, const void *value, const char *label) {
    auto &u = c.u;
    // The tag alone decides how value is cast, and nothing checks it, so the caller must pass the
    // type that belongs to the tag. With s null, tb_get_did sends nothing and still returns the
    // address, which the text formatter can turn into a name through gt_did_name.
    switch (c.tag) {
    case TB_TAG_PR_DICT: {
        const tb_dict_range *r = static_cast<const tb_dict_range *>(value);
        u.pr_dict.first = tb_get_did(s, r->first);
        u.pr_dict.last = tb_get_did(s, r->last);
        u.pr_dict.dimensions = r->dimensions;
        u.pr_dict.label = label;
        tb_fill_line(&u.pr_dict.line);
        return true;
    }
    case TB_TAG_PR_DOUBLE:
        u.pr_double.value = *static_cast<const double *>(value);
        u.pr_double.label = label;
        tb_fill_line(&u.pr_double.line);
        return true;
    case TB_TAG_PR_LONG:
        u.pr_long.value = *static_cast<const long *>(value);
        u.pr_long.label = label;
        tb_fill_line(&u.pr_long.line);
        return true;
    case TB_TAG_PR_NODE: {
        ni *n = static_cast<ni *>(const_cast<void *>(value));
        u.pr_node.node = tb_get_did(s, n);
        // Other kinds of node leave servers and power at the zeros of the caller's memset.
        if (has_servers(n->h.kind)) {
            u.pr_node.servers = n->servers;
            u.pr_node.power = n->power;
        }
        u.pr_node.population = (uint32_t)tb_ni_population(n);
        u.pr_node.label = label;
        tb_fill_line(&u.pr_node.line);
        return true;
    }
    case TB_TAG_PR_RESOURCE:
        tb_fill_ri_state(s, &u.pr_resource.state, static_cast<ri *>(const_cast<void *>(value)));
        u.pr_resource.label = label;
        tb_fill_line(&u.pr_resource.line);
        return true;
    case TB_TAG_PR_STAT:
        tb_fill_stat(s, &u.pr_stat.stat, static_cast<si *>(const_cast<void *>(value)), 0.0);
        tb_fill_line(&u.pr_stat.line);
        return true;
    case TB_TAG_PR_SUBMODEL: {
        mi *m = static_cast<mi *>(const_cast<void *>(value));
        u.pr_submodel.submodel = tb_get_did(s, m);
        u.pr_submodel.population = (uint32_t)m->population;
        tb_fill_line(&u.pr_submodel.line);
        return true;
    }
    case TB_TAG_PR_TRANS: {
        t_trans *t = static_cast<t_trans *>(const_cast<void *>(value));
        tb_pr_trans &p = u.pr_trans;
        tb_fill_trace_ts(s, &p.ts, t);
        // Set after tb_fill_trace_ts, so that the creation time stands whatever the filler has put
        // there.
        p.ts.time = t->tm_create;
        tb_fill_tr_location(s, &p.loc, t);
        p.request = t->request;
        p.ev_time = t->ev_time;
        // Cast directly and not passed through tb_get_did, so no dictionary record is sent for the
        // transaction itself.
        p.record = (tb_did)t;
        p.label = label;
        tb_fill_line(&p.line);
        return true;
    }
    case TB_TAG_PR_TRANS_ID:
    case TB_TAG_PR_U_LONG:
        u.pr_u_long.value = *static_cast<const unsigned long *>(value);
        u.pr_u_long.label = label;
        tb_fill_line(&u.pr_u_long.line);
        return true;
    case TB_TAG_PR_STRING:
    case TB_TAG_PR_TRANS_NAME:
        // A null text becomes an empty one, whereas the numeric tags above dereference value and
        // need a real pointer.
        u.pr_string.value = value ? static_cast<const char *>(value) : "";
        u.pr_string.label = label;
        tb_fill_line(&u.pr_string.line);
        return true;
    default: return false;
    }
}

}  // namespace

void tb_bld_print(FILE *stream, int tag, const void *value, const char *label) {
    tb_stream *s = record_stream(stream);
    tb_chunk c;
    memset(&c, 0, sizeof c);
    c.tag = tag;
    // An unknown tag ends here with no output. For a known one, the dictionary records of the
    // objects it names have already gone out during the filling, ahead of the record sent below.
    if (!fill_print(s, c, value, label ? label : "")) return;
    if (s)
        tb_send(s, &c);
    else
        write_text(&c, stream);
}

void tb_bld_record(FILE *stream, int tag) {
    tb_chunk c;
    memset(&c, 0, sizeof c);
    c.tag = tag;
    // Only the begin record has a body; the end record goes out as a bare tag.
    if (tag == TB_TAG_BEGIN_RECORD) tb_fill_line(&c.u.line);
    if (tb_stream *s = record_stream(stream)) {
        tb_send(s, &c);
        return;
    }
    FILE *f = pr_stream ? pr_stream : stream;
    if (!f) return;
    if (tag == TB_TAG_BEGIN_RECORD)
        fprintf(f, "BEGIN record  at line %d of %s\n", c.u.line.line, c.u.line.file);
    else
        fputs("end record\n", f);
}

void tb_bld_dict_print(FILE *stream, const void *first, const void *last, int dimensions) {
    tb_dict_range r = {first, last, (uint32_t)dimensions};
    tb_bld_print(stream, TB_TAG_PR_DICT, &r, "");
}

// Each if- or do-text goes out in text records of its own tag; the pending
// text is sent without an end record, so that the composite record has one
// begin and one end.
template <class T>
static void clause_text(int tag, T *clause, T *(*writer)(int, T *)) {
    pr_tb_tag = tag;
    pr_indent = 4;
    writer(4, clause);
    // Sends what the writer left pending while pr_tb_tag still names this clause, so that if-text
    // and do-text never share a record.
    pr_diz_send();
}

void tb_bld_trace_or_break(int is_trace, int reason, const tb_spec_desc *spec) {
    tb_stream *s = g_p_xdr_stream;
    FILE *saved_stream = pr_stream;
    if (!pr_stream) pr_stream = s ? g_f_irkout : stderr;
    // With a record stream the brackets must be given g_f_irkout, since record_stream compares
    // against it; a different pr_stream would turn them into printed text.
    FILE *bracket = s ? g_f_irkout : pr_stream;
    bool texts = spec->condition || spec->action;
    if (texts) tb_bld_record(bracket, TB_TAG_BEGIN_RECORD);

    tb_chunk c;
    memset(&c, 0, sizeof c);
    c.tag = is_trace ? TB_TAG_TRACE : TB_TAG_BREAK;
    tb_break &b = c.u.brk;
    tb_fill_line(&b.line);
    b.number = (int32_t)spec->number;
    b.kind = (int32_t)spec->kind;
    b.reason = reason;
    // For a suppression, bits 15 to 29 move down to 0 to 14 while bits 30 and 31 keep their place:
    // 0x80018000 becomes 0x80000003.
    uint32_t cat = spec->categories;
    // a suppression shows its suppressed categories where traced ones stand
    if (is_trace && (spec->kind & 0x2)) cat = ((cat & 0x3fffffffu) >> 15) | (cat & 0xc0000000u);
    b.categories = cat;
    // An object not yet introduced gets its dictionary record here, which then stands between the
    // begin record and the trace or break record.
    b.scope = tb_get_did(s, spec->scope);
    b.dimensions = (int32_t)spec->dimensions;
    b.tr_id = spec->tr_id;
    b.time = is_trace ? 0.0 : spec->time;
    b.name = spec->name ? spec->name : "";
    if (s)
        tb_send(s, &c);
    else
        write_text(&c, pr_stream);

    if (texts) {
        // The clause writers run on the printer's global state, which may belong to a printout
        // already in progress, so it is saved here and put back afterwards.
        unsigned flags = pr_flags;
        int indent = pr_indent, tag = pr_tb_tag;
        int inspec = pr_orig_inspec, table = pr_orig_table;
        // The printer is started only if the caller had no pr_stream, and the pr_end below is
        // under the same condition so that the two stay paired. pr_flags is set after it, so that
        // the value holds for both clauses.
        if (!saved_stream) pr_init(g_f_irkout, 4, 0);
        pr_flags = PR_RECORD_TEXT;
        if (spec->condition) clause_text(TB_TAG_IF_TEXT, spec->condition, ex_output);
        if (spec->action) clause_text(TB_TAG_DO_TEXT, spec->action, st_output);
        pr_flags = flags;
        pr_indent = indent;
        pr_tb_tag = tag;
        if (!saved_stream) pr_end(0);
        // Put back last, after pr_end, so that the caller finds the values it had;
        // tb_bld_exception reads both to mark a diagnostic and to decide on its echo.
        pr_orig_inspec = inspec;
        pr_orig_table = table;
    }
    // Restored before the end record is written. If it is null again, tb_bld_record falls back on
    // bracket, so the end record still lands where the begin record went.
    pr_stream = saved_stream;
    if (texts) tb_bld_record(bracket, TB_TAG_END_RECORD);
}
