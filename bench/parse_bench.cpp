// Parsing speed and memory of the command-language front end, used alone
// (no model, no kernel main): a generated command file of declaration and
// expression statements parsed and built with the echo off, beside
// gcc -fsyntax-only on the same statements written as one C function.
// Each parse runs in a child process, so that its peak memory is its own;
// the memory must not grow with the number of expression statements.  The
// statements name 100 variables, and then 1000 (names are looked up along
// their scope's list, so many names in one scope cost more).
//   parse_bench [statements]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "exception.h"
#include "vez_ir.h"

namespace {

int k_declarations = 100;

std::string expression(int i) {
    int a = i % k_declarations, b = (i * 7 + 3) % k_declarations, c = (i * 13 + 5) % k_declarations;
    return "v" + std::to_string(a) + " = v" + std::to_string(b) + " + " + std::to_string(i % 97) + " * (v" +
           std::to_string(c) + " - " + std::to_string(i % 13) + ");\n";
}

// the statements: declarations first, then expressions, as the command file
// and as the body of one C function
void write_files(const char *kel, const char *c, int statements) {
    FILE *k = fopen(kel, "w"), *f = fopen(c, "w");
    if (!k || !f) {
        perror("parse_bench");
        exit(2);
    }
    fputs("void f(void) {\n", f);
    for (int i = 0; i < k_declarations; ++i) {
        fprintf(k, "int v%d;\n", i);
        fprintf(f, "int v%d;\n", i);
    }
    for (int i = k_declarations; i < statements; ++i) {
        std::string e = expression(i);
        fputs(e.c_str(), k);
        fputs(e.c_str(), f);
    }
    fputs("}\n", f);
    fclose(k);
    fclose(f);
}

struct result {
    double seconds;
    long peak_kb;
    int errors;
};

// the file parsed by the front end in a child process
result parse_in_child(const char *kel) {
    int pipefd[2];
    if (pipe(pipefd)) exit(2);
    pid_t pid = fork();
    if (pid == 0) {
        close(pipefd[0]);
        ir_init_units();
        g_p_fl = fl_open("r", kel, nullptr);
        if (!g_p_fl) _exit(2);
        auto t0 = std::chrono::steady_clock::now();
        ir_parse();
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        result r = {s, 0, an_cf_errors[CF_ERROR]};
        if (write(pipefd[1], &r, sizeof r) != (ssize_t)sizeof r) _exit(2);
        _exit(0);
    }
    close(pipefd[1]);
    result r = {};
    if (read(pipefd[0], &r, sizeof r) != (ssize_t)sizeof r) r.seconds = -1;
    close(pipefd[0]);
    int status;
    struct rusage ru;
    wait4(pid, &status, 0, &ru);
    r.peak_kb = ru.ru_maxrss;
    return r;
}

double gcc_seconds(const char *c) {
    std::string cmd = std::string("gcc -fsyntax-only -w ") + c;
    auto t0 = std::chrono::steady_clock::now();
    int rc = system(cmd.c_str());
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return rc == 0 ? s : -1.0;
}


// the best of three runs
template <class F>
double best(F f) {
    double b = -1;
    for (int i = 0; i < 3; ++i) {
        double s = f();
        if (s >= 0 && (b < 0 || s < b)) b = s;
    }
    return b;
}

}  // namespace

int main(int argc, char **argv) {
    int n = argc > 1 ? atoi(argv[1]) : 100000;
    char dir[] = "/tmp/parse_bench_XXXXXX";
    if (!mkdtemp(dir)) return 2;
    std::string kel = std::string(dir) + "/statements.kel", c = std::string(dir) + "/statements.c";
    int errors = 0;
    for (int names : {100, 1000}) {
        k_declarations = names;
        int total = n > 2 * names ? n : 2 * names + 1;
        write_files(kel.c_str(), c.c_str(), total);
        long peak = 0;
        double fe = best([&] {
            result r = parse_in_child(kel.c_str());
            errors += r.errors;
            peak = r.peak_kb;
            return r.seconds;
        });
        double gcc = best([&] { return gcc_seconds(c.c_str()); });
        printf("%d statements naming %d variables: front end %.3f s (%.0f statements/s, peak %ld KiB)", total,
               names, fe, total / fe, peak);
        if (gcc > 0)
            printf(", gcc -fsyntax-only %.3f s (%.0f statements/s), rate %.2f of gcc's\n", gcc, total / gcc,
                   gcc / fe);
        else
            printf(", gcc -fsyntax-only not available\n");
        if (names == 100)
            // a quarter and half of the expression statements: the same peak memory
            for (int part : {4, 2}) {
                write_files(kel.c_str(), c.c_str(), names + (total - names) / part);
                printf("  1/%d of the expression statements: peak %ld KiB\n", part,
                       parse_in_child(kel.c_str()).peak_kb);
            }
    }
    std::string rm = std::string("rm -rf ") + dir;
    if (system(rm.c_str())) {}
    if (errors) printf("the statements drew %d errors\n", errors);
    return errors ? 1 : 0;
}
