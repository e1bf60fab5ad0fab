// A command file for tests: a real command-file record on a text in memory,
// made the file being read (and the interactive input when asked), removed
// again at the end of the scope.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vez_ir.h"

struct tt_cmd_file {
    fl *f = nullptr;
    fl *saved = nullptr, *saved_irkin = nullptr;
    std::string text;

    // name: as the record shows it; line: its line number so far
    explicit tt_cmd_file(const char *name, const std::string &t = "", int line = 0,
                         bool interactive = false)
        : text(t) {
        size_t n = strlen(name);
        f = (fl *)calloc(1, sizeof(fl) + n);
        // an empty text reads one NUL, which the input drops
        f->stream = fmemopen((void *)text.data(), text.size() ? text.size() : 1, "r");
        f->wait_time = -1.0;
        f->n_unput = -1;
        f->prompt = "Command";
        f->lineno = line;
        memcpy(f->name, name, n + 1);
        saved = g_p_fl;
        saved_irkin = g_p_fl_irkin;
        g_p_fl = f;
        if (interactive) g_p_fl_irkin = f;
    }
    ~tt_cmd_file() {
        if (g_p_fl_irkin == f) g_p_fl_irkin = nullptr;
        fl_close(f, &g_qh_source);
        g_p_fl = saved;
        if (saved_irkin) g_p_fl_irkin = saved_irkin;
    }
    tt_cmd_file(const tt_cmd_file &) = delete;
    tt_cmd_file &operator=(const tt_cmd_file &) = delete;

    // everything fl_input delivers up to the end of the input
    std::string rest() {
        std::string s;
        for (int c; (c = fl_input());) s += (char)c;
        return s;
    }
};
