// Initializers: the constant records of category, phase and port constants
// (single, arrays of one and two levels, dimensions that cannot be
// evaluated, fields), and the matching of initializer lists against
// scalars, arrays, strings, statistic buckets, records with named fields and
// brace elision, and object types.
#include <gtest/gtest.h>

#include <string>

#include "exception.h"
#include "fe.h"
#include "stack.h"
#include "veruve.h"
#include "vez_in.h"
#include "vez_lx.h"
#include "vez_tg.h"

namespace {

// The tests build identifiers, types and expressions by hand, run them through the initializer
// code, and check both the tree that comes back and the exact text of the messages. New names go
// into whatever context is current, so a type's fields have to be declared while that type is
// open. Accepted brace lists are rewritten in place, which is why elements are read from the list
// only after the call. A refusal shows as a null result together with its message, and an
// accepting call is expected to print nothing.
ty *T(int kind) { return ty_basic(kind); }

struct Initializers : testing::Test {
    void SetUp() override { fe_init(); }
    // Contexts still pushed when a test ends are popped until the module's own is current, before
    // the front end is unhooked. The null test ends the loop if the chain runs out first.
    void TearDown() override {
        while (p_cx_dcl && p_cx_dcl != p_cx_module) cx_pop(p_cx_dcl);
        fe_unhook();
    }
};

// Type and storage are set before id_declare sees the identifier. Callers go on with the id that
// id_declare returns, not with the node made here.
id *declare(const char *name, ty *type, uint32_t storage = 0, int follows = 0) {
    id *i = id_new(name);
    i->type = type;
    i->storage = storage;
    return id_declare(i, follows);
}

// The fields are declared between tg_begin and tg_finish, so they become members of the open type,
// in the order given. Positional initializers in the tests rely on that order. An empty list gives
// a type without fields.
ty *record(int kind, const char *name, std::initializer_list<std::pair<const char *, ty *>> fields) {
    ty *t = tg_begin(kind, id_new(name), nullptr);
    for (auto &f : fields) declare(f.first, f.second);
    return tg_finish(t);
}

// the elements of a list
std::vector<ex *> items(ex *list) {
    std::vector<ex *> v;
    // A list node holds its element in opnd[0] and the rest of the list in opnd[1]; a null list
    // gives an empty vector.
    for (; list; list = list->opnd[1]) v.push_back(list->opnd[0]);
    return v;
}

// the value of a converted constant (the stand-in conversion is a cast)
long value(ex *e) {
    while (e && e->op == K_CAST) e = e->opnd[0];
    // A missing expression gives -999, a number none of the tests expects, so it fails a
    // comparison instead of dereferencing null.
    return e ? (long)e->value.l : -999;
}

// Runs in_initializer against the identifier's own type while fe_said collects the messages.
// Without a said pointer, a message of any kind fails the test; with one, the caller has to
// compare the text itself.
ex *in(id *i, ex *init, std::string *said = nullptr) {
    ex *r = nullptr;
    std::string s = fe_said([&] { r = in_initializer(i, i->type, init); });
    if (said)
        *said = s;
    else
        EXPECT_EQ(s, "");
    return r;
}

}  // namespace

TEST_F(Initializers, ConstantRecordsOfAPortArrayOfThree) {
    id *ports = declare("ports", fe_array(ap_ty[67], 3));
    ports->description = "the exits";
    // Taken before the call, because the records are expected to start exactly at the old top of
    // the ci stack.
    ci *before = (ci *)p_ss_ci->current->top;
    EXPECT_EQ(id_initializer(ports, nullptr), ports);
    // The address field holds, as an integer, the place of an array of pointers, one word for each
    // element; the records themselves lie on the ci stack.
    ci **words = reinterpret_cast<ci **>(ports->address);
    for (int k = 0; k < 3; ++k) {
        ci *c = words[k];
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c, before + k);  // reserved in one piece, in order
        EXPECT_EQ(c->h.kind, K_PORT);
        EXPECT_EQ(std::string(c->h.name), "ports[" + std::to_string(k) + "]");
        // This compares pointers, not characters: looking the same text up again has to give the
        // very same string.
        EXPECT_EQ(c->h.name, lx_create(-1, c->h.name, 0));  // interned
        EXPECT_EQ(c->h.owner, &md_veruve.h);
        EXPECT_STREQ(c->h.description, "the exits");
    }
    EXPECT_STREQ(ports->name, "ports");  // the identifier's own name and address stay
    EXPECT_EQ(reinterpret_cast<ci **>(ports->address), words);
}

TEST_F(Initializers, ConstantRecordsOfTwoLevels) {
    id *cats = declare("cats", fe_array(fe_array(ap_ty[65], 3), 2));
    ci *before = (ci *)p_ss_ci->current->top;
    id_initializer(cats, nullptr);
    ci **words = reinterpret_cast<ci **>(cats->address);
    for (int a = 0; a < 2; ++a)
        for (int b = 0; b < 3; ++b) {
            // Both levels share one flat run of words in row order: a = 1, b = 2 is word 1 * 3 + 2
            // = 5 and is named cats[1][2].
            ci *c = words[a * 3 + b];
            EXPECT_EQ(c, before + a * 3 + b);
            EXPECT_EQ(c->h.kind, K_CATEGORY);
            EXPECT_EQ(std::string(c->h.name), "cats[" + std::to_string(a) + "][" + std::to_string(b) + "]");
        }
    // a static constant of a function is named after it
    ty *fd = ty_create(K_FUNCTION, nullptr);
    ty *f = ty_build(fd, T(K_INT));
    declare("fn", f);
    // Pushing the function's member context makes ph a local of fn. The context is popped again
    // before the initializer runs, so the function's name must be found from the identifier and
    // not from the current context.
    cx_push(f->members);
    id *ph = declare("ph", ap_ty[66]);
    cx_pop(f->members);
    id_initializer(ph, nullptr);
    // ph was declared with storage 0, yet it ends up static.
    EXPECT_EQ(ph->storage, uint32_t(K_STATIC));
    EXPECT_STREQ((*reinterpret_cast<ci **>(ph->address))->h.name, "ph::fn");
}

TEST_F(Initializers, DimensionsThatCannotBeEvaluated) {
    // a variable at a fixed address whose dimension is no constant
    static ci *word;
    // The identifier is made with id_new and never declared, so its type, address and flags are
    // filled in by hand and in_ci_initializer is called directly.
    id *i = id_new("bad");
    ty *d = ty_create(K_ARRAY, nullptr);
    d->dim = fe_var(T(K_INT));
    i->type = ty_build(d, ap_ty[65]);
    // The address points at a real static word, so a wrong store would show up in the check for
    // null below.
    i->address = (intptr_t)&word;
    i->flags |= ID_FIXED | ID_DEFINED | ID_STORAGE;
    ci *before = (ci *)p_ss_ci->current->top;
    EXPECT_EQ(fe_said([&] { in_ci_initializer(i, i->type); }),
              "KEL/rti: ERROR, cannot evaluate array dimension for category bad\n");
    // On failure the address is cleared, no record is taken from the stack and the word stays
    // untouched.
    EXPECT_EQ(i->address, 0);
    EXPECT_EQ((ci *)p_ss_ci->current->top, before);
    EXPECT_EQ(word, nullptr);
    // a field has no word of its own: it gets no records
    ty *s = tg_begin(K_STRUCT, id_new("S"), nullptr);
    id *field = declare("p", ap_ty[67]);
    tg_finish(s);
    EXPECT_EQ(fe_said([&] { EXPECT_EQ(id_initializer(field, nullptr), field); }), "");
    // The old top can be used again here because the failed call above left the stack where it
    // was.
    EXPECT_EQ((ci *)p_ss_ci->current->top, before);
}

TEST_F(Initializers, Scalars) {
    std::string said;
    id *x = declare("x", T(K_INT));
    ex *r = in(x, fe_const(T(K_INT), 5));
    EXPECT_EQ(r->type, T(K_INT));
    EXPECT_EQ(value(r), 5);
    // Two levels of braces around a scalar are accepted; the third level, tried below, is refused
    // as a compound initializer.
    ex *b = fe_braces({fe_braces({fe_const(T(K_INT), 6)})});
    EXPECT_EQ(in(x, b), b);
    // The helper peels off casts only, so reading 6 straight from the outer list shows that the
    // inner braces were replaced by their converted content.
    EXPECT_EQ(value(items(b->opnd[0])[0]), 6);
    EXPECT_EQ(in(x, fe_braces({fe_braces({fe_braces({fe_ex(7)})})}), &said), nullptr);
    EXPECT_EQ(said, "KEL/rti: ERROR, identifier x cannot have a compound initializer\n");
    EXPECT_EQ(in(x, fe_braces({fe_ex(1), fe_ex(2)}), &said), nullptr);
    EXPECT_EQ(said, "KEL/rti: ERROR, too many initializers for int x\n");
    EXPECT_EQ(in(x, fe_var(T(K_INT)), &said), nullptr);
    EXPECT_EQ(said, "KEL/rti: ERROR, initializer for x must be a link time constant\n");
    id *p = declare("p", ty_point(T(K_INT)));
    EXPECT_EQ(in(p, fe_double(1.0), &said), nullptr);
    // One bad conversion gives three messages, and their order is part of the check.
    EXPECT_EQ(said,
              "KEL/rti: ERROR, type * and type double are incompatible\n"
              "KEL/rti: ERROR, explicit cast required for assignment\n"
              "KEL/rti: ERROR, invalid initializer for p\n");
    // a reference, a reeval variable, and the left-out element take what they get
    id *re = id_new("re");
    re->type = T(K_INT);
    re->storage = STG_REEVAL;
    EXPECT_NE(in(re, fe_var(T(K_INT))), nullptr);
    EXPECT_NE(in(x, fe_braces({p_ex_special})), nullptr);
}

TEST_F(Initializers, Arrays) {
    std::string said;
    // the count of elements completes a missing dimension
    id *a = id_new("a");
    // The array type is created without a dimension, so the initializer has to supply it.
    a->type = ty_create(K_ARRAY, T(K_INT));
    ex *init = fe_braces({fe_ex(1), fe_ex(2), fe_ex(3)});
    EXPECT_EQ(in(a, init), init);
    EXPECT_EQ(ty_dim(a->type), 3);
    // The dimension is stored as a full constant expression, with its text and type long, and not
    // just as a number.
    EXPECT_STREQ(a->type->dim->aux.text, "3");
    EXPECT_EQ(a->type->dim->type, T(K_LONG));
    // braces of the inner level, or none
    id *m = declare("m", fe_array(fe_array(T(K_INT), 2), 2));
    // Four flat values fill the 2 by 2 array row by row: 1 and 2 go to the first row, 3 and 4 to
    // the second.
    EXPECT_NE(in(m, fe_braces({fe_ex(1), fe_ex(2), fe_ex(3), fe_ex(4)})), nullptr);
    // The second row gives one value for two places; a short list is accepted.
    EXPECT_NE(in(m, fe_braces({fe_braces({fe_ex(1), fe_ex(2)}), fe_braces({fe_ex(3)})})), nullptr);
    // Three values in one row's braces are too many for a row of two, although the whole array has
    // room for four.
    EXPECT_EQ(in(m, fe_braces({fe_braces({fe_ex(1), fe_ex(2), fe_ex(3)})}), &said), nullptr);
    EXPECT_EQ(said, "KEL/rti: ERROR, too many initializers for m\n");
    EXPECT_EQ(in(m, fe_braces({fe_ex(1), fe_ex(2), fe_ex(3), fe_ex(4), fe_ex(5)}), &said), nullptr);
    EXPECT_EQ(said, "KEL/rti: ERROR, too many initializers for m\n");
    id *e = id_new("e");
    e->type = ty_create(K_ARRAY, T(K_INT));
    // Empty braces leave nothing to count, so the missing dimension cannot be completed.
    EXPECT_EQ(in(e, fe_braces({}), &said), nullptr);
    EXPECT_EQ(said, "KEL/rti: ERROR, e has no elements\n");
    // strings initialize character arrays
    id *s = id_new("s");
    s->type = ty_create(K_ARRAY, T(K_CHAR));
    EXPECT_NE(in(s, fe_string("abc")), nullptr);
    // The terminating null counts: "abc" makes four elements.
    EXPECT_EQ(ty_dim(s->type), 4);
    id *s3 = declare("s3", fe_array(T(K_CHAR), 3));
    // C would let the terminating null be dropped here; this front end refuses the string instead.
    EXPECT_EQ(in(s3, fe_string("abc"), &said), nullptr);
    EXPECT_EQ(said, "KEL/rti: ERROR, string initializer is too long\n");
    id *s4 = declare("s4", fe_array(T(K_CHAR), 4));
    EXPECT_NE(in(s4, fe_braces({fe_string("abc")})), nullptr);
}

TEST_F(Initializers, StatisticBuckets) {
    std::string said;
    id *st = declare("st", T(K_CONTINUOUS), K_EXTERN);
    // Bounds may mix arithmetic types as long as they rise: 1.0, 2.0, 5.
    EXPECT_NE(in(st, fe_braces({fe_double(1.0), fe_double(2.0), fe_const(T(K_INT), 5)})), nullptr);
    // Equal bounds count as out of order, so each bound must be greater than the one before.
    EXPECT_EQ(in(st, fe_braces({fe_double(1.0), fe_double(1.0)}), &said), nullptr);
    EXPECT_EQ(said, "KEL/rti: ERROR, bucket bound out of order\n");
    EXPECT_EQ(in(st, fe_braces({fe_double(1.0), fe_var(T(K_DOUBLE))}), &said), nullptr);
    EXPECT_EQ(said, "KEL/rti: ERROR, invalid bucket initializer\n");
    // Being constant is not enough, since a pointer is refused as a bound.
    EXPECT_EQ(in(st, fe_braces({fe_const(ty_point(T(K_INT)), 0)}), &said), nullptr);
    EXPECT_EQ(said, "KEL/rti: ERROR, invalid bucket initializer\n");
    EXPECT_EQ(in(st, fe_braces({fe_double(1.0), p_ex_special}), &said), nullptr);
    EXPECT_EQ(said, "KEL/rti: ERROR, must explicitly specify bounds\n");
}

TEST_F(Initializers, RecordsAndNamedFields) {
    std::string said;
    ty *pt = record(K_STRUCT, "P", {{"x", T(K_INT)}, {"y", T(K_INT)}});
    id *p = declare("p", pt);
    ex *init = fe_braces({fe_ex(1), fe_ex(2)});
    EXPECT_EQ(in(p, init), init);
    // Read only after the call, which may have reordered or filled the list.
    std::vector<ex *> v = items(init->opnd[0]);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(value(v[0]), 1);
    EXPECT_EQ(value(v[1]), 2);
    // named elements move to their fields' places; a field left out is the
    // placeholder
    init = fe_braces({fe_named("y", fe_ex(20)), fe_named("x", fe_ex(10))});
    EXPECT_EQ(in(p, init), init);
    v = items(init->opnd[0]);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(value(v[0]), 10);
    EXPECT_EQ(value(v[1]), 20);
    init = fe_braces({fe_named("y", fe_ex(2))});
    in(p, init);
    v = items(init->opnd[0]);
    ASSERT_EQ(v.size(), 2u);
    // The gap is p_ex_special itself, so the list keeps one entry for each field and y stays in
    // second place.
    EXPECT_EQ(v[0], p_ex_special);
    EXPECT_EQ(value(v[1]), 2);
    struct row {
        ex *init;
        std::string said;
    } rows[] = {
        {fe_braces({fe_named("z", fe_ex(1))}), "field z is not initializable or is not in struct P p"},
        {fe_braces({fe_ex(1), fe_ex(2), fe_ex(3)}), "too many initializers for struct P p"},
        {fe_braces({fe_ex(1), fe_ex(2), fe_ex(3), fe_named("x", fe_ex(4))}),
         "too many initializers for struct P p before named field x"},
    };
    // The third row has the same surplus value as the second, but a named element follows it, and
    // the message then names that field.
    for (row &r : rows) {
        EXPECT_EQ(in(p, r.init, &said), nullptr);
        EXPECT_EQ(said, "KEL/rti: ERROR, " + r.said + "\n");
    }
    // a record without fields, and one only declared
    id *e = id_new("e");
    e->type = record(K_STRUCT, "E", {});
    EXPECT_EQ(in(e, fe_braces({fe_ex(1)}), &said), nullptr);
    EXPECT_EQ(said, "KEL/rti: ERROR, there are no fields in struct E e\n");
    id *f = id_new("f");
    // tg_create alone leaves the type declared but not defined, unlike the begin and finish pair
    // in the record helper.
    f->type = tg_create(K_STRUCT, id_new("F"));
    EXPECT_EQ(in(f, fe_braces({fe_ex(1)}), &said), nullptr);
    EXPECT_EQ(said, "KEL/rti: ERROR, object struct F f must be defined before it is initialized\n");
    // records inside records, with and without their braces
    ty *qt = record(K_STRUCT, "Q", {{"pp", pt}, {"z", T(K_INT)}});
    id *q = declare("q", qt);
    init = fe_braces({fe_ex(1), fe_ex(2), fe_ex(3)});
    EXPECT_EQ(in(q, init), init);
    v = items(init->opnd[0]);
    // Values given without inner braces stay flat: 1 and 2 serve the inner record and 3 is z,
    // still as three entries.
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(value(v[2]), 3);
    init = fe_braces({fe_braces({fe_ex(1), fe_ex(2)}), fe_named("z", fe_ex(3))});
    EXPECT_EQ(in(q, init), init);
    // a whole record of the type
    ex *whole = fe_var(pt);
    // The flag is set by hand because a plain variable is refused as not constant, as the scalar
    // test shows.
    whole->flags |= EX_CONSTANT;
    ex *r = in(p, whole);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->type, pt);
}

TEST_F(Initializers, ObjectTypesMustBeLinkTimeConstants) {
    std::string said;
    ty *st = record(K_SUBMODEL, "Sm", {{"level", T(K_INT)}});
    id *s = id_new("s");
    s->type = st;
    // A real constant is accepted for a submodel's field.
    EXPECT_NE(in(s, fe_braces({fe_ex(1)})), nullptr);
    // a constant node over a variable that has no fixed address
    id *loose = id_new("loose");
    loose->type = T(K_INT);
    ex *c = ex_create(p_ss_perm, K_CAST, ex_ref(loose), nullptr);
    c->type = T(K_INT);
    // The node claims to be constant, so the refusal below must come from looking at the variable
    // under the cast.
    c->flags = EX_CONSTANT;
    EXPECT_EQ(in(s, fe_braces({c}), &said), nullptr);
    // The first message names the variable that cannot be evaluated, the second the object being
    // initialized.
    EXPECT_EQ(said,
              "KEL/rti: ERROR, identifier loose cannot be evaluated in global context\n"
              "KEL/rti: ERROR, invalid initializer for submodel s\n");
}
