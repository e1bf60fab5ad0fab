// Text of trace records: one line per trace record, headed by the state of
// its transaction, and the naming helpers it shares with the print texts,
// the error box and the name built-ins.  Every object is named through the
// name callback from its did, so the same text comes from a record built in
// text mode and from one about to go out on the record stream.
#include "print_trace.h"

#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "diz_trace.h"
#include "escape.h"
#include "misc.h"

namespace {

enum { MAX_OWNER_DEPTH = 64 };  // guards owner chains that loop

// Helpers get their naming as a parameter, so a function called with its own callback does not
// disturb the settings kept in s_fn and s_multi.
struct names {
    tb_name_fn fn;
    bool multi;
};

// These keep what tb_text_names last set, also after tb_sprint_trace returns; the helpers without
// a callback parameter depend on them.
tb_name_fn s_fn = gt_did_name;
int s_multi = 0;
// tb_time_format returns a pointer to this buffer, so its text holds until the next call. The
// longest format, "%.15e", fits easily.
char tm_format_string[16];

names current() { return names{s_fn, s_multi != 0}; }
names given(tb_name_fn fn, int multi) { return names{fn ? fn : gt_did_name, multi != 0}; }

// the name the callback gives (never null) and, when asked, its description
const char *name_of(const names &n, tb_did did, tb_name_desc *d = nullptr) {
    tb_name_desc local;
    if (!d) d = &local;
    memset(d, 0, sizeof *d);
    // The callback is not asked about a did of 0; the caller gets an empty name and a cleared
    // description.
    if (!did) return "";
    const char *s = n.fn(reinterpret_cast<const void *>(did), d);
    return s ? s : "";
}

// A did of 0 has owner 0 and type 0, which is what ends the walks up an owner chain.
tb_did owner_of(const names &n, tb_did did, int *type = nullptr) {
    tb_name_desc d;
    name_of(n, did, &d);
    if (type) *type = d.type;
    return reinterpret_cast<tb_did>(d.owner);
}

int type_of(const names &n, tb_did did) {
    int type = 0;
    owner_of(n, did, &type);
    return did ? type : 0;
}

// The range has to match the eleven words in tb_stat_word, which are indexed by type - 10.
bool is_stat_type(int type) { return type >= 10 && type <= 20; }
bool is_constant_type(int type) { return type == 1 || type == 3 || type == 4; }

// The length of a name once n trailing index groups are removed (all for n
// < 0); the whole length when it has fewer, or a "]" closes no digits.
size_t strip_len(const char *s, int n) {
    size_t len = strlen(s);
    if (n == 0) return len;
    // count the groups, from the end
    int k = 0;
    // Works back from the end: "a[1][2]" has length 7, and its groups start at 4 and 1. So n = 1
    // gives 4, n = 2 or a negative n gives 1, and n = 3 gives 7 because there are only two groups.
    size_t end = len, first_start = len;
    for (;;) {
        size_t i = end;
        while (i > 0 && s[i - 1] == ' ') i--;
        if (i == 0 || s[i - 1] != ']') break;
        size_t j = i - 1;
        while (j > 0 && s[j - 1] >= '0' && s[j - 1] <= '9') j--;
        // One malformed group cancels the whole strip, also for the good groups after it:
        // "x[a][3]" keeps all 7 characters for n = 1.
        if (j == i - 1 || j == 0 || s[j - 1] != '[') return len;  // not an index group
        k++;
        first_start = end = j - 1;
    }
    if (n < 0) return first_start;
    if (n > k) return len;
    // the start of the n-th group from the end
    end = len;
    size_t start = len;
    // Walks the same groups a second time without bounds checks. That rests on the first pass
    // having found at least n well-formed groups, so the two loops have to recognise groups alike.
    for (int g = 0; g < n; g++) {
        size_t i = end;
        while (i > 0 && s[i - 1] == ' ') i--;
        size_t j = i - 1;
        while (s[j - 1] != '[') j--;
        start = end = j - 1;
    }
    return start;
}

// the dotted path of an object's owners and the object; whether it wrote
bool loc2(txt &t, const names &n, tb_did did, bool multi, int depth) {
    if (!did || depth > MAX_OWNER_DEPTH) return false;
    tb_name_desc d;
    const char *name = name_of(n, did, &d);
    bool show_md = multi;
    // A nameless statistic is shown by its kind word, such as "utilization", so that its path does
    // not end at the owner.
    bool kind_word = is_stat_type(d.type) && !*name;
    // When such a statistic belongs directly to a module (type 2), the module is shown even if
    // module names are off; otherwise the kind word would stand alone.
    if (kind_word && type_of(n, (tb_did)d.owner) == 2) show_md = true;
    int type = d.type;
    // Owners are written before the object, so the path reads from the outermost inwards, and the
    // result says whether a dot is needed. For a module m holding s holding q this gives "s.q", or
    // "m.s.q" with module names on.
    bool wrote = loc2(t, n, (tb_did)d.owner, show_md, depth + 1);
    // the callback may keep its answer in a buffer of its own: asked again
    name = name_of(n, did, &d);
    if (kind_word) name = tb_stat_word(type, d.label);
    // An object with no name, or a hidden module, adds nothing, but passes on whether its owners
    // wrote.
    if (!*name || (type == 2 && !show_md)) return wrote;
    if (wrote) t.put(".");
    t.put(name);
    return true;
}

bool location(txt &t, const names &n, tb_did did) {
    bool wrote = loc2(t, n, did, n.multi, 0);
    // loc2 hides modules when module names are off, so asking for a module itself would give
    // nothing; here it gets its own name instead.
    if (!wrote && !n.multi && did && type_of(n, did) == 2) {
        const char *name = name_of(n, did);
        if (*name) {
            t.put(name);
            wrote = true;
        }
    }
    return wrote;
}

// a constant's name less `strip` index groups, with "::module" before its
// remaining index part when module names are shown
void const_name(txt &t, const names &n, tb_did did, int strip) {
    char module[TB_NAME_MAX + 1] = "";
    if (n.multi) {
        tb_did m = owner_of(n, did);
        // Climbs to the nearest owner of type 2. It stops at the end of the chain or after
        // MAX_OWNER_DEPTH steps, and then the constant is printed without a module.
        for (int d = 0; m && type_of(n, m) != 2 && d < MAX_OWNER_DEPTH; d++) m = owner_of(n, m);
        // The module's name is copied because the next name_of call may overwrite the callback's
        // buffer. The constant's own name is therefore asked for last.
        if (m && type_of(n, m) == 2) snprintf(module, sizeof module, "%s", name_of(n, m));
    }
    const char *name = name_of(n, did);
    size_t keep = strip_len(name, strip);
    if (!n.multi || !*module) {
        t.putn(name, keep);
        return;
    }
    // The module goes between the base name and the indices that remain: "c[3][4]" in module m
    // with strip 1 has keep 4 and k 1, which gives "c::m[3]".
    size_t k = strip_len(name, -1);
    if (k > keep) k = keep;
    t.putn(name, k);
    t.put("::");
    t.put(module);
    t.putn(name + k, keep - k);
}

void constant(txt &t, const names &n, tb_did did) {
    if (!did)
        t.put("NULL");
    else
        const_name(t, n, did, 0);
}

// Writes {id,category,phase,port,"name"}, with the name left out when empty. The print text of a
// transaction puts the name first and the phase as unsigned, so the two layouts are not
// interchangeable.
void trans_state(txt &t, const names &n, uint32_t id, tb_did category, intptr_t phase,
                 int32_t phase_is_object, tb_did port, const char *name) {
    t.putf("{%lu,", (unsigned long)id);
    constant(t, n, category);
    t.put(",");
    if (phase_is_object)
        constant(t, n, (tb_did)phase);
    else
        t.putf("%ld", (long)phase);
    t.put(",");
    constant(t, n, port);
    if (name && *name) {
        char part[TB_NAME_MAX + 1];
        char esc[4 * TB_NAME_MAX + 1];
        // Cutting comes before escaping, so the limit applies to the raw name and an escape
        // sequence is not cut in half by it.
        snprintf(part, sizeof part, "%s", name);
        cf_c_string(esc, part, sizeof esc);
        t.put(",\"");
        t.put(esc);
        t.put("\"");
    }
    t.put("}");
}

void state_of(txt &t, const names &n, const tb_trace_ts &ts) {
    trans_state(t, n, ts.id, ts.category, ts.phase, ts.phase_is_object, ts.port, ts.name);
}

void state_of(txt &t, const names &n, const tb_tr_other &o) {
    trans_state(t, n, o.id, o.category, o.phase, o.phase_is_object, o.port, o.name);
}

// Three cases: without a node, the submodel's path; a node owned by the submodel, its path and
// ".node"; a node owned elsewhere, the real owner's path and ".node", then " from " and the
// submodel.
void tr_location(txt &t, const names &n, tb_did node, tb_did submodel) {
    if (!node) {
        location(t, n, submodel);
        return;
    }
    tb_did owner = owner_of(n, node);
    if (owner == submodel) {
        // The dot is written only when the owner produced text, so a node of a nameless owner does
        // not begin with one.
        if (location(t, n, owner)) t.put(".");
        // The name is fetched here, after the path, because building the path makes callback
        // requests of its own.
        t.put(name_of(n, node));
        return;
    }
    location(t, n, owner);
    t.put(".");
    t.put(name_of(n, node));
    t.put(" from ");
    location(t, n, submodel);
}

void tr_location(txt &t, const names &n, const tb_tr_location &l) {
    tr_location(t, n, l.node, l.submodel);
}

// a node's own name without its index groups
void node_name(txt &t, const names &n, tb_did node) {
    const char *name = name_of(n, node);
    t.putn(name, strip_len(name, -1));
}

// Only the ending is chosen: "child" followed by "" for 1 or "ren" for any other count, zero
// included.
const char *children(int count, const char *one, const char *many) {
    return count == 1 ? one : many;
}

// ---- resource events ---------------------------------------------------------------

enum { R_ADDRESSED = 1, R_DATA = 2 };

// verbs and the word before the resource, by tag 52..66 (59 and 61 are the
// two sides of a migration, 58 differs by class)
struct ri_words {
    const char *verb;
    const char *addr_prep;   // addressed resources
    const char *token_prep;  // token resources
    const char *data_prep;   // data resources (with its blank, or empty)
};
// Indexed by tag - TB_TR_RI_FIRST, so the rows must stay in tag order and the null rows must keep
// their places. ri_text takes the tags of the null rows on other paths and does not read their
// words.
const ri_words k_ri_words[] = {
    {"allocated", "from", "from", "from "},                                // 52
    {"allocated & consumed", "from", "from", "from "},                     // 53
    {"allocated & migrated", "from", "from", "from "},                     // 54
    {"reallocated", "in", "in", ""},                                       // 55
    {"created", "in", "in", "in "},                                        // 56
    {"destroyed", "in", "in", "in "},                                      // 57
    {nullptr, nullptr, nullptr, nullptr},                                  // 58
    {nullptr, nullptr, nullptr, nullptr},                                  // 59
    {"released (forced) for reallocation", "in", "in", ""},                // 60
    {nullptr, nullptr, nullptr, nullptr},                                  // 61
    {"reallocated (forced)", "in", "in", ""},                              // 62
    {"released", "to", "to", "to "},                                       // 63
    {"released & consumed", "to", "from", "to "},                          // 64
    {"migrated & released", "to", "to", "to "},                            // 65
    {"released for reallocation", "in", "in", ""},                         // 66
};

// The largest free piece is shown only for addressed resources. The trailing blank is for
// migrations, where "to" or "from" follows directly.
void ri_state(txt &t, const tb_ri_state &s, bool trailing_blank) {
    if (s.cls == R_ADDRESSED)
        t.putf("(free=%d, tot=%d, large=%d)", s.free_qty, s.total, s.largest);
    else
        t.putf("(free=%d, tot=%d)", s.free_qty, s.total);
    if (trailing_blank) t.put(" ");
}

// the constant-style name of a datum's unshared variable, or "1"
void datum_name(txt &t, const names &n, const tb_trace_ri &r) {
    // For a data resource the quantity field holds the did of a variable rather than a number, and
    // 0 means that there is none.
    if (r.quantity)
        const_name(t, n, (tb_did)r.quantity, 0);
    else
        t.put("1");
}

void ri_text(txt &t, const names &n, int tag, const tb_trace_ri &r) {
    char where[TB_TEXT_MAX];
    where[0] = 0;
    // The place is built in a buffer of its own because the formats below take it as a string
    // argument in the middle of the line.
    txt w(where, sizeof where);
    tr_location(w, n, r.loc);
    // As a number, q has a meaning only for addresses and tokens; for data the same field goes to
    // datum_name.
    int q = (int)r.quantity, a = r.address;
    int cls = r.state.cls;
    // Both sides of a migration are finished here and return early, giving for example " migrated
    // 3 token(s) at s.q from r(free=2, tot=5) to r2". The two tags differ only in which of the two
    // resources is called the source.
    if (tag == TB_TR_RI_MIGRATE_FROM || tag == TB_TR_RI_MIGRATE_TO) {
        bool from = tag == TB_TR_RI_MIGRATE_FROM;
        if (cls == R_ADDRESSED) {
            t.putf(" migrated %d address(es)(@%d) at ", q, a);
        } else if (cls == R_DATA) {
            t.put(" migrated datum(");
            datum_name(t, n, r);
            t.putf(" @%d) at ", a);
        } else {
            t.putf(" migrated %d token(s) at ", q);
        }
        t.put(where);
        t.put(from ? " from " : " to ");
        location(t, n, r.state.resource);
        ri_state(t, r.state, true);
        t.put(from ? "to " : "from ");
        location(t, n, r.other);
        return;
    }
    const ri_words &v = k_ri_words[tag - TB_TR_RI_FIRST];
    if (tag == 58) {  // destroyed all
        if (cls == R_ADDRESSED) t.putf(" destroyed all(%d) address(es) at %s in ", q, where);
    } else if (cls == R_ADDRESSED) {
        t.putf(" %s %d address(es)(@%d) at %s %s ", v.verb, q, a, where, v.addr_prep);
    } else if (cls == R_DATA) {
        t.putf(" %s datum(", v.verb);
        datum_name(t, n, r);
        // No blank follows the last %s because data_prep brings its own; with an empty one the
        // resource comes right after the place.
        t.putf(" @%d) at %s %s", a, where, v.data_prep);
    } else {
        t.putf(" %s %d token(s) at %s %s ", v.verb, q, where, v.token_prep);
    }
    location(t, n, r.state.resource);
    ri_state(t, r.state, false);
    // These two tags involve a second resource, r.other, named after the state of the first.
    if (tag == TB_TR_RI_ALLOC_MIGRATE) {
        t.put(" to ");
        location(t, n, r.other);
    } else if (tag == TB_TR_RI_MIGRATE_RELEASE) {
        t.put(" from ");
        location(t, n, r.other);
    }
}

// ---- statistic events --------------------------------------------------------------

const double k_half_max = DBL_MAX / 2;

void stat_text(txt &t, const names &n, int tag, const tb_trace_stat &r) {
    const tb_stat &s = r.stat;
    tb_name_desc d;
    const char *name = name_of(n, s.stat, &d);
    int type = d.type;
    double mean, var, dur;
    // Last update and present are both s.now, so the time-weighted types gain no extra interval
    // and the figures match the record.
    tb_compute_mean_and_variance(type, s.old_val, s.sum, s.sum_sq, s.elapsed, s.count, s.now, s.now,
                                 &mean, &var, &dur);
    t.put(" at ");
    tr_location(t, n, r.loc);
    static const char *const by_class[] = {" collected category ", " collected unshared ",
                                           " collected while holding resource ",
                                           " collected while holding unshared "};
    if (d.key) {
        // A class outside 1 to 4 is treated as 1, which keeps the index within by_class.
        int cls = d.key_class >= 1 && d.key_class <= 4 ? d.key_class : 1;
        t.put(by_class[cls - 1]);
        const_name(t, n, (tb_did)d.key, 0);
        t.put(" of ");
    } else {
        t.put(" collected category ALL of ");
    }
    // The place has already been printed, so the statistic's owner is spelled out only when it is
    // not that same node or submodel.
    tb_did home = r.loc.node ? r.loc.node : r.loc.submodel;
    const void *owner = d.owner;
    const char *label = d.label;
    if ((tb_did)owner != home) {
        location(t, n, (tb_did)owner);
        t.put(".");
    }
    t.put(tb_stat_word(type, label));
    // Asked for again because the locations written since the first request may have replaced the
    // callback's text.
    name = name_of(n, s.stat);
    if (*name) {
        t.put(" named ");
        if (type == 11 || type == 12)
            location(t, n, s.stat);
        else
            t.put(name);
        t.put(" ");
    }
    t.put("\n");
    // A mean of DBL_MAX, as for a count of 0, shows N/A for mean and variance; the duration is
    // still printed.
    if (std::fabs(mean) >= k_half_max)
        t.putf("   MEAN:       %8s        variance:   %8s        duration:  %lg", "N/A", "N/A", dur);
    else
        t.putf("   MEAN:       %lg    variance:   %lg    duration:  %lg", mean, var, dur);
    // Continuous statistics are weighted by time, so they have no count line, just the line end.
    if (tag == TB_TR_ST_CONTINUOUS)
        t.put("\n");
    else if (type == 14)
        t.putf("    arrivals: %d\n", s.count);
    else
        t.putf("    count:    %d\n", s.count);
    // The record's old_val is shown as the new value and its value as the old one; the mean above
    // also takes old_val as the current value.
    t.putf("   NEW VALUE:  %lg    old val:    %lg    minimum:   ", s.old_val, s.value);
    // Each extreme is tested on its own side: a minimum near +DBL_MAX or a maximum near -DBL_MAX
    // has not been set yet and shows N/A.
    if (s.min < k_half_max)
        t.putf("%lg", s.min);
    else
        t.putf("%s", "N/A");
    if (s.max > -k_half_max)
        t.putf("   maximum:  %lg", s.max);
    else
        t.putf("   maximum:  %s", "N/A");
}

// ---- the event text of each trace tag ---------------------------------------------------

void event_text(txt &t, const names &n, const tb_chunk &c) {
    const auto &u = c.u;
    int tag = c.tag;
    auto L = [&](const tb_tr_location &l) { tr_location(t, n, l); };
    switch (tag) {
    case TB_TR_ARC:
        if (u.arc.label && *u.arc.label)
            t.putf(" traversed arc %s from ", u.arc.label);
        else
            t.put(" traversed arc from ");
        node_name(t, n, u.arc.left);
        t.put(" to ");
        node_name(t, n, u.arc.entered);
        t.put(" in submodel ");
        location(t, n, u.arc.submodel);
        break;
    case TB_TR_POST:
        // Without a submodel the place is left out altogether, rather than printing " at " with
        // nothing after it.
        if (u.post.loc.submodel) {
            t.put(" at ");
            L(u.post.loc);
        }
        t.put(" scheduled to be activated at time=");
        t.put_time(u.post.ev_time);
        break;
    case TB_TR_SWITCH_IN:
    case TB_TR_SWITCH_OUT:
        t.put(tag == TB_TR_SWITCH_IN ? " activated" : " deactivated");
        if (u.msg.loc.submodel) {
            t.put(" at ");
            L(u.msg.loc);
        }
        break;
    case TB_TR_INTERRUPTEE:
    case TB_TR_INTERRUPTOR:
        // Both tags use the same arm with the words turned round: the interrupted transaction
        // reads "interrupted at A by", the interrupting one "at A interrupted", and each goes on
        // with the other's state and place.
        if (tag == TB_TR_INTERRUPTEE) {
            t.put(" interrupted at ");
            L(u.two.loc);
            t.put(" by ");
        } else {
            t.put(" at ");
            L(u.two.loc);
            t.put(" interrupted ");
        }
        state_of(t, n, u.two.other);
        t.put(" at ");
        L(u.two.loc2);
        break;
    case TB_TR_JOIN_BYPASS:
        t.put(" passing thru without joining at ");
        L(u.msg.loc);
        break;
    case TB_TR_JOIN_CHILD:
        t.put(" joined & destroyed at ");
        L(u.join_child.loc);
        t.put(", was child of ");
        state_of(t, n, u.join_child.child);
        t.put(" at ");
        L(u.join_child.loc2);
        break;
    case TB_TR_JOIN_DONE:
        t.put("  completed join as parent at ");
        L(u.msg.loc);
        break;
    case TB_TR_JOIN_PARENT:
        t.put(" joining as parent at ");
        L(u.join.loc);
        t.putf(", has %d child%s", u.join.count, children(u.join.count, "", "ren"));
        break;
    case TB_TR_JOIN_PENDING:
        t.put(" at ");
        L(u.join.loc);
        if (u.join.count == 0)
            t.put(" was parent, but now has no children");
        else
            t.putf(" is parent, now has %d child%s", u.join.count, children(u.join.count, "", "ren"));
        break;
    case TB_TR_MI_ENTRY:
    case TB_TR_MI_EXIT:
        t.put(tag == TB_TR_MI_ENTRY ? " entering " : " returning from ");
        location(t, n, u.mi.submodel);
        t.put(tag == TB_TR_MI_ENTRY ? " from " : " to ");
        location(t, n, u.mi.other);
        break;
    case TB_TR_NI_ENTRY:
    case TB_TR_NI_EXIT:
        t.put(tag == TB_TR_NI_ENTRY ? " entering " : " exiting ");
        tr_location(t, n, u.ni.node, u.ni.submodel);
        t.putf(" (pop=%d)", u.ni.population);
        break;
    case TB_TR_IN_Q:
    case TB_TR_Q_REMOVE:
        t.put(tag == TB_TR_IN_Q ? " q'd at " : " de-q'd at ");
        L(u.q.loc);
        // Bit 0 of the discipline decides whether a priority is shown; the preemption texts print
        // it regardless.
        if (u.q.discipline & 1) t.putf(", pri=%lg", u.q.priority);
        break;
    case TB_TR_IN_SERVICE:
    case TB_TR_Q_PREEMPT:
        if (tag == TB_TR_IN_SERVICE) {
            t.put(" in svc at ");
            L(u.q_svc.loc);
            if (u.q_svc.discipline & 1) t.putf(" pri=%lg", u.q_svc.priority);
        } else {
            t.put(" preempted at ");
            L(u.q_svc.loc);
            t.putf(", pri=%lg", u.q_svc.priority);
        }
        // The remaining service time is given only for nodes of type 130, so the node's type has
        // to be fetched through the callback.
        if (type_of(n, u.q_svc.loc.node) == 130) t.putf(", svc_rem=%lg", u.q_svc.remaining);
        break;
    case TB_TR_Q_UNSYNCH:
        t.put(" preempted in synch at ");
        L(u.q.loc);
        t.putf(", pri=%lg", u.q.priority);
        break;
    case TB_TR_SET_POWER:
        t.put(" at ");
        L(u.set_power.loc);
        t.put(" set power of node ");
        location(t, n, u.set_power.node);
        t.putf(" to %lg", u.set_power.power);
        break;
    case TB_TR_PRIORITY_BY:
    case TB_TR_PRIORITY_OF:
        t.put(" at ");
        L(u.two.loc);
        if (tag == TB_TR_PRIORITY_BY)
            t.putf(" q priority=%lg, set by ", u.two.value);
        else
            t.putf(" set q priority=%lg of ", u.two.value);
        state_of(t, n, u.two.other);
        t.put(" at ");
        L(u.two.loc2);
        break;
    case TB_TR_SINK:
        t.put(" sunk at node ");
        L(u.msg.loc);
        break;
    case TB_TR_SINK_PENDING:
        t.put(" pending sink at node ");
        L(u.msg.loc);
        break;
    case TB_TR_CREATE:
        t.put(" created at node ");
        L(u.msg.loc);
        break;
    case TB_TR_FORKED:
    case TB_TR_SPLIT:
        t.put(tag == TB_TR_FORKED ? " created via fork at " : " created via split at ");
        L(u.two.loc);
        t.put(" by ");
        state_of(t, n, u.two.other);
        break;
    case TB_TR_FORKING:
        if (u.join.count == 1)
            t.put(" forking 1 child at ");
        else
            t.putf(" forking %d children at ", u.join.count);
        L(u.join.loc);
        break;
    case TB_TR_POPULATE:
        t.put(" populated into submodel ");
        L(u.msg.loc);
        break;
    case TB_TR_SPLITTING:
        if (u.join.count == 1)
            t.put(" splitting 1 sibling at ");
        else
            t.putf(" splitting %d siblings at ", u.join.count);
        L(u.join.loc);
        break;
    case TB_TR_TEXT:
        t.put(" ");
        // The sign of position places the location: negative puts it before the text, positive
        // after it, and 0 leaves it out.
        if (u.text.position < 0) {
            t.put("in ");
            L(u.text.loc);
            t.put(" ");
        }
        // At most 256 characters of the text are taken, and a null pointer prints as empty.
        t.putf("%.256s", u.text.text ? u.text.text : "");
        if (u.text.position > 0) {
            t.put(" in ");
            L(u.text.loc);
        }
        break;
    case TB_TR_ST_CONTINUOUS:
    case TB_TR_ST_DISCRETE: stat_text(t, n, tag, u.stat); break;
    // The resource tags are handled as a range. Any other tag adds nothing, so its line consists
    // of the transaction's state, time and sequence number.
    default:
        if (tag >= TB_TR_RI_FIRST && tag <= TB_TR_RI_LAST) ri_text(t, n, tag, u.ri);
        break;
    }
}

}  // namespace

// ---- the helpers -----------------------------------------------------------------------

void tb_text_names(tb_name_fn fn, int multi) {
    // A null callback resets to gt_did_name instead of keeping the earlier one. The setting lasts
    // until the next call and is shared by all the helpers that use current().
    s_fn = fn ? fn : gt_did_name;
    s_multi = multi;
}

const char *tb_time_format() {
    // Digits from 6 to 15 give an exponent format, 8 for example "%.8e". Any other value is
    // overwritten with 5 in g_time_digits itself, so the call can change that setting.
    if (g_time_digits > 5 && g_time_digits < 16) {
        snprintf(tm_format_string, sizeof tm_format_string, "%c.%de", '%', g_time_digits);
        return tm_format_string;
    }
    g_time_digits = 5;
    return "%lg";
}

const char *tb_stat_word(int type, const char *label) {
    static const char *const words[] = {"arc",          "continuous", "discrete",    "lifetime",
                                        "interarrival", "population", "qpopulation", "qresponse",
                                        "quantity",     "response",   "utilization"};
    // Only type 10 may replace its word by a label. A type outside 10 to 20 gives "statistic"
    // rather than reaching past the table.
    if (type == 10 && label && *label) return label;
    return is_stat_type(type) ? words[type - 10] : "statistic";
}

void gt_trans_state(char *buf, size_t cap, uint32_t id, tb_did category, intptr_t phase,
                    int32_t phase_is_object, tb_did port, const char *name) {
    txt t(buf, cap);
    trans_state(t, current(), id, category, phase, phase_is_object, port, name);
}

void gt_ts(char *buf, size_t cap, const tb_trace_ts *ts) {
    txt t(buf, cap);
    // A null header is printed as one with all fields zero: "{0,NULL,0,NULL}", then the time and "
    // # 0".
    tb_trace_ts none = {};
    if (!ts) ts = &none;
    state_of(t, current(), *ts);
    t.put(" @ ");
    t.put_time(ts->time);
    t.putf(" # %ld", (long)ts->seq);
}

void gt_trace_category(char *buf, size_t cap, tb_did constant_did) {
    txt t(buf, cap);
    constant(t, current(), constant_did);
}

void gt_trace_tr_location(char *buf, size_t cap, const tb_tr_location *loc) {
    txt t(buf, cap);
    if (loc) tr_location(t, current(), *loc);
}

bool tb_sprint_location(char *buf, size_t cap, tb_did did, tb_name_fn fn, int multi) {
    txt t(buf, cap);
    return location(t, given(fn, multi), did);
}

// Unlike tb_sprint_location this has no fallback for modules, so a module's did writes nothing and
// returns false while module names are off.
bool tb_sprint_location2(char *buf, size_t cap, tb_did did, tb_name_fn fn, int multi) {
    txt t(buf, cap);
    names n = given(fn, multi);
    return loc2(t, n, did, n.multi, 0);
}

void tb_strip_indices(const char *text, char *out, size_t cap, int n) {
    if (!out || !cap) return;
    out[0] = 0;
    if (!text) return;
    txt t(out, cap);
    // A positive n removes that many trailing index groups, a negative n all of them, and 0 copies
    // the text unchanged, as does an n above the number of groups.
    t.putn(text, strip_len(text, n));
}

void tb_sprint_context(char *buf, size_t cap, tb_did did, tb_name_fn fn, int multi) {
    tb_sprint_stripped_context(buf, cap, did, fn, multi, 0);
}

void tb_sprint_stripped_context(char *buf, size_t cap, tb_did did, tb_name_fn fn, int multi, int n) {
    txt t(buf, cap);
    if (did) const_name(t, given(fn, multi), did, n);
}

void tb_sprint_dict_name(char *buf, size_t cap, tb_did did, tb_name_fn fn, int multi, int n) {
    txt t(buf, cap);
    names nm = given(fn, multi);
    if (!did) return;
    // Constants need const_name, which puts the module before the indices; other objects get their
    // dotted path and are cut afterwards.
    if (is_constant_type(type_of(nm, did))) {
        const_name(t, nm, did, n);
        return;
    }
    size_t at = t.len;
    location(t, nm, did);
    // Only groups at the very end of the path count: "s[1].q[2]" with n = 1 becomes "s[1].q". The
    // length is set back together with the closing zero so that t stays consistent.
    if (n && t.cap) {
        size_t keep = strip_len(t.b + at, n);
        t.len = at + keep;
        t.b[t.len] = 0;
    }
}

void tb_compute_mean_and_variance(int type, double value, double sum, double sum_sq, double elapsed,
                                  int32_t count, double tm_last, double now, double *mean,
                                  double *variance, double *duration) {
    double m, v, d = elapsed;
    // These types are averaged over their samples; the rest are levels that hold between updates
    // and are weighted by time.
    bool sampled = type == 10 || type == 12 || type == 13 || type == 14 || type == 17 || type == 19;
    if (sampled) {
        // For type 14, three arrivals make only two intervals, so the divisor is one less than the
        // count.
        long n = (long)count - (type == 14 ? 1 : 0);
        if (n < 1) {
            m = v = DBL_MAX;
        } else {
            m = sum / (double)n;
            // The sample variance divides by n - 1: samples 2 and 4 have sum 6 and sum of squares
            // 20, so the mean is 3 and the variance (20 - 18) / 1 = 2. A single sample gives 0.
            v = n >= 2 ? (sum_sq - m * m * (double)n) / (double)(n - 1) : 0.0;
        }
    } else {
        // The current value is credited for the time since the last update. With elapsed 4, sum 8,
        // sum_sq 16 and value 5 held for 1, the totals become 13, 41 and 5, so the mean is 2.6 and
        // the variance 8.2 - 6.76 = 1.44. The sums are copies, so the caller's record is
        // unchanged.
        double dt = now - tm_last;
        sum += dt * value;
        sum_sq += dt * value * value;
        d = elapsed + dt;
        if (d != 0.0) {
            m = sum / d;
            v = sum_sq / d - m * m;
        } else {
            // With no time elapsed there is nothing to divide by, so the current value itself
            // serves as the mean.
            m = value;
            v = 0.0;
        }
    }
    // Rounding can push the difference slightly below zero. Written as a negated test, this also
    // turns a NaN into 0.
    if (!(v > 0.0)) v = 0.0;
    if (mean) *mean = m;
    if (variance) *variance = v;
    if (duration) *duration = d;
}

// ---- the trace line ------------------------------------------------------------------------

int tb_sprint_trace(char *buf, size_t cap, const tb_chunk *c, tb_name_fn fn, int multi) {
    if (!buf || !cap) return 0;
    buf[0] = 0;
    // The names must be set before anything is written, since gt_ts below and current() both read
    // them.
    tb_text_names(fn, multi);
    names n = current();
    if (!c || c->tag < TB_TAG_FIRST_TRACE || c->tag > TB_TAG_LAST_TRACE) {
        // no trace header to show: the state of no transaction
        gt_ts(buf, cap, nullptr);
        return 0;
    }
    if (cap < 2) return 0;
    // the line keeps room for its newline, however long its names
    txt t(buf, cap - 1);
    const tb_trace_ts &ts = c->u.head.ts;  // every trace arm begins with it
    state_of(t, n, ts);
    t.put(" @ ");
    t.put_time(ts.time);
    t.putf(" # %ld", (long)ts.seq);
    event_text(t, n, *c);
    size_t len = strlen(buf);
    // With cap 100 the text is at most 98 characters long, so the newline falls at index 98 at the
    // latest and the closing zero at 99.
    buf[len] = '\n';
    buf[len + 1] = 0;
    return 1;
}
