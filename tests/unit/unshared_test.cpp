// Memory blocks shared by creator and creature and released with their frame;
// unshared variables private to each transaction across switches, creations
// and buffer growth; request buffers seen first; purging; lookups by address.
#include <gtest/gtest.h>

#include <cstring>

#include "ev_hash.h"
#include "init.h"
#include "microtask.h"
#include "queue.h"
#include "tt.h"
#include "unshared.h"

namespace {

// Spawned bodies run as transactions and leave what they saw in file-scope structs, which the test
// reads from the root after running the calendar. A body that must be interleaved with others
// posts itself d ahead and switches away between two references. Prototypes are rebuilt before a
// test and transactions cleared after it, because both are global state. Several bodies gather
// their checks in an ok flag with &=, so one failure keeps it at 0, and their tests preset it to
// -1 to expose a body that did not finish. The last groups work on the root directly or with
// hand-made descriptors.
void yield_for(double d) {
    tr_post(g_p_tr, d);
    tr_switch(0);
}

// a prototype followed by the root's value
template <size_t N>
struct Var {
    uv p;
    char value[N];
    void init(const char *name, uint16_t flags = 0) {
        // Clearing the whole object also zeroes the root's value and the owner pointer, so an
        // instance starts from zeros unless the test fills the value after init.
        memset(this, 0, sizeof *this);
        p.h.kind = K_UV;
        p.h.flags = flags;
        p.h.name = name;
        p.n = 1;
        p.ihdr.proto = &p;
        // The size counts the header as well. With a 16-byte ui an 8-byte value gives 24 here,
        // while create_body finds 32 in the instance made from it, the next multiple of 16.
        p.ihdr.size = int32_t(sizeof(ui) + N);
    }
    long &root_long() { return *reinterpret_cast<long *>(value); }
};
// The root's value must lie directly behind the header, as an instance's value does. With a gap,
// ui_value and the calls that are given g_x.value would work on different bytes.
static_assert(offsetof(Var<8>, value) == offsetof(uv, ihdr) + sizeof(ui));

Var<8> g_x, g_y2, g_nx;
Var<24> g_y;
Var<40> g_z;
// Their test gives all six the same name, so they are told apart by address. One instance takes 16
// + 512 = 528 bytes, the six together 3168.
Var<512> g_big[6];

// The answer depends on which transaction is running, so a body asks again after a switch instead
// of relying on an earlier pointer.
long *ref_long(Var<8> &v) { return static_cast<long *>(uv_ref(g_p_tr, &v.p)); }

// like tt_spawn, but the creature starts with a copy of the creator's
// unshared instances
t_trans *spawn_copying(void (*fn)(void *), void *arg) {
    // The final 1 requests the copy. Plain tt_spawn calls leave it out, and fresh_child shows that
    // such a creature starts from the root's value.
    return tt_spawn(fn, arg, CR_POPULATE, 0, 1);
}

class Unshared : public ::testing::Test {
  protected:
    void SetUp() override {
        g_x.init("x");
        // No body writes 7 and cleared memory is 0, so reading 7 proves that an instance was
        // filled from the root's value.
        g_x.root_long() = 7;
        g_y2.init("y2");
        g_y.init("y");
        g_z.init("z");
        g_nx.init("nx", HD_NO_IMPLICIT);
    }
    // Transactions can still be waiting at this point: holder_body sleeps for 10 while its test
    // stops the run at 1.
    void TearDown() override { tt_clear_all(); }
};

// ---- unshared variables ---------------------------------------------------------

struct Seen {
    long first, later;
    long *addr;
};
Seen g_seen[2];

void private_body(void *arg) {
    Seen *s = static_cast<Seen *>(arg);
    long mine = s == &g_seen[0] ? 100 : 200;
    // The half-unit offset interleaves the two bodies: one refers to x at 0 and the other at 0.5,
    // after 100 has been written. Reading 7 there shows that the write stayed private.
    if (s == &g_seen[1]) yield_for(0.5);
    long *p = ref_long(g_x);
    s->first = *p;
    s->addr = p;
    *p = mine;
    for (int i = 0; i < 3; i++) yield_for(1.0);
    // Refers to x again after three switches, during which the other transaction wrote its own
    // value.
    s->later = *ref_long(g_x);
}

TEST_F(Unshared, EachTransactionHasItsOwnCopyStartingFromTheRootsValue) {
    // Taken before anything is spawned, so that the later comparison covers whatever the run might
    // have added to the root's area.
    char *root_top = g_p_tr_root->ui_top;
    tt_spawn(private_body, &g_seen[0]);
    tt_spawn(private_body, &g_seen[1]);
    tt_run_calendar();
    EXPECT_EQ(g_seen[0].first, 7);
    EXPECT_EQ(g_seen[1].first, 7);
    EXPECT_EQ(g_seen[0].later, 100);
    EXPECT_EQ(g_seen[1].later, 200);
    EXPECT_NE(g_seen[0].addr, g_seen[1].addr);
    // the root reads the prototype's value and never gets an instance
    EXPECT_EQ(uv_ref(g_p_tr_root, &g_x.p), g_x.value);
    EXPECT_EQ(g_x.root_long(), 7);
    EXPECT_EQ(g_p_tr_root->ui_top, root_top);
    // The root is refused even by an explicit create, which for another transaction would make the
    // instance.
    EXPECT_EQ(ui_create(g_p_tr_root, g_x.value, 0, 1), nullptr);
}

struct Family {
    long child_copy, child_fresh, parent_after;
};
Family g_fam;

void copying_child(void *) {
    long *p = ref_long(g_x);
    // Reads the 5 inherited from the parent, then overwrites it with 6. The parent's final 5 shows
    // that the copy does not lead back.
    g_fam.child_copy = *p;
    *p = 6;
}
void fresh_child(void *) { g_fam.child_fresh = *ref_long(g_x); }
void parent_body(void *) {
    *ref_long(g_x) = 5;
    spawn_copying(copying_child, nullptr);
    tt_spawn(fresh_child, nullptr);
    // Gives both children time to run, so the parent's last read comes after the copying child's
    // write.
    yield_for(1.0);
    g_fam.parent_after = *ref_long(g_x);
}

TEST_F(Unshared, CreationCopiesInstancesOnlyWhenAsked) {
    g_fam = {-1, -1, -1};
    tt_spawn(parent_body, nullptr);
    tt_run_calendar();
    EXPECT_EQ(g_fam.child_copy, 5);
    EXPECT_EQ(g_fam.child_fresh, 7);
    EXPECT_EQ(g_fam.parent_after, 5);
}

struct Purge {
    int ok;
    long dropped;
};
Purge g_purge;

// The instances lie in order of first reference: x takes 32 bytes, y 48 and z 64. Purging y must
// therefore move z down by 48 without touching x, which is why the middle one is purged first.
void purge_body(void *) {
    t_trans *me = g_p_tr;
    *ref_long(g_x) = 11;
    char *y = static_cast<char *>(uv_ref(me, &g_y.p));
    memset(y, 'y', 24);
    char *z = static_cast<char *>(uv_ref(me, &g_z.p));
    memset(z, 'z', 40);
    // The top with all three instances present, 144 bytes above the base; dropping y should leave
    // 96.
    char *top = me->ui_top;
    yield_for(1.0);

    int ok = f_purge_unshared_t_trans(me, g_y.value) == 1;
    g_purge.dropped = top - me->ui_top;
    ok &= *ref_long(g_x) == 11;
    char *z2 = static_cast<char *>(f_has_unshared_t_trans(me, g_z.value));
    ok &= z2 != nullptr && z2[0] == 'z' && z2[39] == 'z';
    // The lookup just done leaves the cache on the header of the instance it found, here z at its
    // new place.
    ok &= me->p_ui_cache == z2 - sizeof(ui);
    ok &= f_has_unshared_t_trans(me, g_y.value) == nullptr;
    ok &= f_purge_unshared_t_trans(me, g_y.value) == 0;
    // made again from the root's value
    char *y2 = static_cast<char *>(uv_ref(me, &g_y.p));
    // A zero here means a fresh instance: the purged one was filled with 'y', while the root's
    // value of y was cleared by init.
    ok &= y2 != nullptr && y2[0] == 0;
    // purging the last instance leaves the cache on the first
    ok &= f_purge_unshared_t_trans(me, g_y.value) == 1;
    ok &= me->p_ui_cache == me->stk_base;
    // Without a variable the purge takes every instance; it returns 1 when something was removed
    // and 0 when the area was already empty.
    ok &= f_purge_unshared_t_trans(me, nullptr) == 1;
    ok &= me->ui_top == me->stk_base && me->p_ui_cache == nullptr;
    ok &= f_purge_unshared_t_trans(me, nullptr) == 0;
    g_purge.ok = ok;
}

TEST_F(Unshared, PurgingTheMiddleInstanceKeepsTheOthers) {
    g_purge = {-1, 0};
    tt_spawn(purge_body, nullptr);
    tt_run_calendar();
    EXPECT_EQ(g_purge.ok, 1);
    EXPECT_EQ(g_purge.dropped, 48);  // header and 24 bytes, rounded to 16
}

struct Growth {
    int ok;
    long buffer;
};
Growth g_growth;

void growth_body(void *) {
    t_trans *me = g_p_tr;
    // Volatile forces a real read from the stack after the switches, so the check covers stack
    // contents as well as the instances while the buffer is replaced.
    volatile long local = 1234;
    for (int i = 0; i < 6; i++) {
        char *v = static_cast<char *>(uv_ref(me, &g_big[i].p));
        // A different letter per variable reveals instances that were mixed up or overlapped; the
        // first and last bytes are compared later.
        memset(v, 'a' + i, 512);
        yield_for(1.0);
    }
    int ok = local == 1234;
    for (int i = 0; i < 6; i++) {
        char *v = static_cast<char *>(uv_ref(me, &g_big[i].p));
        ok &= v[0] == 'a' + i && v[511] == 'a' + i;
    }
    g_growth.ok = ok;
    g_growth.buffer = me->stk_end - me->stk_base;
}

TEST_F(Unshared, TheAreaGrowsIntoALargerBufferKeepingEveryValue) {
    for (auto &v : g_big) v.init("big");
    g_growth = {-1, 0};
    tt_spawn(growth_body, nullptr);
    tt_run_calendar();
    EXPECT_EQ(g_growth.ok, 1);
    EXPECT_GT(g_growth.buffer, 6 * 528);
}

void no_implicit_body(void *) { uv_ref(g_p_tr, &g_nx.p); }

TEST_F(Unshared, MissingInstanceOfANoImplicitVariableIsAnError) {
    // A fatal error ends the process, so the statement runs in a child. The exit(0) is reached
    // when no error occurs and then fails the expected code 1.
    EXPECT_EXIT(
        {
            tt_spawn(no_implicit_body, nullptr);
            tt_run_calendar();
            exit(0);
        },
        testing::ExitedWithCode(1), "unshared instance nx does not exist");
    md m = {};
    m.h.kind = K_MD;
    m.h.flags = HD_INSTANCE_WORDING;
    // The wording of the message follows a flag of the variable's owner. The pointer to this local
    // md is wiped by the next SetUp.
    g_nx.p.h.owner = &m.h;
    EXPECT_EXIT(
        {
            tt_spawn(no_implicit_body, nullptr);
            tt_run_calendar();
            exit(0);
        },
        testing::ExitedWithCode(1), "instance of nx does not exist");
}

struct Created {
    int ok;
};
Created g_created;

void create_body(void *) {
    t_trans *me = g_p_tr;
    // With the third argument 1 the call counts as implicit and yields nullptr for a variable
    // marked HD_NO_IMPLICIT; with 0 the next call makes the instance.
    int ok = ui_create(me, g_nx.value, 1, 1) == nullptr;
    ui *u = ui_create(me, g_nx.value, 0, 1);
    ok &= u != nullptr && u->proto == &g_nx.p && u->size == 32;
    ok &= ui_create(me, g_nx.value, 0, 1) == u;  // found, not made again
    // Once the instance exists, a reference to the same variable succeeds, although it would be
    // fatal without one.
    ok &= uv_ref(me, &g_nx.p) == ui_value(u);
    ok &= ui_ref(ui_value(u)) == u && uv_uv(ui_value(u)) == &g_nx.p;
    g_created.ok = ok;
}

TEST_F(Unshared, CreateMakesAnInstanceUnlessImplicitCreationIsRefused) {
    g_created = {-1};
    tt_spawn(create_body, nullptr);
    tt_run_calendar();
    EXPECT_EQ(g_created.ok, 1);
    EXPECT_EQ(uv_uv(nullptr), nullptr);
    EXPECT_EQ(uv_tt(g_x.value), nullptr);
}

// ---- request buffers ------------------------------------------------------------

struct DataUnit {
    ri data_rsc, token_rsc;
    rq unit;
    alignas(16) unsigned char copy[32];  // header and value of x
    int ok;
};
DataUnit g_du;

void data_unit_body(void *) {
    t_trans *me = g_p_tr;
    // The own instance has to exist before the buffer is linked in, so that both are candidates
    // and 5 can be told from 99.
    long *own = ref_long(g_x);
    *own = 5;
    // The queue calls take the offset of the link inside the element. Held and pending lists share
    // this link, so the request must leave one list before it enters the other.
    const size_t L = offsetof(rq, l_holder);
    rq *r = &g_du.unit;
    ui *buf = reinterpret_cast<ui *>(g_du.copy);
    long *in_buf = static_cast<long *>(ui_value(buf));

    // a held unit of a data resource is seen first
    r->p_ri = &g_du.data_rsc;
    qd_intail(L, &me->held_rq, r);
    // Setting the cache to ui_null makes the next reference search the requests again; a stale
    // entry would hide the change just made to them.
    me->p_rq_ui_cache = &ui_null;
    int ok = ref_long(g_x) == in_buf && *in_buf == 99;
    ok &= me->p_rq_ui_cache == buf;
    ui *u = nullptr;
    rq *at = nullptr;
    // The walk starts with both pointers null. A non-null request says that the instance came from
    // a buffer, and nullptr that it is the transaction's own.
    ok &= ui_next(me, &u, &at) == 1 && u == buf && at == r;
    ok &= ui_next(me, &u, &at) == 1 && ui_value(u) == own && at == nullptr;
    ok &= ui_next(me, &u, &at) == 0;

    // pending: only a grant of this statement counts for a reference
    qd_remove(L, &me->held_rq, r);
    qd_intail(L, &me->pending_rq, r);
    r->state = resource_state_wanted;
    me->p_rq_ui_cache = &ui_null;
    // While the request is merely wanted, a reference passes over its buffer, yet the plain lookup
    // on the next line still finds it there.
    ok &= ref_long(g_x) == own;
    ok &= f_has_unshared_t_trans(me, g_x.value) == in_buf;
    r->state = resource_state_granted;
    me->p_rq_ui_cache = &ui_null;
    ok &= ref_long(g_x) == in_buf;

    // a buffer of another resource kind is no data: the cache is dropped
    r->p_ri = &g_du.token_rsc;
    me->p_rq_ui_cache = &ui_null;
    ok &= ref_long(g_x) == own && me->p_rq_ui_cache == nullptr;
    qd_remove(L, &me->pending_rq, r);
    g_du.ok = ok;
}

TEST_F(Unshared, AHeldDataUnitsInstanceComesBeforeTheOwnOne) {
    memset(&g_du, 0, sizeof g_du);
    g_du.data_rsc.h.kind = K_RI;
    // This field separates the two resources: token_rsc keeps the 0 left by memset, and its buffer
    // is not taken as data.
    g_du.data_rsc.method_kind = 2;
    g_du.token_rsc.h.kind = K_RI;
    ui *buf = reinterpret_cast<ui *>(g_du.copy);
    buf->proto = &g_x.p;
    buf->size = 32;
    *static_cast<long *>(ui_value(buf)) = 99;
    g_du.unit.data = buf;
    g_du.unit.state = resource_state_held;
    g_du.ok = -1;
    tt_spawn(data_unit_body, nullptr);
    tt_run_calendar();
    EXPECT_EQ(g_du.ok, 1);
}

// ---- lookups by address ------------------------------------------------------------

long *g_found_value;
void holder_body(void *) {
    g_found_value = ref_long(g_x);
    *ref_long(g_y2) = 3;
    yield_for(10.0);
}

TEST_F(Unshared, AnAddressInsideAnInstanceFindsItAndItsTransaction) {
    t_trans *t = tt_spawn(holder_body, nullptr);
    tt_run_until(1.0);
    t_trans *place = nullptr;
    // An address 3 bytes into the value must be enough, and a null transaction widens the search
    // to find the holder, which is returned in place.
    ui *u = ui_find(nullptr, reinterpret_cast<char *>(g_found_value) + 3, &place);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->proto, &g_x.p);
    EXPECT_EQ(place, t);
    long other = 0;
    EXPECT_EQ(ui_find(nullptr, &other, &place), nullptr);
    EXPECT_EQ(ui_find(t, reinterpret_cast<char *>(t->stk_base) + 2, &place), nullptr);  // a header
    EXPECT_EQ(f_reference_unshared_t_trans(t, g_x.value), g_found_value);
    EXPECT_EQ(f_reference_unshared_t_trans(nullptr, g_x.value), nullptr);
}

long g_param_storage[2];

TEST_F(Unshared, ParameterIsFoundByAnyAddressInsideItsStorage) {
    pa table[2] = {};
    table[0].h.kind = K_PA;
    table[0].value = g_param_storage;
    table[0].size = sizeof g_param_storage;
    md m = {};
    m.h.kind = K_MD;
    m.a_pa = table;
    m.n_pa = 1;
    qd_head saved = g_md_qh;
    // A list of one module replaces the real one for this test. The checks do not return early, so
    // the saved head is restored at the end.
    g_md_qh = qd_head{&m, &m};
    EXPECT_EQ(pa_find(&g_param_storage[1]), &table[0]);
    // One element past the storage is outside: 16 bytes from the start are covered, and offset 16
    // is not.
    EXPECT_EQ(pa_find(&g_param_storage[2]), nullptr);
    long on_stack = 0;
    EXPECT_EQ(pa_find(&on_stack), nullptr);
    g_md_qh = saved;
}

// ---- memory blocks ---------------------------------------------------------------

ma_block *block_of(void *data) {
    // ma_new hands out the address of the data, so the block's own fields are reached by stepping
    // back over what precedes it.
    return reinterpret_cast<ma_block *>(static_cast<char *>(data) - offsetof(ma_block, data));
}

struct Shared {
    long *data;
    int count_in_creator;
    int count_in_child;
    long child_read;
    fr *child_owner;
};
Shared g_sh;

void sharing_child(void *) {
    // By time 1 the creator has released its hold and gone, so the read proves that the child's
    // hold alone keeps the block alive.
    yield_for(1.0);
    g_sh.child_read = *g_sh.data;
    g_sh.count_in_child = block_of(g_sh.data)->count;
    g_sh.child_owner = g_p_tr->p_ma ? g_p_tr->p_ma->owner : nullptr;
}

void sharing_creator(void *) {
    t_trans *me = g_p_tr;
    fr f = {};
    f.prev = me->p_fr;
    // The frame record must be on the chain before ma_new, because the block is tied to the frame
    // that later releases it.
    me->p_fr = &f;
    g_sh.data = static_cast<long *>(ma_new(sizeof(long)));
    *g_sh.data = 42;
    tt_spawn(sharing_child, nullptr);
    g_sh.count_in_creator = block_of(g_sh.data)->count;
    // leaving the frame releases the creator's hold only
    ma_release_frame(me, &f);
    me->p_fr = f.prev;
    EXPECT_EQ(me->p_ma, nullptr);
}

TEST_F(Unshared, ABlockLivesUntilItsLastHolderReleasesIt) {
    g_sh = {};
    tt_spawn(sharing_creator, nullptr);
    tt_run_calendar();
    EXPECT_EQ(g_sh.count_in_creator, 2);
    EXPECT_EQ(g_sh.count_in_child, 1);
    EXPECT_EQ(g_sh.child_read, 42);
    EXPECT_NE(g_sh.child_owner, nullptr);
}

TEST_F(Unshared, LeavingAFrameReleasesOnlyItsOwnBlocks) {
    t_trans *root = g_p_tr_root;
    fr *saved = root->p_fr;
    fr outer = {saved, nullptr, nullptr, nullptr, nullptr};
    root->p_fr = &outer;
    void *b1 = ma_new(8);
    // Two blocks go to the inner frame and one to the outer, so releasing the inner one must leave
    // a single handle, that of b1.
    fr inner = {&outer, nullptr, nullptr, nullptr, nullptr};
    root->p_fr = &inner;
    ma_new(8);
    ma_new(100);
    ma_release_frame(root, &inner);
    root->p_fr = &outer;
    ASSERT_NE(root->p_ma, nullptr);
    EXPECT_EQ(root->p_ma->block, block_of(b1));
    EXPECT_EQ(root->p_ma->next, nullptr);
    EXPECT_EQ(ma_free_data(b1), 1);
    EXPECT_EQ(root->p_ma, nullptr);
    void *b2 = ma_new(8);
    ma_free_all(root);
    EXPECT_EQ(root->p_ma, nullptr);
    (void)b2;
    // without a transaction the handle is the current one's
    ma_new(8);
    EXPECT_EQ(ma_free(root->p_ma, nullptr), 1);
    EXPECT_EQ(root->p_ma, nullptr);
    root->p_fr = saved;
}

void free_junk_block() {
    alignas(16) long junk[4] = {};
    // Pointing into the middle of the array leaves 16 zero bytes in front, where the expected
    // block mark is missing.
    ma_free_data(&junk[2]);
}
void free_foreign_block() {
    // a sound block that the current transaction does not hold
    alignas(16) int32_t fake[8] = {};
    // The mark and a count of 1 make the block itself acceptable, so the failure has to come from
    // the search for a handle.
    fake[0] = MA_BLOCK_MAGIC;
    fake[1] = 1;
    ma_free_data(reinterpret_cast<char *>(fake) + offsetof(ma_block, data));
}

TEST_F(Unshared, CorruptOrForeignBlocksAreFatal) {
    EXPECT_EXIT(
        {
            ma_handle h = {};
            h.magic = 1;
            ma_free(&h, g_p_tr);
            exit(0);
        },
        testing::ExitedWithCode(1), "invalid pointer 0x[0-9a-f]+ or corrupt ma");
    EXPECT_EXIT(
        {
            free_junk_block();
            exit(0);
        },
        testing::ExitedWithCode(1), "invalid pointer 0x[0-9a-f]+ or corrupt ma data");
    EXPECT_EXIT(
        {
            free_foreign_block();
            exit(0);
        },
        testing::ExitedWithCode(1), "invalid pointer 0x[0-9a-f]+ or corrupt ma data");
}

}  // namespace
