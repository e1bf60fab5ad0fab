// Prints a record stream read with the tests' own reader, for the
// end-to-end scripts.
//   irkdump [-s] FILE                 one line per record: the tag, then
//                                     name=value fields (texts escaped)
//   irkdump [-s] -t TAG -f FIELD FILE the raw values of one field of every
//                                     record with that tag, one after another
// -s skips everything up to and including the first newline (a banner).
// Exits 1, naming the fault, when the stream holds anything but records.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "irk_reader.h"

static std::string escaped(const std::string &s) {
    std::string r;
    for (char c : s) {
        if (c == '\n')
            r += "\\n";
        else if (c == '\t')
            r += "\\t";
        else if (c == '\\')
            r += "\\\\";
        else
            r += c;
    }
    return r;
}

int main(int argc, char **argv) {
    bool skip = false;
    int tag = -1;
    const char *field = nullptr, *path = nullptr;
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "-s"))
            skip = true;
        else if (!strcmp(argv[i], "-t") && i + 1 < argc)
            tag = atoi(argv[++i]);
        else if (!strcmp(argv[i], "-f") && i + 1 < argc)
            field = argv[++i];
        else
            path = argv[i];
    }
    if (!path) {
        fprintf(stderr, "usage: irkdump [-s] [-t TAG -f FIELD] FILE\n");
        return 2;
    }
    FILE *f = fopen(path, "rb");
    if (!f) {
        perror(path);
        return 2;
    }
    std::string bytes;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    fclose(f);
    if (skip) {
        size_t nl = bytes.find('\n');
        bytes.erase(0, nl == std::string::npos ? bytes.size() : nl + 1);
    }
    std::string err;
    std::vector<irk::record> recs = irk::read_all(bytes, &err);
    for (const irk::record &r : recs) {
        if (field) {
            if (r.tag != tag) continue;
            if (const irk::field *x = r.find(field)) {
                if (x->type == 's' || x->type == 't')
                    fwrite(x->s.data(), 1, x->s.size(), stdout);
                else if (x->type == 'd')
                    printf("%.17g\n", x->d);
                else
                    printf("%lld\n", (long long)x->i);
            }
            continue;
        }
        printf("%d", r.tag);
        for (const irk::field &x : r.fields) {
            if (x.type == 's' || x.type == 't')
                printf("\t%s=%s", x.name.c_str(), escaped(x.s).c_str());
            else if (x.type == 'd')
                printf("\t%s=%.17g", x.name.c_str(), x.d);
            else
                printf("\t%s=%lld", x.name.c_str(), (long long)x.i);
        }
        printf("\n");
    }
    if (!err.empty()) {
        fprintf(stderr, "irkdump: %s\n", err.c_str());
        return 1;
    }
    return 0;
}
