// Dictionary records (every object introduced once, its owner first), the
// line of the command being read, input prompts, diagnostics, kernel
// notices, text records and the protocol identification.
#include "diz_dict.h"

#include <cstdio>
#include <cstring>

#include "diz_trace.h"
#include "exception.h"
#include "glue.h"
#include "main.h"
#include "microtask.h"
#include "misc.h"
#include "trace.h"
#include "vez_ir.h"
#include "vez_pr.h"

// Keeps one promise to the front end: an object's dictionary record goes out ahead of the record
// that first mentions it. Builders call tb_get_did while filling a chunk of their own, and
// tb_bld_dict calls it again for owner, method, key and base, so introductions nest and leave the
// stream in dependency order. The HD_DICT_SENT flag in the object's header is the shared state
// that ends this recursion. When g_p_xdr_stream is null, prompts and texts are printed plainly
// instead, and diagnostics are at most echoed.
const char k_tb_version_id[] = "$Id: diz.h,v 3.0.1.4 2026/11/01 09:30:00 kelrt Exp $";
static_assert(sizeof k_tb_version_id - 1 == 52, "the identification line has 52 characters");

namespace {

// text cut to its field's limit, so that its record encodes
const char *cut(const char *text, char *buf, size_t cap) {
    if (!text) return "";
    // The cap counts the terminator: with TB_NAME_MAX + 1 = 257, a text of 256 characters is
    // returned as it stands, while one of 257 is copied and loses its last character. The result
    // may point into buf, so buf must live until the record is sent.
    if (strnlen(text, cap) < cap) return text;
    memcpy(buf, text, cap - 1);
    buf[cap - 1] = 0;
    return buf;
}

void echo(const char *text) {
    if (!tb_echo_allowed()) return;
    fprintf(stderr, "%s", text ? text : "");
    fflush(stderr);
}

// the function header of a submodel's body: from the current transaction's
// frames, else the cached one, else found by its method and cached
fh *submodel_fh(mi *m) {
    for (fr *f = fr_next(g_p_tr, nullptr); f; f = fr_next(g_p_tr, f))
        if (f->object == &m->h && f->p_fh) return f->p_fh;
    if (!m->p_fh) m->p_fh = fh_find(reinterpret_cast<void *>(m->f_method));
    return m->p_fh;
}

// the dictionary body (tag 1, and the first part of tag 2)
void fill_dict(tb_stream *s, tb_dict *d, const hd *h, char *name, size_t cap) {
    d->did = (tb_did)h;
    d->type = tb_dict_get_type(h);
    // This may send the owner's record at once, in the middle of filling this one. The nested call
    // works on a chunk in its own stack frame, so d is not disturbed.
    d->did_env = tb_get_did(s, h->owner);
    d->did_meth = 0;
    // Type 6 comes only from K_MI, which is what makes the cast to mi valid; for other types
    // did_meth stays 0.
    if (d->type == 6)
        if (fh *f = submodel_fh(reinterpret_cast<mi *>(const_cast<hd *>(h))))
            d->did_meth = tb_get_did(s, get_hd(K_MD, &f->h));
    d->name = cut(h->name, name, cap);
}

}  // namespace

int tb_dict_type(int kind) {
    switch (kind) {
    case K_CATEGORY: return 1;
    case K_MD: return 2;
    case K_PORT: return 3;
    case K_PHASE: return 4;
    case K_RI: return 5;
    case K_MI: return 6;
    case K_PA: return 7;
    case K_UV: return 8;
    case K_NODE: return 9;
    case K_ARC: return 10;
    case K_CONTINUOUS: return 11;
    case K_DISCRETE: return 12;
    case K_LIFETIME: return 13;
    case K_INTERARRIVAL: return 14;
    case K_POPULATION: return 15;
    case K_QPOPULATION: return 16;
    case K_QRESPONSE: return 17;
    case K_QUANTITY: return 18;
    case K_RESPONSE: return 19;
    case K_UTILIZATION: return 20;
    case K_FH: return 21;
    case K_SERVICE_NODE: return 130;
    case K_ALLOCATE_NODE: return 131;
    case K_BLOCK_NODE: return 132;
    // Reached only by kinds without a case above, so service, allocate and block nodes keep 130 to
    // 132 and the remaining node kinds share 129.
    default: return is_node_kind(kind) ? 129 : 0;
    }
}

int tb_dict_get_type(const hd *h) {
    int t = tb_dict_type(h->kind);
    if (t) return t;
    cf_exception(CF_WARNING, "unknown id type in dictionary message");
    return 129;
}

int tb_dict_etag(const hd *h) {
    // Relies on the order of the kind constants: a statistic kind placed outside this range would
    // go out without its key, base and label.
    return h->kind >= K_STATISTIC && h->kind <= K_UTILIZATION ? TB_TAG_DICT_STAT : TB_TAG_DICT;
}

int tb_bld_dict(tb_stream *s, int tag, const hd *h) {
    tb_chunk c;
    memset(&c, 0, sizeof c);
    c.tag = tag;
    char name[TB_NAME_MAX + 1], label[TB_NAME_MAX + 1];
    // Writing through u.dict also serves tag 2, because tb_dict is the first member of
    // tb_dict_stat and both arms start at the same address.
    fill_dict(s, &c.u.dict, h, name, sizeof name);
    if (tag == TB_TAG_DICT_STAT) {
        const si *st = reinterpret_cast<const si *>(h);
        tb_dict_stat &d = c.u.dict_stat;
        d.key = tb_get_did(s, st->key);
        // the base statistic: back through the module's list to the first
        // one without a key
        const si *base = st;
        while (base->key && base->prev) base = base->prev;
        // A statistic without a key is its own base. When the call came from tb_get_did its flag
        // is already set, so this just returns the address and does not recurse.
        d.base = tb_get_did(s, base);
        d.label = h->kind == K_ARC ? cut(st->label, label, sizeof label) : "";
    }
    return tb_send(s, &c);
}

tb_did tb_get_did(tb_stream *s, const void *object) {
    if (!object) return 0;
    hd *h = static_cast<hd *>(const_cast<void *>(object));
    if (s && !(h->flags & HD_DICT_SENT)) {
        // never introduced, so a handle this address has belonged to an
        // object that is gone
        tb_did_release(h);
        // set first, so that the owner chain is walked once
        h->flags |= HD_DICT_SENT;
        // If the record did not go out the flag is cleared, and the next mention of the object
        // tries again; the did is returned either way.
        if (!tb_bld_dict(s, tb_dict_etag(h), h)) h->flags &= ~HD_DICT_SENT;
    }
    return (tb_did)object;
}

intptr_t tb_get_did_phase(tb_stream *s, intptr_t phase, int32_t *is_object) {
    int32_t obj = is_phase_name(reinterpret_cast<const void *>(phase)) ? 1 : 0;
    if (obj && s) tb_get_did(s, reinterpret_cast<const void *>(phase));
    if (is_object) *is_object = obj;
    return phase;
}

void tb_fill_line(tb_line *l) {
    l->line = ir_file_line();
    const char *f = ir_file_name();
    // Interactive input, or input without a file name, gets an empty name, but the line number is
    // still filled in.
    l->file = !f || ir_is_interactive() ? "" : f;
}

void tb_bld_prompt(int code, int line, int model_advanced, const char *text) {
    const char *prompt = text ? text : "Command";
    if (tb_stream *s = g_p_xdr_stream) {
        tb_chunk c;
        memset(&c, 0, sizeof c);
        char b[TB_NAME_MAX + 1];
        c.tag = code == -1 ? TB_TAG_FLOW_SYNCH : TB_TAG_PROMPT;
        if (c.tag == TB_TAG_PROMPT) {
            tb_hs_prompt &p = c.u.prompt;
            tb_fill_trace_ts(s, &p.ts, g_p_tr);
            tb_fill_tr_location(s, &p.loc, g_p_tr);
            p.submodel = tb_get_did(s, c_te.p_mi);
            p.module = tb_get_did(s, c_md);
            // Kind stays 0 from the memset for codes of 0 and above and for -4 and -5; -2 gives 1
            // and -3 gives 2, and another negative code such as -6 asserts.
            if (code == -2)
                p.kind = 1;
            else if (code == -3)
                p.kind = 2;
            else if (code < 0 && code != -4 && code != -5)
                cf_assert("diz_dict", __LINE__);
            p.line = line;
            // Paused tracing is reported as off, although g_trace_on is nonzero then.
            p.trace_is_on = g_trace_on && !(g_trace_on & TRACE_PAUSED);
            p.model_advanced = model_advanced;
            p.prompt = cut(prompt, b, sizeof b);
        }
        tb_send(s, &c);
        return;
    }
    FILE *f = g_f_irkout ? g_f_irkout : stderr;
    if (code == -1)
        fputs("FLOW SYNCH>", f);
    else
        fprintf(f, "%s<%d>", prompt, line);
    if (f != stderr) fputc('\n', f);
    fflush(f);
}

void tb_bld_exception(const char *text, int level) {
    if (tb_stream *s = g_p_xdr_stream) {
        tb_chunk c;
        memset(&c, 0, sizeof c);
        c.tag = TB_TAG_EXCEPTION;
        tb_hs_exception &e = c.u.exception;
        tb_fill_line(&e.line);
        // The low bits hold the level, with anything outside 1 to 3 sent as 0, and the top two
        // bits tell which flag was set: level 2 under pr_orig_inspec becomes 0x80000002.
        uint32_t w = level >= 1 && level <= 3 ? (uint32_t)level : 0;
        if (pr_orig_inspec) w |= 0x80000000u;
        if (pr_orig_table) w |= 0x40000000u;
        e.level = (int32_t)w;
        char b[TB_TEXT_MAX + 1];
        e.text = cut(text, b, sizeof b);  // the echo stays whole
        tb_send(s, &c);
    }
    if (!pr_orig_inspec && !pr_orig_table) echo(text);
}

void tb_bld_text_arb(int tag, const char *text) {
    if (tb_stream *s = g_p_xdr_stream) {
        tb_chunk c;
        memset(&c, 0, sizeof c);
        c.tag = tag;
        char b[TB_TEXT_MAX + 1];
        c.u.string.text = cut(text, b, sizeof b);
        tb_send(s, &c);
        return;
    }
    // tb_bld_message echoes the text itself after this call, so printing it here too would show it
    // twice.
    if (tag == TB_TAG_MESSAGE) return;
    fprintf(g_f_irkout ? g_f_irkout : stdout, "%s", text ? text : "");
}

void tb_bld_message(const char *text) {
    tb_bld_text_arb(TB_TAG_MESSAGE, text);
    echo(text);
}

void tb_bld_id() {
    tb_stream *s = g_p_xdr_stream;
    if (!s) return;
    tb_chunk c;
    memset(&c, 0, sizeof c);
    c.tag = TB_TAG_VERSION_ID;
    c.u.string.text = k_tb_version_id;
    tb_send(s, &c);
}

// Statistics cleared (3) and reset done (8) are not sent.
void tb_bld_null(int) {}
