// Text of print records (tags 12 to 23) and of trace and break command
// records (tags 0, 11 and 29), written into a caller's buffer with wrapping
// at the margin and indentation of nested objects; names come through the
// name callback, as in the trace lines.
#include "print_print.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "diz_trace.h"
#include "escape.h"
#include "print_trace.h"

int tb_pr_indent = 0;
int tb_pr_column = 0;
// The limit is tested against the column before indentation is added, so a line's text may start
// further right than the test assumed.
int tb_pr_margin = 80;
int tp_multirecord_print = 0;

namespace {

// the buffer being written (only during tb_sprint_print)
char *p_buf = nullptr;
// p_len leaves out the closing zero and stays at or below p_cap - 1, which keeps the unsigned
// subtraction in raw from wrapping; tb_sprint_print turns away a cap of 0 for the same reason.
size_t p_cap = 0, p_len = 0;
// print_trace.cpp has statics of the same names. The two sets are separate, so tb_sprint_print
// fills these and hands the same values to tb_text_names for the others.
tb_name_fn s_fn = gt_did_name;
int s_multi = 0;

// straight into the buffer, cut at its end
void raw(const char *s, size_t n) {
    if (!p_buf) return;
    // One byte is kept for the closing zero: with p_cap 8 and p_len 5 there is room for 2
    // characters, and a longer piece loses its tail.
    if (n > p_cap - 1 - p_len) n = p_cap - 1 - p_len;
    memcpy(p_buf + p_len, s, n);
    p_len += n;
    p_buf[p_len] = 0;
}

// Goes through raw and leaves tb_pr_column alone, so the caller has to set the column afterwards.
// A count of zero or less writes nothing.
void blanks(int n) {
    static const char sp[] = "                                                                ";
    while (n > 0) {
        int k = n < (int)sizeof sp - 1 ? n : (int)sizeof sp - 1;
        raw(sp, (size_t)k);
        n -= k;
    }
}

// The text is formatted whole before it reaches tb_spr_puts, so one call makes one unbreakable
// piece up to each newline. Anything beyond TB_TEXT_MAX - 1 characters is cut.
void vputf(const char *fmt, va_list ap) {
    char b[TB_TEXT_MAX];
    vsnprintf(b, sizeof b, fmt, ap);
    tb_spr_puts(b);
}

void putf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void putf(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vputf(fmt, ap);
    va_end(ap);
}

// a field: its name through "%s = ", then its value
void field(const char *name, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// Name and value go out as two pieces, so a line may break between "name = " and the value but not
// inside either.
void field(const char *name, const char *fmt, ...) {
    putf("%s = ", name);
    va_list ap;
    va_start(ap, fmt);
    vputf(fmt, ap);
    va_end(ap);
}

// The description is cleared first, so a did of 0 leaves type 0 and null pointers in it. The text
// belongs to the callback, which may reuse its buffer at the next request; use it or copy it
// before asking for another name.
const char *name_of(tb_did did, tb_name_desc *d) {
    memset(d, 0, sizeof *d);
    if (!did) return "";
    const char *s = s_fn(reinterpret_cast<const void *>(did), d);
    return s ? s : "";
}

// The dimensions argument is the number of trailing index groups to drop: "a[1][2]" with 1 comes
// out as "a[1]", and a negative count drops them all.
void dict_name(tb_did did, int dimensions) {
    char b[TB_TEXT_MAX] = "";
    tb_sprint_dict_name(b, sizeof b, did, s_fn, s_multi, dimensions);
    tb_spr_puts(b);
}

// gt_trace_category takes no callback and uses the one last given to tb_text_names, so that call
// must come first. A did of 0 prints as NULL.
void constant(tb_did did) {
    char b[TB_TEXT_MAX] = "";
    gt_trace_category(b, sizeof b, did);
    tb_spr_puts(b);
}

// a node's or resource's heading: its label, " = " and its name when they
// differ; its name alone without a label
void heading(tb_did did, const char *label) {
    tb_name_desc d;
    const char *name = name_of(did, &d);
    if (label && *label) {
        tb_spr_puts(label);
        if (strcmp(label, name) != 0) {
            tb_spr_puts(" = ");
            tb_spr_puts(name_of(did, &d));
        }
    } else {
        tb_spr_puts(name);
    }
}

// ---- command lines (trace and break specifications) ------------------------------

const char *event_word(int reason) {
    switch (reason) {
    case 1:
    case 2: return "ADDED";
    case 4:
    case 8:
    case 16: return "REMOVED";
    case 32: return "MODIFIED";
    case 64: return "TAKING";
    case 8192: return "ACTIVATING";
    case 16384: return "WAITING FOR TRANS";
    case 32768: return "HOLDING TILL RESET";
    default: return "";
    }
}

void category_words(uint32_t c) {
    // Two pairs give at most one word each and the table has eleven entries, so at most 13 of the
    // 16 places are used. A new category has to keep within that.
    const char *words[16];
    int n = 0;
    auto pair = [&](uint32_t a, uint32_t b, const char *both, const char *wa, const char *wb) {
        if ((c & a) && (c & b))
            words[n++] = both;
        else if (c & a)
            words[n++] = wa;
        else if (c & b)
            words[n++] = wb;
    };
    // Both bits of a pair shrink to one word: 0x13 prints "submodel, set", while 0x11 prints
    // "submodel enter, set".
    pair(0x1, 0x2, "submodel", "submodel enter", "submodel return");
    pair(0x4, 0x8, "node", "node enter", "node return");
    static const struct {
        uint32_t bit;
        const char *word;
    } singles[] = {{0x10, "set"},     {0x40, "discipline"}, {0x80, "resource"}, {0x200, "create"},
                   {0x100, "port"},   {0x400, "switch"},    {0x800, "delay"},   {0x20, "interrupt"},
                   {0x1000, "fork"},  {0x2000, "source"},   {0x4000, "default"}};
    // Words appear in table order, not in bit order, so "create" (0x200) comes before "port"
    // (0x100).
    for (auto &s : singles)
        if (c & s.bit) words[n++] = s.word;
    for (int i = 0; i < n; i++) {
        if (i) tb_spr_puts(", ");
        tb_spr_puts(words[i]);
    }
}

void command_line(int tag, const tb_break &b) {
    const char *what = tag == TB_TAG_TRACE ? "TRACE" : "BREAK";
    const char *kind = "break";
    if (tag == TB_TAG_TRACE) kind = (b.kind & 0x1) ? "trace" : (b.kind & 0x2) ? "trace_suppress" : "????";
    putf("%s %s %d = %s ", event_word(b.reason), what, b.number, kind);
    // The top two bits are taken off before comparing; bit 30 is looked at separately below.
    uint32_t apart = b.categories & 0x3fffffffu;
    // 0x5fff is every category word except source (0x2000), and it prints no list at all. With
    // source added it is 0x7fff, which shortens to "{ source }" unless bit 30 is set; then all the
    // words are written out.
    if (apart == 0x5fff) {
    } else if (apart == 0x7fff && !(b.categories & 0x40000000u)) {
        tb_spr_puts(" { source }");
    } else {
        tb_spr_puts("{ ");
        tb_pr_indent += 2;
        category_words(apart & 0x7fff);
        tb_pr_indent -= 2;
        tb_spr_puts(" } ");
    }
    // The first matching bit wins, in the order transaction id, transaction name, time, scope. A
    // scope bit without a scope falls through to " * ".
    uint32_t k = (uint32_t)b.kind;
    if (k & 0x200) {
        putf("trans %lu ", (unsigned long)b.tr_id);
    } else if (k & 0x400) {
        tb_spr_puts("trans");
        tb_spr_puts(" ");
        putf("\"%s\"", b.name ? b.name : "");
        tb_spr_puts(" ");
    } else if (k & 0x800) {
        putf("time %lg ", b.time);
    } else if ((k & 0x100) && b.scope) {
        dict_name(b.scope, b.dimensions);
    } else {
        tb_spr_puts(" * ");
    }
    tb_spr_puts(";\n");
}

// ---- printed objects ---------------------------------------------------------------------

void node_text(const tb_pr_node &p) {
    tb_name_desc d;
    name_of(p.node, &d);
    heading(p.node, p.label);
    tb_spr_puts(" = {\n");
    tb_pr_indent += 2;
    // Only these node types carry servers and power in the text; others go straight to the
    // population.
    if (d.type >= 130 && d.type <= 132) {
        field("servers", "%d", p.servers);
        tb_spr_puts("\n");
        field("power", "%lg", p.power);
        tb_spr_puts("\n");
    }
    field("population", "%u", p.population);
    // The indentation is lowered before the closing brace is written, so the brace lines up with
    // the heading. The same order is kept in the other object texts.
    tb_pr_indent -= 2;
    tb_spr_puts("\n}");
}

void resource_text(const tb_pr_resource &p) {
    const tb_ri_state &s = p.state;
    heading(s.resource, p.label);
    tb_spr_puts(" = {\n");
    tb_pr_indent += 2;
    field("Free", "%d", s.free_qty);
    tb_spr_puts("\n");
    // Held is not stored but derived: a total of 10 with 3 free shows 7.
    field("Held", "%d", s.total - s.free_qty);
    tb_spr_puts("\n");
    field("Total", "%d", s.total);
    if (s.cls == 1) {
        tb_spr_puts("\n");
        field("Largest", "%u", (unsigned)s.largest);
    }
    tb_pr_indent -= 2;
    tb_spr_puts("\n}");
}

void stat_text(const tb_stat &s) {
    tb_name_desc d;
    const char *name = name_of(s.stat, &d);
    // Type and key are copied out because the later name_of call clears and refills d.
    int type = d.type;
    const void *key = d.key;
    tb_spr_puts("\n");
    tb_spr_puts(tb_stat_word(type, d.label));
    if (*name) {
        tb_spr_puts(" named ");
        // Statistics of types 11 and 12 are named by their full owner path, the others by their
        // bare name; the trace text makes the same choice.
        if (type == 11 || type == 12) {
            char b[TB_TEXT_MAX] = "";
            tb_sprint_location(b, sizeof b, s.stat, s_fn, s_multi);
            tb_spr_puts(b);
        } else {
            tb_spr_puts(name_of(s.stat, &d));
        }
    }
    tb_spr_puts(" = {\n");
    tb_pr_indent += 2;
    constant((tb_did)key);
    tb_spr_puts(" = { ");
    double mean, var, dur;
    // s.now is passed both as the last update and as the present, so no time is added and the
    // figures stand as of the record.
    tb_compute_mean_and_variance(type, s.old_val, s.sum, s.sum_sq, s.elapsed, s.count, s.now, s.now,
                                 &mean, &var, &dur);
    field("mean", "%g", mean);
    field(",var", "%g", var);
    field(",duration", "%g", dur);
    if (type == 10 || type == 12 || type == 13 || type == 17 || type == 19)
        field(",count", "%d", s.count);
    else if (type == 14)
        field(",arrivals", "%d", s.count);
    tb_spr_puts("\n");
    field("NEW VAL", "%g", s.old_val);
    field(",min", "%g", s.min);
    field(",max", "%g", s.max);
    tb_pr_indent -= 2;
    tb_spr_puts("}\n}");
}

void trans_text(const tb_pr_trans &p) {
    const tb_trace_ts &ts = p.ts;
    if (p.label && *p.label) {
        tb_spr_puts(p.label);
        tb_spr_puts(" = ");
    }
    if (ts.name && *ts.name) {
        char part[TB_NAME_MAX + 1];
        char esc[4 * TB_NAME_MAX + 1];
        // The name is cut to TB_NAME_MAX before it is escaped, and esc has room for four
        // characters for each one kept.
        snprintf(part, sizeof part, "%s", ts.name);
        cf_c_string(esc, part, sizeof esc);
        putf("{\"%s\",%lu,", esc, (unsigned long)ts.id);
    } else {
        putf("{%lu,", (unsigned long)ts.id);
    }
    constant(ts.category);
    tb_spr_puts(",");
    if (ts.phase_is_object)
        constant((tb_did)ts.phase);
    else
        putf("%lu", (unsigned long)ts.phase);
    tb_spr_puts(",");
    constant(ts.port);
    tb_spr_puts("},");
    tb_spr_puts(" @ ");
    tb_pr_indent += 2;
    // the submodel's path goes in as it is: it neither wraps nor moves the column
    char where[TB_TEXT_MAX] = "";
    tb_sprint_location(where, sizeof where, p.loc.submodel, s_fn, s_multi);
    raw(where, strlen(where));
    if (p.loc.node) {
        tb_name_desc d;
        putf(".%s", name_of(p.loc.node, &d));
    }
    tb_spr_puts(" {\n");
    unsigned long f = ts.ts_flags;
    if (f & 0x20000)
        field("type", "%s", "simulation monitor\n");
    else if (f & 0x40000)
        field("type", "%s", "source monitor\n");
    tb_spr_puts("Status = ");
    bool first = true;
    // The commas are driven by `first`, so each state has to go through this helper, or the
    // separators no longer match.
    auto word = [&](const char *w) {
        if (!first) tb_spr_puts(", ");
        tb_spr_puts(w);
        first = false;
    };
    char b[64];
    if (f & 0x10) word("current");
    if (f & 0x800) {
        snprintf(b, sizeof b, "posted at %lg", p.ev_time);
        word(b);
    }
    if (f & 0x20) word("delaying");
    if (f & 0x4000) word("queued");
    if (f & 0x8) {
        // The request follows as a piece of its own, giving for example "current, at svc node,
        // request = 2.5"; the comma here belongs to the word itself.
        word("at svc node, ");
        putf("request = %lg", p.request);
    }
    static const struct {
        unsigned long bit;
        const char *word;
    } words[] = {{0x2, "at block node"},       {0x1, "at allocate node"},
                 {0x100, "in service"},        {0x10000, "rr wait for svc"},
                 {0x1000, "ps sharing server"}, {0x2000, "in qpop"},
                 {0x80000, "synchronizing"},   {0x200, "interrupted"},
                 {0x40, "joining as parent"},  {0x80, "joining as child"},
                 {0x4, "waiting at join"},     {0x100000, "allocating"},
                 {0x200000, "blocking"}};
    for (auto &w : words)
        if (f & w.bit) word(w.word);
    tb_spr_puts("\n");
    field("Creation Time", "%lg", ts.time);
    tb_spr_puts("\n");
    field("Transaction Pointer", "0x%lx", (unsigned long)p.record);
    tb_pr_indent -= 2;
    tb_spr_puts("\n}");
}

// the text of a record; 1 for the tags whose text ends a printed item
int record_text(const tb_chunk &c) {
    const auto &u = c.u;
    switch (c.tag) {
    case TB_TAG_BREAK:
    case TB_TAG_PR_BREAK:
    case TB_TAG_TRACE: command_line(c.tag, u.brk); return 1;
    case TB_TAG_PR_DICT:
        putf("0x%lx", (unsigned long)u.pr_dict.first);
        tb_spr_puts(" is dictionary id for ");
        dict_name(u.pr_dict.first, (int)u.pr_dict.dimensions);
        field(", with upper bound", "0x%lx", (unsigned long)u.pr_dict.last);
        tb_spr_puts("\n");
        return 1;
    case TB_TAG_PR_DOUBLE: putf("%lg\n", u.pr_double.value); return 1;
    case TB_TAG_PR_LONG: putf("%ld\n", u.pr_long.value); return 1;
    case TB_TAG_PR_NODE: node_text(u.pr_node); return 1;
    case TB_TAG_PR_RESOURCE: resource_text(u.pr_resource); return 1;
    case TB_TAG_PR_STAT: stat_text(u.pr_stat.stat); return 1;
    case TB_TAG_PR_SUBMODEL: {
        tb_name_desc d;
        tb_spr_puts(name_of(u.pr_submodel.submodel, &d));
        tb_spr_puts(" = {\n");
        tb_pr_indent += 2;
        field("population", "%u", u.pr_submodel.population);
        tb_pr_indent -= 2;
        tb_spr_puts("\n}");
        return 1;
    }
    case TB_TAG_PR_TRANS: trans_text(u.pr_trans); return 1;
    case TB_TAG_PR_TRANS_ID:
    // Transaction ids are read through the same union arm as unsigned longs.
    case TB_TAG_PR_U_LONG: putf("%lu\n", u.pr_u_long.value); return 1;
    case TB_TAG_PR_STRING:
    case TB_TAG_PR_TRANS_NAME:
        putf("%s\n", u.pr_string.value ? u.pr_string.value : "");
        return 0;
    default: return 0;
    }
}

}  // namespace

void tb_spr_puts(const char *text) {
    if (!p_buf || !text) return;
    const char *p = text;
    while (*p) {
        const char *nl = strchr(p, '\n');
        size_t seg = nl ? (size_t)(nl - p) + 1 : strlen(p);
        bool ends_line = nl != nullptr;
        long visible = (long)(ends_line ? seg - 1 : seg);
        // With margin 80, a piece of 8 at column 70 stays, as 78 is below 79, while one of 9 moves
        // to a new line. Pieces are not split: one too long for any line is written whole after
        // the break, even from column 0.
        if (tb_pr_column + visible >= tb_pr_margin - 1) {
            raw("\n", 1);
            tb_pr_column = 0;
        }
        // Padding fills up to the indentation whenever the column is short of it, not just at
        // column 0. A piece starting with a newline gets none, which avoids trailing blanks.
        if (tb_pr_column < tb_pr_indent && p[0] != '\n') {
            blanks(tb_pr_indent - tb_pr_column);
            tb_pr_column = tb_pr_indent;
        }
        raw(p, seg);
        // The column advances by the full piece even when raw cut it at the buffer's end, so
        // wrapping does not depend on the buffer size.
        tb_pr_column = ends_line ? 0 : tb_pr_column + (int)visible;
        p += seg;
    }
}

int tb_sprint_print(char *buf, size_t cap, const tb_chunk *c, tb_name_fn fn, int multi_module) {
    if (!buf || !cap) return 0;
    buf[0] = 0;
    p_buf = buf;
    p_cap = cap;
    p_len = 0;
    s_fn = fn ? fn : gt_did_name;
    s_multi = multi_module;
    tb_text_names(s_fn, s_multi);
    int done = c ? record_text(*c) : 0;
    // From here on tb_spr_puts does nothing, so the caller's buffer is not touched after the call.
    p_buf = nullptr;
    // A result of 0 clears the indentation but leaves the column; a finished item clears both,
    // unless a composite is being printed, where both carry over.
    if (!done)
        tb_pr_indent = 0;
    else if (!tp_multirecord_print)
        tb_pr_indent = tb_pr_column = 0;
    return done;
}
