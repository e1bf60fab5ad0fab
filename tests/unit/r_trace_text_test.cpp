// The trace lines of resource events as the resource operations raise them,
// with tracing on and a global specification of the resource category: each
// event kind of the addressed and of the data resources with its verb,
// quantity or datum, address, location, resource state and, for
// migrations, the resource on the other side; the migrations of token
// resources likewise.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "main.h"
#include "r_data_mgmt.h"
#include "trace.h"
#include "tt.h"
#include "tt_rsc.h"
#include "unshared.h"

namespace {

using Lines = std::vector<std::string>;

tt_var g_x;

// Sends the engine's trace output to a temporary file and compares it as text. SetUp swaps
// g_f_trace and switches on a specification for TC_RESOURCE, the tests run operations as
// transaction a or b, and lines() hands back what was written since its last call.
class ResourceLines : public tt_rsc::Fixture {
  protected:
    FILE *capture = nullptr, *saved_trace = nullptr;
    int spec = 0;
    t_trans *a = nullptr, *b = nullptr;
    long copies0 = 0;

    void SetUp() override {
        Fixture::SetUp();
        saved_trace = g_f_trace;
        capture = tmpfile();
        g_f_trace = capture;
        spec = tr_scope(1, nullptr, 0, 1, 1, TC_RESOURCE, nullptr, nullptr, 1);
        a = trans();
        b = trans();
        g_x.init("x");
        g_data_rsc_seqno = 0;
        // Sampled after the setup and compared after the base teardown, so each test must leave
        // g_n_ui_buffers at the value it had here.
        copies0 = g_n_ui_buffers;
    }
    // The specification goes first and g_f_trace is restored before the capture is closed, so the
    // base teardown never writes to a closed stream.
    void TearDown() override {
        tr_untrace(spec, 0);
        g_f_trace = saved_trace;
        fclose(capture);
        Fixture::TearDown();
        EXPECT_EQ(g_n_ui_buffers, copies0);
    }
    // the lines written since the last call, without their sequence numbers
    Lines lines() {
        fflush(capture);
        rewind(capture);
        Lines out;
        char buf[1024];
        // A trace line longer than the buffer would come back as two entries, so expected texts
        // have to stay below 1023 characters.
        while (fgets(buf, sizeof buf, capture)) {
            std::string l = buf;
            if (!l.empty() && l.back() == '\n') l.pop_back();
            size_t at = l.find(" # ");
            if (at != std::string::npos) {
                size_t end = l.find(' ', at + 3);
                // Keeps the # and the space after the number: "@ 0 # 17 allocated" becomes "@ 0 #
                // allocated". That is why A and B end in # and the expected texts begin with a
                // space.
                l.erase(at + 2, end == std::string::npos ? std::string::npos : end - at - 2);
            }
            out.push_back(l);
        }
        // A new file drops the lines already read. g_f_trace must follow it, because the old
        // stream is closed here.
        fclose(capture);
        capture = tmpfile();
        g_f_trace = capture;
        return out;
    }
    // r_finish takes no argument, so the transaction to finish is put into g_p_tr first; it stays
    // there afterwards.
    void commit(t_trans *t) {
        g_p_tr = t;
        r_finish();
    }
    void allocate(t_trans *t, ri *r, intptr_t q, intptr_t at = -1, hd *own = nullptr) {
        EXPECT_EQ(call(t, RSC_ALLOCATE, r, q, at, own), 1);
        commit(t);
    }
};

// These numbers go with the order of the trans() calls in SetUp, where a is made before b.
const char *A = "{200,NULL,0,NULL} @ 0 #";  // the transactions at node n
const char *B = "{201,NULL,0,NULL} @ 0 #";
std::string at_a(const char *text) { return std::string(A) + text; }
std::string at_b(const char *text) { return std::string(B) + text; }

}  // namespace

TEST_F(ResourceLines, EveryEventOfAnAddressedResource) {
    ri *mem = resource(0, "mem", f_firstfit_t_addressed, 20);
    ri *disk = resource(1, "disk", f_firstfit_t_addressed, 0);
    // Discards anything traced while the resources were set up, so that the first comparison
    // starts empty.
    lines();

    allocate(a, mem, 4, 0);
    EXPECT_EQ(call(a, RSC_RELEASE, mem, 4, 0), 1);
    EXPECT_EQ(lines(), (Lines{at_a(" allocated 4 address(es)(@0) at n from mem(free=16, tot=20, large=16)"),
                              at_a(" released 4 address(es)(@0) at n to mem(free=20, tot=20, large=20)")}));

    allocate(a, mem, 4, 0, &consume.h);
    // Consumed addresses leave the total as well: 20 - 4 gives free=16 and tot=16, where the plain
    // allocation above kept tot=20. Addresses 0 to 3 are gone for the rest of the test.
    EXPECT_EQ(lines(), Lines{at_a(" allocated & consumed 4 address(es)(@0) at n from mem(free=16, tot=16, large=16)")});

    // allocated from mem onto disk, then released from disk back into mem
    allocate(a, mem, 2, 4, &disk->h);
    // One call raises two lines, first for the resource that loses the addresses, then for the one
    // that gains them. The total of disk rises to 2, but its free count stays 0 because a holds
    // both addresses.
    EXPECT_EQ(lines(), (Lines{at_a(" allocated & migrated 2 address(es)(@4) at n from mem(free=14, tot=14, large=14) to disk"),
                              at_a(" migrated 2 address(es)(@4) at n to disk(free=0, tot=2, large=0) from mem")}));
    EXPECT_EQ(call(a, RSC_RELEASE, disk, 2, 4, &mem->h), 1);
    // Addresses 4 and 5 join the free run 6 to 19 again, hence large=16.
    EXPECT_EQ(lines(), (Lines{at_a(" migrated 2 address(es)(@4) at n from disk(free=0, tot=0, large=0) to mem"),
                              at_a(" migrated & released 2 address(es)(@4) at n to mem(free=16, tot=16, large=16) from disk")}));

    // handed to b and taken back
    allocate(a, mem, 6, 4);
    lines();
    EXPECT_EQ(call(a, RSC_RELEASE, mem, 2, 4, &b->h), 1);
    // Changing hands leaves the counts alone: of the 20 addresses 4 were consumed and 6 are held,
    // so free=10 and tot=16 in both lines. The giver's line comes first, and "forced" marks the
    // transaction that did not make the call.
    EXPECT_EQ(lines(), (Lines{at_a(" released for reallocation 2 address(es)(@4) at n in mem(free=10, tot=16, large=10)"),
                              at_b(" reallocated (forced) 2 address(es)(@4) at n in mem(free=10, tot=16, large=10)")}));
    // The quantity -1 takes the whole block that b holds at address 4, which the trace reports as
    // 2.
    allocate(a, mem, -1, 4, &b->h);
    EXPECT_EQ(lines(), (Lines{at_b(" released (forced) for reallocation 2 address(es)(@4) at n in mem(free=10, tot=16, large=10)"),
                              at_a(" reallocated 2 address(es)(@4) at n in mem(free=10, tot=16, large=10)")}));

    // created into the pool and into b, destroyed from the pool and from b
    EXPECT_EQ(call(a, RSC_CREATE, mem, 5, 30), 1);
    EXPECT_EQ(call(a, RSC_CREATE, mem, 3, 40, &b->h), 1);
    // The block at 30 raises free to 15 but does not touch 10 to 19, so large stays 10. The 3
    // addresses created into b raise only the total, 21 to 24.
    EXPECT_EQ(lines(), (Lines{at_a(" created 5 address(es)(@30) at n in mem(free=15, tot=21, large=10)"),
                              at_a(" created 3 address(es)(@40) at n in mem(free=15, tot=24, large=10)"),
                              at_b(" allocated 3 address(es)(@40) at n from mem(free=15, tot=24, large=10)")}));
    EXPECT_EQ(call(a, RSC_DESTROY, mem, 5, 30), 1);
    EXPECT_EQ(call(a, RSC_DESTROY, mem, 3, 40, &b->h), 1);
    // Destroying what b holds first releases it from b, with the total still 19, and only then
    // lowers the total to 16. The free count stays 10 throughout.
    EXPECT_EQ(lines(), (Lines{at_a(" destroyed 5 address(es)(@30) at n in mem(free=10, tot=19, large=10)"),
                              at_b(" released 3 address(es)(@40) at n to mem(free=10, tot=19, large=10)"),
                              at_a(" destroyed 3 address(es)(@40) at n in mem(free=10, tot=16, large=10)")}));
    // With -1 for both quantity and address the whole free pool goes, here 10; the 6 addresses a
    // still holds remain as tot=6.
    EXPECT_EQ(call(a, RSC_DESTROY, mem, -1, -1), 1);
    EXPECT_EQ(lines(), Lines{at_a(" destroyed all(10) address(es) at n in mem(free=0, tot=6, large=0)")});

    EXPECT_EQ(call(a, RSC_RELEASE, mem, 2, 4, &consume.h), 1);
    EXPECT_EQ(lines(), Lines{at_a(" released & consumed 2 address(es)(@4) at n to mem(free=0, tot=4, large=0)")});
}

TEST_F(ResourceLines, EveryEventOfADataResource) {
    ri *orders = resource(0, "orders", f_data_t_data, 0);
    ri *archive = resource(1, "archive", f_data_t_data, 0);
    lines();

    EXPECT_EQ(call(a, RSC_CREATE, orders, g_x.root(), 8), 1);
    allocate(a, orders, 0);
    // A datum counts as one unit, so allocating it moves free from 1 to 0 and leaves tot at 1.
    EXPECT_EQ(lines(), (Lines{at_a(" created datum(x @8) at n in orders(free=1, tot=1)"),
                              at_a(" allocated datum(x @8) at n from orders(free=0, tot=1)")}));

    EXPECT_EQ(call(a, RSC_RELEASE, orders, 0, -1, &b->h), 1);
    // In the reallocation lines of data no "in" stands before the resource name, unlike those of
    // addressed resources.
    EXPECT_EQ(lines(), (Lines{at_a(" released for reallocation datum(x @8) at n orders(free=0, tot=1)"),
                              at_b(" reallocated (forced) datum(x @8) at n orders(free=0, tot=1)")}));
    allocate(a, orders, 0, -1, &b->h);
    EXPECT_EQ(lines(), (Lines{at_b(" released (forced) for reallocation datum(x @8) at n orders(free=0, tot=1)"),
                              at_a(" reallocated datum(x @8) at n orders(free=0, tot=1)")}));
    EXPECT_EQ(call(a, RSC_RELEASE, orders, 0), 1);
    EXPECT_EQ(lines(), Lines{at_a(" released datum(x @8) at n to orders(free=1, tot=1)")});

    allocate(a, orders, 0, -1, &consume.h);
    EXPECT_EQ(lines(), Lines{at_a(" allocated & consumed datum(x @8) at n from orders(free=0, tot=0)")});

    // a unit without data, created into a and consumed by its release
    EXPECT_EQ(call(a, RSC_CREATE, orders, 0, 5, &a->h), 1);
    EXPECT_EQ(call(a, RSC_RELEASE, orders, 0, 5, &consume.h), 1);
    // Without data the unit is printed as 1. Being created straight into a, it never counts as
    // free, and its consuming release brings the total back to 0.
    EXPECT_EQ(lines(), (Lines{at_a(" created datum(1 @5) at n in orders(free=0, tot=1)"),
                              at_a(" allocated datum(1 @5) at n from orders(free=0, tot=1)"),
                              at_a(" released & consumed datum(1 @5) at n to orders(free=0, tot=0)")}));

    // allocated from orders onto archive, then released back into orders
    EXPECT_EQ(call(a, RSC_CREATE, orders, g_x.root(), 3), 1);
    lines();
    allocate(a, orders, 0, -1, &archive->h);
    EXPECT_EQ(lines(), (Lines{at_a(" allocated & migrated datum(x @3) at n from orders(free=0, tot=0) to archive"),
                              at_a(" migrated datum(x @3) at n to archive(free=0, tot=1) from orders")}));
    EXPECT_EQ(call(a, RSC_RELEASE, archive, 0, -1, &orders->h), 1);
    // The datum ends up free in orders because it was released there, not handed to a transaction.
    EXPECT_EQ(lines(), (Lines{at_a(" migrated datum(x @3) at n from archive(free=0, tot=0) to orders"),
                              at_a(" migrated & released datum(x @3) at n to orders(free=1, tot=1) from archive")}));

    // destroyed free, and destroyed while b holds it
    EXPECT_EQ(call(a, RSC_DESTROY, orders, 0, 3), 1);
    EXPECT_EQ(call(a, RSC_CREATE, orders, g_x.root(), 9, &b->h), 1);
    // Drops the lines of the two calls above, so that only the destruction of the datum held by b
    // is compared.
    lines();
    EXPECT_EQ(call(a, RSC_DESTROY, orders, 0, 9, &b->h), 1);
    // The release is traced under b while the datum still counts in the total; the destruction
    // follows under a, which made the call.
    EXPECT_EQ(lines(), (Lines{at_b(" released datum(x @9) at n to orders(free=0, tot=1)"),
                              at_a(" destroyed datum(x @9) at n in orders(free=0, tot=0)")}));
}

TEST_F(ResourceLines, TheMigrationsOfATokenResource) {
    ri *tok = resource(0, "tok", f_token_t_token, 6);
    ri *tok2 = resource(1, "tok2", f_token_t_token, 1);
    lines();
    allocate(a, tok, 2, -1, &tok2->h);
    // Token lines carry no address. The total of tok2 grows from 1 to 3 while its free count stays
    // 1, since a holds the two that arrived.
    EXPECT_EQ(lines(), (Lines{at_a(" allocated & migrated 2 token(s) at n from tok(free=4, tot=4) to tok2"),
                              at_a(" migrated 2 token(s) at n to tok2(free=1, tot=3) from tok")}));
    EXPECT_EQ(call(a, RSC_RELEASE, tok2, 2, -1, &tok->h), 1);
    // The tokens leave the total of tok2, 3 to 1, and return to tok as free ones, 4 to 6.
    EXPECT_EQ(lines(), (Lines{at_a(" migrated 2 token(s) at n from tok2(free=1, tot=1) to tok"),
                              at_a(" migrated & released 2 token(s) at n to tok(free=6, tot=6) from tok2")}));
}
