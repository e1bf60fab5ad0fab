// A record stream on a temporary file for one test, read back with the
// tests' own reader.  While it is open it is also the -irkout stream.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "diz.h"
#include "irk_reader.h"
#include "main.h"

struct tt_record_stream {
    FILE *f = nullptr;
    FILE *saved_irkout = nullptr;
    size_t taken = 0;

    void open(const char *word = "test.irk") {
        f = tmpfile();
        ASSERT_NE(f, nullptr);
        saved_irkout = g_f_irkout;
        g_f_irkout = f;
        ASSERT_EQ(xdr_vez_stream_open(f, word), 1);
        taken = 0;
    }
    // back to text mode
    void close() {
        if (!f) return;
        g_p_xdr_stream = nullptr;
        g_xdr_open = 0;
        g_xdr_stream = tb_stream{};
        g_f_irkout = saved_irkout;
        fclose(f);
        f = nullptr;
    }
    // everything written so far
    std::string bytes() {
        fflush(f);
        std::string s;
        char b[4096];
        off_t at = 0;
        for (ssize_t n; (n = pread(fileno(f), b, sizeof b, at)) > 0; at += n) s.append(b, (size_t)n);
        return s;
    }
    // what was written since the last take
    std::string take() {
        std::string s = bytes();
        std::string r = s.substr(taken);
        taken = s.size();
        return r;
    }
    // the records written since the last take; they must be well formed
    std::vector<irk::record> records() {
        std::string err;
        std::vector<irk::record> r = irk::read_all(take(), &err);
        EXPECT_EQ(err, "");
        return r;
    }
};

// the tags of a list of records
inline std::vector<int> tt_tags(const std::vector<irk::record> &r) {
    std::vector<int> t;
    for (auto &x : r) t.push_back(x.tag);
    return t;
}
