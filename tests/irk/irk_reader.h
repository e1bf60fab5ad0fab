// A reader of the record stream for the tests, written from the table of
// record bodies and independent of the program's codecs: each record is the
// byte 0x01, the tag as a big-endian 32-bit word, the tag again, then the
// body's fields in wire order (32-bit words, 8-byte IEEE doubles, strings as
// a length, the bytes and zero padding to a multiple of 4).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace irk {

// i: signed 32-bit word; u: unsigned 32-bit word; d: double;
// s: string of at most 256 bytes; t: string of at most 512 bytes
struct field {
    std::string name;
    char type;
    int64_t i = 0;  // i and u
    double d = 0;
    std::string s;
};

struct record {
    int32_t tag = -1;
    size_t size = 0;  // bytes on the wire, framing included
    std::vector<field> fields;

    const field *find(const std::string &n) const {
        for (auto &f : fields)
            if (f.name == n) return &f;
        return nullptr;
    }
    int64_t i(const std::string &n) const { return find(n) ? find(n)->i : -999999; }
    double d(const std::string &n) const { return find(n) ? find(n)->d : -999999.0; }
    std::string s(const std::string &n) const { return find(n) ? find(n)->s : "<none>"; }
};

#define IRK_LINE "line:i file:s "
#define IRK_TS "seq:u id:u category:u phase:i phase_is_object:i port:u name:s time:d ts_flags:u "
#define IRK_LOC "node:u submodel:u "
#define IRK_HEAD IRK_TS "animate:i "
#define IRK_OTHER "id2:u category2:u phase2:i phase_is_object2:i port2:u name2:s "
#define IRK_LOC2 "node2:u submodel2:u "
#define IRK_RISTATE "resource:u class:i free:i total:i largest:i "
#define IRK_STAT \
    "stat:u now:d elapsed:d old_val:d value:d sum:d sum_sq:d min:d max:d count:i "
#define IRK_BREAK \
    IRK_LINE "number:i kind:i reason:i categories:u scope:u dimensions:i tr_id:u time:d name:s "
#define IRK_DICT "did:u type:i did_env:u did_meth:u name:s "
#define IRK_Q IRK_HEAD IRK_LOC "discipline:i priority:d "

// The body of a tag as "name:type" words; null for a tag without a body
// definition (27 and anything above 80).
inline const char *layout(int tag) {
    switch (tag) {
    case 0: case 11: case 29: return IRK_BREAK;
    case 1: return IRK_DICT;
    case 2: return IRK_DICT "key:u base:u label:s ";
    case 3: case 8: case 10: case 25: return "";
    case 4: return IRK_LINE "level:i text:t ";
    case 5: case 6: case 9: case 26: case 30: case 31: return "text:t ";
    case 7:
        return IRK_TS IRK_LOC "cur_submodel:u cur_module:u kind:i prompt_line:i trace_is_on:i "
                              "model_advanced:i prompt:s ";
    case 12: return IRK_LINE "first:u last:u dimensions:u label:s ";
    case 13: return IRK_LINE "value:d label:s ";
    case 14: return IRK_LINE "value:i label:s ";
    case 15: return IRK_LINE "node:u servers:i power:d population:u label:s ";
    case 16: return IRK_LINE IRK_RISTATE "label:s ";
    case 17: return IRK_LINE IRK_STAT;
    case 18: return IRK_LINE "submodel:u population:u ";
    case 19: return IRK_LINE IRK_TS IRK_LOC "request:d ev_time:d record:u label:s ";
    case 20: case 21: return IRK_LINE "value:u label:s ";
    case 22: case 23: return IRK_LINE "value:s label:s ";
    case 24: return IRK_LINE;
    case 28: return "digits:i ";
    case 32: return IRK_HEAD "left:u submodel:u entered:u arc:i label:s ";
    case 33: return IRK_HEAD IRK_LOC "ev_time:d ";
    case 34: case 35: case 38: case 40: case 70: case 71: case 72: case 75:
        return IRK_HEAD IRK_LOC;
    case 36: case 37: case 68: case 69: case 73: case 76:
        return IRK_HEAD IRK_LOC IRK_OTHER IRK_LOC2 "value:d ";
    case 39: return IRK_HEAD IRK_LOC "count:i " IRK_OTHER IRK_LOC2;
    case 41: case 42: case 74: case 77: return IRK_HEAD IRK_LOC "count:i ";
    case 43: case 44:
        return IRK_HEAD "submodel:u population:u other:u other_population:u ";
    case 45: case 46: return IRK_HEAD "node:u submodel:u population:i ";
    case 47: case 48: case 51: return IRK_Q;
    case 49: case 50: return IRK_Q "remaining:d ";
    case 67: return IRK_HEAD IRK_LOC "power_node:u power:d ";
    case 78: return IRK_TS IRK_LOC "position:i text:s ";
    case 79: case 80: return IRK_HEAD IRK_LOC IRK_STAT;
    default:
        if (tag >= 52 && tag <= 66) return IRK_HEAD IRK_LOC IRK_RISTATE "other:u quantity:i address:i ";
        return nullptr;
    }
}

inline uint32_t be32(const unsigned char *p) {
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

// Reads one record at p (n bytes there); returns its size, or 0 with a
// reason in *err when the bytes are no well-formed record.
inline size_t read_one(const unsigned char *p, size_t n, record &r, std::string *err) {
    auto fail = [&](const std::string &why) -> size_t {
        if (err) *err = why;
        return 0;
    };
    r = record();
    if (n < 9) return fail("short frame");
    if (p[0] != 0x01) return fail("no start byte");
    int32_t tag = (int32_t)be32(p + 1);
    if ((int32_t)be32(p + 5) != tag) return fail("the two tags differ");
    const char *lay = layout(tag);
    if (!lay) return fail("unknown tag " + std::to_string(tag));
    r.tag = tag;
    size_t at = 9;
    const char *w = lay;
    while (*w) {
        const char *colon = strchr(w, ':');
        field f;
        f.name.assign(w, (size_t)(colon - w));
        f.type = colon[1];
        w = colon + 2;
        while (*w == ' ') w++;
        if (f.type == 'd') {
            if (at + 8 > n) return fail("short double " + f.name);
            uint64_t bits = (uint64_t)be32(p + at) << 32 | be32(p + at + 4);
            memcpy(&f.d, &bits, 8);
            at += 8;
        } else {
            if (at + 4 > n) return fail("short word " + f.name);
            uint32_t v = be32(p + at);
            at += 4;
            if (f.type == 'i') {
                f.i = (int32_t)v;
            } else if (f.type == 'u') {
                f.i = v;
            } else {
                size_t max = f.type == 't' ? 512 : 256;
                if (v > max) return fail("string over its limit " + f.name);
                size_t padded = (v + 3) / 4 * 4;
                if (at + padded > n) return fail("short string " + f.name);
                f.s.assign(reinterpret_cast<const char *>(p + at), v);
                for (size_t k = v; k < padded; k++)
                    if (p[at + k]) return fail("padding not zero " + f.name);
                at += padded;
            }
        }
        r.fields.push_back(f);
    }
    r.size = at;
    return at;
}

// Every record of a stream; *err tells why reading stopped early.
inline std::vector<record> read_all(const std::string &bytes, std::string *err) {
    std::vector<record> out;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(bytes.data());
    size_t at = 0;
    if (err) err->clear();
    while (at < bytes.size()) {
        record r;
        size_t k = read_one(p + at, bytes.size() - at, r, err);
        if (!k) {
            if (err) *err += " at byte " + std::to_string(at);
            break;
        }
        out.push_back(r);
        at += k;
    }
    return out;
}

}  // namespace irk
