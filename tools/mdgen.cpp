// Build tool: writes the module tables of one module from its declaration
// file.  "mdgen MODULE OUT FILE" reads first the library texts that FILE
// includes, then FILE, in the interpreter's own front end; any diagnostic
// fails the run.  OUT is rewritten only when its contents change.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "exception.h"
#include "mdgen.h"
#include "queue.h"
#include "vez_ir.h"

// the generator runs no model
md *p_main_module = nullptr;
int f_main(int, char **) { return 0; }

namespace {

// Reads a command file to its end as the shell reads one.
bool read_file(const std::string &path) {
    FILE *in = fopen(path.c_str(), "r");
    if (!in) {
        perror(path.c_str());
        return false;
    }
    fl *f = (fl *)calloc(1, sizeof(fl) + path.size());
    f->stream = in;
    f->wait_time = -1.0;
    f->n_unput = -1;
    f->prompt = "Command";
    memcpy(f->name, path.c_str(), path.size() + 1);
    fl *saved = g_p_fl;
    g_p_fl = f;
    g_mg.where = path;
    ir_parse();
    g_mg.where.clear();
    g_p_fl = saved;
    fl_close(f, nullptr);
    return true;
}

bool write_if_changed(const char *out, const std::string &text) {
    std::ifstream old(out);
    std::stringstream s;
    s << old.rdbuf();
    if (old && s.str() == text) return true;
    FILE *f = fopen(out, "w");
    if (!f || fwrite(text.data(), 1, text.size(), f) != text.size() || fclose(f) != 0) {
        perror(out);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: mdgen MODULE OUT FILE\n");
        return 2;
    }
    cx *module = mg_begin(argv[1]);
    bool ok = true;
    for (const std::string &lib : mg_includes(argv[3])) {
        g_mg.library = true;
        ok = read_file(lib) && ok;
        g_mg.library = g_mg.own = false;
    }
    ok = read_file(argv[3]) && ok;
    mg_finish();
    std::string text = mg_emit(module);
    int said = an_cf_errors[1] + an_cf_errors[2] + an_cf_errors[3];
    if (!ok || said || g_mg.errors) {
        fprintf(stderr, "mdgen: no tables written for %s\n", argv[1]);
        return 1;
    }
    return write_if_changed(argv[2], text) ? 0 : 1;
}
