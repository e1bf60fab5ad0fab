// A test-only model program: Tarnwick's network, with trace specifications
// made by the words of its command line through the run-time's own
// functions, before the model's main function runs:
//   global:CATS            trace_scope on the global chain
//   scope:PATH:CATS        trace_scope on the object at the path
//   suppress:PATH:CATS     the same, suppressing
//   trans:N:CATS           trace_trans_id of transaction number N
//   switch:ON              trace_switch
// Every other word goes to the model.  An unknown path ends the program
// with status 2.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "main.h"
#include "records.h"
#include "trace.h"

int tarnwick_main(int argc, char **argv);
hd *tarnwick_object(const char *path);

static hd *object(const char *path) {
    hd *h = tarnwick_object(path);
    if (!h) {
        fprintf(stderr, "tracemodel: no object %s\n", path);
        exit(2);
    }
    return h;
}

// splits "a:b:c" into at most n parts in place
static int parts(char *w, char **p, int n) {
    int k = 0;
    for (char *s = w; k < n; k++) {
        p[k] = s;
        char *c = strchr(s, ':');
        if (!c) return k + 1;
        *c = 0;
        s = c + 1;
    }
    return k;
}

static int cats(const char *s) { return (int)strtoul(s, nullptr, 0); }

int f_main(int argc, char **argv) {
    int kept = 1;
    for (int i = 1; i < argc; i++) {
        char word[256];
        snprintf(word, sizeof word, "%s", argv[i]);
        char *p[5];
        int n = parts(word, p, 5);
        if (n == 2 && !strcmp(p[0], "global"))
            trace_scope(1, nullptr, cats(p[1]), nullptr);
        else if (n == 3 && !strcmp(p[0], "scope"))
            trace_scope(1, object(p[1]), cats(p[2]), nullptr);
        else if (n == 3 && !strcmp(p[0], "suppress"))
            trace_scope(-1, object(p[1]), cats(p[2]), nullptr);
        else if (n == 3 && !strcmp(p[0], "trans"))
            trace_trans_id(1, atol(p[1]), cats(p[2]));
        else if (n == 2 && !strcmp(p[0], "switch"))
            trace_switch(atoi(p[1]));
        else
            argv[kept++] = argv[i];
    }
    argv[kept] = nullptr;
    return tarnwick_main(kept, argv);
}
