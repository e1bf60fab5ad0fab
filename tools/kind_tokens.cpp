// Build tool: writes the kind codes of kinds.def as the parser's %token
// declarations, alone ("block OUT") or spliced into a grammar in place of
// every line that reads "%kind_tokens" ("splice IN OUT"); a line that reads
// "%kind_words" in a scanner becomes one rule per keyword, in code order,
// whose action is SC_WORD(K_name).  The output file is rewritten only when
// its contents change.
#include <cstdio>
#include <cstring>
#include <string>

#include "kinds.h"

static std::string token_block() {
    std::string s = "/* the kind codes of kinds.def, declared as tokens */\n";
    for (const kind_row &r : a_kind_rows) {
        if (r.tok == KT_NONE) continue;
        s += "%token ";
        s += r.name;
        s += ' ';
        s += std::to_string(r.code);
        if (r.tok == KT_ALIAS) {
            s += " \"";
            for (const char *p = r.text; *p; ++p) {
                if (*p == '"' || *p == '\\') s += '\\';
                s += *p;
            }
            s += '"';
        }
        s += '\n';
    }
    return s;
}

static std::string keyword_rules() {
    std::string s = "    /* the keywords of kinds.def */\n";
    for (const kind_row &r : a_kind_rows) {
        if (r.scan != KS_WORD) continue;
        std::string pat = std::string("\"") + r.text + "\"";
        s += pat;
        s += std::string(pat.size() < 24 ? 24 - pat.size() : 1, ' ');
        s += "{ SC_WORD(K_";
        s += r.name;
        s += "); }\n";
    }
    return s;
}

static bool read_file(const char *path, std::string &out) {
    FILE *f = fopen(path, "rb");
    if (!f) return false;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    bool ok = !ferror(f);
    fclose(f);
    return ok;
}

static bool write_if_changed(const char *path, const std::string &text) {
    std::string old;
    if (read_file(path, old) && old == text) return true;
    FILE *f = fopen(path, "wb");
    if (!f) return false;
    bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    return fclose(f) == 0 && ok;
}

int main(int argc, char **argv) {
    std::string out;
    const char *dest;
    if (argc == 3 && !strcmp(argv[1], "block")) {
        out = token_block();
        dest = argv[2];
    } else if (argc == 4 && !strcmp(argv[1], "splice")) {
        std::string in;
        if (!read_file(argv[2], in)) {
            perror(argv[2]);
            return 1;
        }
        size_t pos = 0;
        while (pos < in.size()) {
            size_t nl = in.find('\n', pos);
            size_t end = nl == std::string::npos ? in.size() : nl + 1;
            std::string line = in.substr(pos, end - pos);
            if (line == "%kind_tokens\n" || line == "%kind_tokens")
                out += token_block();
            else if (line == "%kind_words\n" || line == "%kind_words")
                out += keyword_rules();
            else
                out += line;
            pos = end;
        }
        dest = argv[3];
    } else {
        fprintf(stderr, "usage: kind_tokens block OUT | kind_tokens splice IN OUT\n");
        return 2;
    }
    if (!write_if_changed(dest, out)) {
        perror(dest);
        return 1;
    }
    return 0;
}
