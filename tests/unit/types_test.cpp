// Types: the predefined types, specifier sequences, declarator chains,
// uniquing, literal suffixes, array dimensions and subscripts, constant
// versions, compatibility with its reasons, composites and declaration text.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "exception.h"
#include "fe.h"
#include "stack.h"
#include "vez_lx.h"
#include "vez_machdep2.h"
#include "vez_scan.h"

namespace {

// Each test runs between fe_init and fe_unhook. PredefinedTypes also calls fe_init itself, because
// it runs ty_init on its own part way through.
struct Types : testing::Test {
    void SetUp() override { fe_init(); }
    void TearDown() override { fe_unhook(); }
};

// The tests compare its result by address, so they rely on ty_basic giving the same record for a
// kind on each call.
ty *T(int kind) { return ty_basic(kind); }

// The flags qualify the pointer itself, not what it points to: point(T(K_INT), TY_CONST) is int
// *const. The pointer goes through ty_build, so equal pointers come back as one record and can be
// compared with ==.
ty *point(ty *t, uint32_t flags = 0) {
    ty *d = ty_create(K_POINTER, nullptr);
    d->flags = flags;
    return ty_build(d, t);
}

// a function type returning ret with ordinary parameters of the given types
ty *function(ty *ret, std::vector<ty *> params, uint32_t flags = TY_PROTOTYPE) {
    // The declarator record carries the flags, and ty_build turns it into the function type.
    // Parameters can only be added afterwards, since the context that holds them, f->members,
    // comes with the built type.
    ty *d = ty_create(K_FUNCTION, nullptr);
    d->flags = flags;
    ty *f = ty_build(d, ret);
    // Four names are available, so a caller may pass at most four parameter types; a fifth would
    // read past the array. The names also show up in DeclarationText, as in "int *f(int a,double
    // b)".
    const char *names[] = {"a", "b", "c", "d"};
    for (size_t i = 0; i < params.size(); ++i) {
        id *p = id_create(ID_ORDINARY | ID_PARAM, names[i]);
        p->type = params[i];
        // Both context links point at the function's own parameter context before id_add is
        // called.
        p->declaring = p->home = f->members;
        id_add(p);
    }
    return f;
}

// Gives the text that ty_output writes for a declaration of name with type t. The fe_print object
// must exist before the call, because it collects what goes to the LX_PRINT channel.
std::string decl(const char *name, ty *t, uint32_t flags = 0) {
    fe_print p;
    ty_output(LX_PRINT, name, t, flags);
    return p.text();
}

}  // namespace

TEST_F(Types, PredefinedTypes) {
    for (int k = K_MODULE; k <= K_ERROR_MARK; ++k) {
        EXPECT_EQ(T(k)->kind, k);
        EXPECT_EQ(T(k)->base, nullptr) << k;
    }
    EXPECT_EQ(T(K_SUBMODEL)->group, GP_OBJECT);
    EXPECT_EQ(T(K_SUBMODEL)->flags, TY_OBJECT);
    EXPECT_EQ(T(K_RANDOM_STREAM)->flags, TY_OBJECT);
    EXPECT_EQ(T(K_STATISTIC)->group, GP_RECORD);
    EXPECT_EQ(T(K_UNION)->group, GP_RECORD);
    EXPECT_EQ(T(K_CATEGORY)->group, GP_SCALAR);
    EXPECT_EQ(T(K_PHASE)->group, GP_INTEGRAL);
    EXPECT_EQ(T(K_STRING)->group, GP_SCALAR);
    EXPECT_EQ(T(K_T_LONG_DOUBLE)->group, GP_ARITH);
    EXPECT_EQ(T(K_ENUM)->group, GP_INTEGRAL);
    EXPECT_EQ(T(K_VOID)->group, GP_VOID);
    EXPECT_EQ(p_ty_error, T(K_ERROR_MARK));
    // These checks pin positions in ap_ty. Other tests here use entries 54, 60, 61, 65 and 68 by
    // number, so moving an entry changes what those tests mean.
    EXPECT_EQ(ap_ty[54], fe_type(K_LONG, TY_UNSIGNED));
    EXPECT_EQ(ap_ty[55], fe_type(K_SHORT, TY_UNSIGNED));
    EXPECT_EQ(ap_ty[59], ap_ty[56]);  // const long, listed twice
    EXPECT_EQ(ap_ty[60], fe_type(K_INT, TY_CONST));
    EXPECT_EQ(ap_ty[62]->kind, K_ARRAY);
    EXPECT_EQ(ap_ty[62]->base, T(K_CHAR));
    EXPECT_EQ(ap_ty[63]->base, ap_ty[55]);
    EXPECT_EQ(ap_ty[64], fe_type(K_INT, TY_LONG_WORD));
    // Making char * constant qualifies the pointed-to char as well as the pointer: DeclarationText
    // prints this same entry as "const char *const p".
    EXPECT_EQ(ap_ty[68], ty_make_const(point(T(K_CHAR))));
    EXPECT_EQ(ap_ty[70], point(T(K_VOID)));
    EXPECT_EQ(ap_ty[73], point(ap_ty[61]));
    EXPECT_EQ(ap_ty[74], point(T(K_VOID), TY_CONST));
    // ty_dup gives a separate record with the same contents, and ty_hash maps it back to the
    // shared one. This is what makes comparing types by address meaningful.
    ty *i = ty_dup(T(K_INT));
    EXPECT_EQ(ty_hash(i), T(K_INT));
    // the foundation types are registered with their tags by the tags'
    // initialisation; ty_init leaves the tag kinds and enum out of the hash,
    // so that a copy is a type of its own
    EXPECT_EQ(ty_hash(ty_dup(T(K_STRUCT))), T(K_STRUCT));
    ty_init();
    ty *s = ty_dup(T(K_STRUCT));
    EXPECT_EQ(ty_hash(s), s);
    // ty_init alone has left the tag kinds unregistered, so the full set-up runs again before
    // TearDown.
    fe_init();
}

// Feeds specifiers to ty_incr one at a time, in source order, and checks the type, the storage
// class and the message that result. Order matters: default static is accepted, while const
// default is refused.
TEST_F(Types, SpecifierSequences) {
    struct {
        // The expected flags are those of the finished type, while storage is what the accumulator
        // holds in its count field. A null error means that nothing may be printed.
        std::vector<int> specs;
        int kind;
        uint32_t flags, storage;
        const char *error;
    } cases[] = {
        {{K_UNSIGNED, K_LONG, K_INT}, K_LONG, TY_UNSIGNED, 0, nullptr},
        {{K_LONG}, K_LONG, TY_LONG_WORD, 0, nullptr},
        {{K_LONG, K_INT}, K_LONG, 0, 0, nullptr},
        {{K_INT, K_LONG}, K_LONG, 0, 0, nullptr},
        {{K_SHORT, K_INT}, K_SHORT, 0, 0, nullptr},
        {{K_LONG, K_DOUBLE}, K_T_LONG_DOUBLE, 0, 0, nullptr},
        {{K_DOUBLE, K_LONG}, K_T_LONG_DOUBLE, 0, 0, nullptr},
        {{K_STATIC}, K_INT, 0, K_STATIC, nullptr},
        {{K_CONST, K_VOLATILE, K_CHAR}, K_CHAR, TY_CONST | TY_VOLATILE, 0, nullptr},
        {{K_EXTERN, K_UNSHARED, K_FLOAT}, K_FLOAT, 0, uint32_t(K_EXTERN) | STG_UNSHARED, nullptr},
        {{K_PARAMETER, K_UNSHARED}, K_INT, 0, STG_PARAMETER | STG_UNSHARED, nullptr},
        {{K_DEFAULT, K_STATIC}, K_INT, 0, STG_DEFAULT | uint32_t(K_STATIC), nullptr},
        {{K_PARAMETER, K_REEVAL}, K_INT, 0, STG_PARAMETER | STG_REEVAL, nullptr},
        {{K_LONG, K_LONG}, K_ERROR_MARK, 0, 0, "invalid type specifier long"},
        {{K_LONG, K_LONG, K_INT}, K_ERROR_MARK, 0, 0, "invalid type specifier long"},
        {{K_SHORT, K_CHAR}, K_ERROR_MARK, 0, 0, "invalid type specifier char"},
        {{K_UNSIGNED, K_LONG, K_DOUBLE}, K_ERROR_MARK, 0, 0, "invalid type specifier double"},
        {{K_CONST, K_CONST}, K_ERROR_MARK, 0, 0, "invalid type modifier const"},
        {{K_FLOAT, K_UNSIGNED}, K_ERROR_MARK, 0, 0, "invalid type modifier unsigned"},
        {{K_SIGNED, K_UNSIGNED}, K_ERROR_MARK, 0, 0, "invalid type modifier unsigned"},
        {{K_EXTERN, K_STATIC}, K_ERROR_MARK, 0, 0, "invalid storage class static"},
        {{K_UNSHARED, K_PARAMETER}, K_ERROR_MARK, 0, 0, "invalid storage class parameter"},
        {{K_PARAMETER, K_REEVAL, K_CONST}, K_ERROR_MARK, 0, 0, "invalid type modifier const"},
        {{K_CONST, K_PARAMETER, K_REEVAL}, K_ERROR_MARK, 0, 0, "invalid storage class reeval"},
        {{K_AUTO, K_DEFAULT}, K_ERROR_MARK, 0, 0, "invalid storage class default"},
        {{K_DEFAULT, K_AUTO}, K_ERROR_MARK, 0, 0, "invalid storage class auto"},
        {{K_CONST, K_DEFAULT}, K_ERROR_MARK, 0, 0, "invalid storage class default"},
        {{K_INT, K_VOID}, K_ERROR_MARK, 0, 0, "invalid type specifier void"},
    };
    for (auto &c : cases) {
        ty *acc = nullptr;
        std::string err = fe_said([&] {
            // The first call gets a null accumulator and starts a new one; each later call gets
            // the result of the call before. For unsigned long int the kind ends as K_LONG with
            // TY_UNSIGNED.
            for (int s : c.specs) acc = ty_incr(s, acc, nullptr);
        });
        std::string what;
        for (int s : c.specs) what += std::string(ap_yy_keyword[s]) + " ";
        // The storage class must be read before ty_hash, which may return a shared record in place
        // of acc, and that record does not stand for this one declaration.
        uint32_t storage = acc->count;
        ty *t = ty_hash(acc);
        EXPECT_EQ(t->kind, c.kind) << what;
        EXPECT_EQ(t->flags, c.flags) << what;
        EXPECT_EQ(storage, c.storage) << what;
        // The whole output is compared, so a refused sequence must print exactly one message. In
        // long long int the second long fails, and the int that follows must neither add a message
        // nor bring the type back from the error type.
        EXPECT_EQ(err, c.error ? std::string("KEL/rti: ERROR, ") + c.error + "\n" : "") << what;
        if (c.error) {
            EXPECT_EQ(t, p_ty_error) << what;
        }
    }
    // long and long int are compatible
    ty *a = ty_hash(ty_incr(K_LONG, nullptr, nullptr));
    // Nested calls read from the inside out: long comes first, then int. The int clears
    // TY_LONG_WORD, which a lone long keeps, so a and b are different records that must still
    // match in exact mode.
    ty *b = ty_hash(ty_incr(K_INT, ty_incr(K_LONG, nullptr, nullptr), nullptr));
    EXPECT_NE(a, b);
    EXPECT_EQ(ty_mismatch(TM_EXACT, TQ_EXACT, a, b), 0);
}

// A string type has an element type as its base. It is char by default, a preceding short replaces
// it, and a preceding unsigned or int is refused. A storage class given earlier stays in count.
TEST_F(Types, StringSpecifiers) {
    ty *acc = ty_incr(K_STATIC, nullptr, nullptr);
    ty *s = ty_incr(K_STRING, acc, nullptr);
    EXPECT_EQ(s->kind, K_STRING);
    EXPECT_EQ(s->base, T(K_CHAR));
    EXPECT_EQ(s->count, (uint32_t)K_STATIC);
    ty *w = ty_incr(K_STRING, ty_incr(K_SHORT, nullptr, nullptr), nullptr);
    EXPECT_EQ(w->base->kind, K_SHORT);
    EXPECT_EQ(fe_said([] { ty_incr(K_STRING, ty_incr(K_UNSIGNED, nullptr, nullptr), nullptr); }),
              "KEL/rti: ERROR, invalid type specifier string\n");
    EXPECT_EQ(fe_said([] { ty_incr(K_STRING, ty_incr(K_INT, nullptr, nullptr), nullptr); }),
              "KEL/rti: ERROR, invalid type specifier string\n");
    // a type name gives all of its fields
    ty *named = ty_incr(K_TYPE_IDENTIFIER, ty_incr(K_CONST, nullptr, nullptr), point(T(K_INT)));
    // The const lands on the named pointer type as a whole, giving int *const and not const int *.
    EXPECT_EQ(ty_hash(named), point(T(K_INT), TY_CONST));
    // also when given with its own kind, as the grammar gives a typedef name
    ty *ulong = ty_hash(ty_incr(K_LONG, ty_incr(K_UNSIGNED, nullptr, nullptr), nullptr));
    // With a type as third argument, K_LONG is only the kind of the typedef name, not the word
    // long. The result is therefore the named unsigned long, without the TY_LONG_WORD flag of a
    // lone long.
    EXPECT_EQ(ty_hash(ty_incr(K_LONG, nullptr, ulong)), ulong);
    EXPECT_EQ(ty_hash(ty_incr(K_POINTER, ty_incr(K_CONST, nullptr, nullptr), point(T(K_INT)))),
              point(T(K_INT), TY_CONST));
    // The word long after int is accepted in SpecifierSequences, but a typedef name of kind long
    // after int is refused: a type name cannot be combined with a type specifier already given.
    EXPECT_EQ(fe_said([&] { EXPECT_EQ(ty_incr(K_LONG, ty_incr(K_INT, nullptr, nullptr), ulong)->kind, K_ERROR_MARK); }),
              "KEL/rti: ERROR, invalid type specifier long\n");
}

TEST_F(Types, DeclaratorChains) {
    ty *pi = point(T(K_INT));
    EXPECT_EQ(point(T(K_INT)), pi);
    EXPECT_EQ(ty_point(T(K_INT)), pi);
    EXPECT_EQ(pi->group, GP_SCALAR);
    EXPECT_EQ(ty_size(0, pi), (long)sizeof(int *));  // sized as it was built
    // Unlike pointers, arrays built separately are separate records even when equal, so they have
    // to be compared with ty_mismatch and not by address.
    ty *a1 = fe_array(T(K_INT), 10), *a2 = fe_array(T(K_INT), 10);
    EXPECT_NE(a1, a2);
    // a chain is applied from the record next to the base outwards: an array
    // of 3 pointers to int
    ty *d1 = ty_create(K_POINTER, nullptr), *d2 = ty_create(K_ARRAY, nullptr);
    d2->dim = fe_ex(3);
    // Before ty_build, base links one declarator to the next and does not name a pointed-to type.
    // The head d1 is applied to int first and gives int *; d2 then makes the array of 3 around it.
    d1->base = d2;
    ty *ap = ty_build(d1, T(K_INT));
    EXPECT_EQ(ap->kind, K_ARRAY);
    EXPECT_EQ(ap->base, pi);
    EXPECT_EQ(ty_size(0, ap), 3 * (long)sizeof(int *));
    // a function gets a parameter context owned by a nameless identifier
    ty *f = function(T(K_INT), {});
    ASSERT_NE(f->members, nullptr);
    EXPECT_EQ(f->members->flags & CX_PARAMS, CX_PARAMS);
    EXPECT_EQ(f->members->type, f);
    EXPECT_EQ(f->members->owner->name, lx_p_empty);
    EXPECT_EQ(f->members->owner->flags & ID_ORDINARY, ID_ORDINARY);
    // The owner identifier has the function's return type, while the context's own type is the
    // function.
    EXPECT_EQ(f->members->owner->type, T(K_INT));
    // bit fields: a long one is an int one; the width becomes the literal
    ty *b = fe_bits(T(K_LONG), 5);
    EXPECT_EQ(b->base, T(K_INT));
    EXPECT_EQ(b->group, GP_INTEGRAL);
    ty *ub = fe_bits(ap_ty[54], 5);
    EXPECT_EQ(ub->base, fe_type(K_INT, TY_UNSIGNED));
    // The widths 32 and 0 are the accepted ends of the range for int; RefusedDeclarators checks
    // that 33 and -1 are refused.
    EXPECT_NE(fe_bits(T(K_INT), 32), p_ty_error);
    EXPECT_NE(fe_bits(T(K_INT), 0), p_ty_error);
}

TEST_F(Types, RefusedDeclarators) {
    ty *st = fe_tag(K_STRUCT, "S");
    fe_field(st, "c", T(K_CHAR));
    tg_layout(st);
    ty *sub = fe_tag(K_SUBMODEL, "M");
    tg_layout(sub);
    // Builds a type from a single declarator. Without a dim the array has no dimension, as in
    // int[], which is allowed by itself but not as the element of another array.
    auto build = [](int kind, ty *base, ex *dim = nullptr) {
        ty *d = ty_create(kind, nullptr);
        d->dim = dim;
        return ty_build(d, base);
    };
    struct {
        const char *what;
        // The build is wrapped in a function so that it runs inside fe_said in the loop below.
        // Built directly in the table, its messages would come too early to be captured.
        std::function<ty *()> make;
        const char *said;
        // Tells a refusal from a mere warning: a function returning a struct prints a warning but
        // still gives a usable type, so a message alone does not mean the error type.
        bool error_type;
    } cases[] = {
        {"int:33", [&] { return fe_bits(T(K_INT), 33); }, "KEL/rti: ERROR, invalid bit field width\n", true},
        {"int:-1", [&] { return fe_bits(T(K_INT), -1); }, "KEL/rti: ERROR, invalid bit field width\n", true},
        {"double:3", [&] { return fe_bits(T(K_DOUBLE), 3); },
         "KEL/rti: ERROR, cannot build : types from double types\n", true},
        {"array of functions", [&] { return build(K_ARRAY, function(T(K_INT), {}), fe_ex(2)); },
         "KEL/rti: ERROR, cannot build array types from function types\n", true},
        {"function returning an array", [&] { return build(K_FUNCTION, fe_array(T(K_INT), 2)); },
         "KEL/rti: ERROR, cannot build function types from array types\n", true},
        {"function returning a submodel", [&] { return build(K_FUNCTION, sub); },
         "KEL/rti: ERROR, cannot build function types from submodel types\n", true},
        {"reference to a reference", [&] { return build(K_REFERENCE, build(K_REFERENCE, T(K_INT))); },
         "KEL/rti: ERROR, cannot build & types from & types\n", true},
        {"pointer to a bit field", [&] { return build(K_POINTER, fe_bits(T(K_INT), 2)); },
         "KEL/rti: ERROR, cannot build * types from : types\n", true},
        {"array of enter nodes", [&] { return build(K_ARRAY, T(K_ENTER_NODE), fe_ex(2)); },
         "KEL/rti: ERROR, cannot build array types from enter_node types\n", true},
        {"inner dimension missing", [&] { return build(K_ARRAY, build(K_ARRAY, T(K_INT)), fe_ex(2)); },
         "KEL/rti: ERROR, lower order array dimension is undefined\n", true},
        {"char[2^31]", [&] { return build(K_ARRAY, T(K_CHAR), fe_ex(1L << 31)); },
         "KEL/rti: ERROR, type size is too large\n", true},
        {"error declarator", [&] { return build(K_ERROR_MARK, T(K_INT)); }, "", true},
        {"function returning a struct", [&] { return build(K_FUNCTION, st); },
         "KEL/rti: WARNING, functions should not return a record by value\n", false},
        {"function returning void", [&] { return build(K_FUNCTION, T(K_VOID)); }, "", false},
    };
    for (auto &c : cases) {
        ty *r = nullptr;
        EXPECT_EQ(fe_said([&] { r = c.make(); }), c.said) << c.what;
        EXPECT_EQ(r == p_ty_error, c.error_type) << c.what;
    }
    // an incomplete return type has no size
    ty *inc = fe_tag(K_STRUCT, "I");
    // Clearing ID_DEFINED makes the struct incomplete again, so that its size is unknown when the
    // function type is built.
    inc->tag->flags &= ~ID_DEFINED;
    EXPECT_EQ(fe_said([&] { EXPECT_EQ(build(K_FUNCTION, inc), p_ty_error); }),
              "KEL/rti: ERROR, function return size is unknown\n");
    // A null base type ends the process with exit code 1. EXPECT_EXIT runs the call in a child
    // process, so the remaining tests still run, and matches the message against the child's
    // standard error.
    EXPECT_EXIT(ty_build(ty_create(K_POINTER, nullptr), nullptr), testing::ExitedWithCode(1),
                "Assertion failed: file \"vez_ty\"");
}

TEST_F(Types, LiteralSuffixes) {
    struct {
        ty *type;
        const char *suffix;
        ty *want;
        const char *said;
    } cases[] = {
        {T(K_INT), "u", fe_type(K_INT, TY_UNSIGNED), ""},
        {T(K_INT), "l", T(K_LONG), ""},
        {T(K_INT), "ul", ap_ty[54], ""},
        {T(K_INT), "LU", ap_ty[54], ""},
        {T(K_DOUBLE), "f", T(K_FLOAT), ""},
        {T(K_DOUBLE), "L", T(K_T_LONG_DOUBLE), ""},
        {T(K_INT), "f", T(K_INT), "KEL/rti: ERROR, invalid literal modifier f\n"},
        {T(K_INT), "xu", fe_type(K_INT, TY_UNSIGNED), "KEL/rti: ERROR, invalid literal modifier x\n"},
        {T(K_INT), "", T(K_INT), ""},
    };
    for (auto &c : cases) {
        ty *r = nullptr;
        // Suffix letters work in either case and order. A letter that does not fit is reported and
        // skipped: "xu" on an int complains about x and still gives unsigned int.
        EXPECT_EQ(fe_said([&] { r = ty_mod(c.suffix, c.type); }), c.said) << c.suffix;
        EXPECT_EQ(r, c.want) << c.suffix;
    }
}

TEST_F(Types, DimensionsAndSubscripts) {
    // The inner call makes the 4 and the outer one the 3, so this is int[3][4]: 12 elements of 4
    // bytes, 48 in total.
    ty *a = fe_array(fe_array(T(K_INT), 4), 3);
    EXPECT_EQ(ty_n_dim(a), 2);
    EXPECT_EQ(ty_dim(a), 12);
    EXPECT_EQ(ty_element(a), T(K_INT));
    EXPECT_EQ(ty_size(0, a), 48);
    EXPECT_EQ(ty_dim(T(K_INT)), 1);
    EXPECT_EQ(ty_n_dim(T(K_INT)), 0);
    char buf[64];
    // The flat index is split with the last dimension running fastest: 7 = 1 * 4 + 3 gives [1][3],
    // and the last element, 11 = 2 * 4 + 3, gives [2][3].
    EXPECT_STREQ(ty_index_text(buf, sizeof buf, a, 7), "[1][3]");
    EXPECT_STREQ(ty_index_text(buf, sizeof buf, a, 0), "[0][0]");
    EXPECT_STREQ(ty_index_text(buf, sizeof buf, a, 11), "[2][3]");
    // Five bytes hold four characters and the closing NUL. After "[2]" the second subscript does
    // not fit, and it is left out whole instead of being cut in the middle.
    EXPECT_STREQ(ty_index_text(buf, 5, a, 11), "[2]");  // cut to the buffer
    // a dimension that is not a constant of at least 1
    ty *z = ty_create(K_ARRAY, T(K_INT));
    z->dim = fe_ex(0);
    EXPECT_EQ(fe_said([&] { EXPECT_EQ(ty_dim(z), 0); }), "KEL/rti: ERROR, cannot compute array dimension\n");
    // the product of dimensions is computed in 64 bits and refused beyond
    // the size word
    ty *inner = ty_create(K_ARRAY, T(K_CHAR)), *outer = ty_create(K_ARRAY, inner);
    // 70000 * 70000 is 4,900,000,000, which is more than 2^32. Computed in 32 bits it would wrap
    // to 605,032,704 and pass for a valid count, so this pair catches a narrowed product.
    inner->dim = fe_ex(70000);
    outer->dim = fe_ex(70000);
    EXPECT_EQ(fe_said([&] { EXPECT_EQ(ty_dim(outer), 0); }), "KEL/rti: ERROR, type size is too large\n");
    EXPECT_EQ(fe_said([&] { ty_size(0, outer); }), "KEL/rti: ERROR, type size is too large\n");
    // A refused size must not be stored in the type; the field stays 0.
    EXPECT_EQ(outer->size, 0);
    // a dimension that cannot be evaluated is not known
    ty *unknown = ty_create(K_ARRAY, T(K_INT));
    unknown->dim = fe_unknown();
    EXPECT_EQ(fe_said([&] { EXPECT_EQ(ty_dim(unknown), 0); }), "KEL/rti: ERROR, cannot compute array dimension\n");
}

TEST_F(Types, ConstantVersions) {
    EXPECT_EQ(ty_make_const(T(K_INT)), ap_ty[60]);
    EXPECT_EQ(ty_make_const(ap_ty[60]), ap_ty[60]);
    EXPECT_EQ(ty_make_const(point(T(K_CHAR))), ap_ty[68]);
    ty *f = function(T(K_INT), {});
    // A function type comes back unchanged, with no constant version made.
    EXPECT_EQ(ty_make_const(f), f);
    ty *a = fe_array(T(K_CHAR), 4);
    ty *ca = ty_make_const(a);
    EXPECT_EQ(ca->kind, K_ARRAY);
    // For an array the const goes to the elements: char[4] becomes an array of const char, and the
    // array record itself has no TY_CONST flag.
    EXPECT_EQ(ca->base, ap_ty[61]);
    EXPECT_EQ(ca->flags & TY_CONST, 0u);
    // Asking again must give the same record, although arrays built separately are never shared.
    EXPECT_EQ(ty_make_const(a), ca);
}

TEST_F(Types, Compatibility) {
    ty *pc = point(T(K_CHAR)), *pcc = point(ap_ty[61]), *pv = point(T(K_VOID)), *pi = point(T(K_INT));
    ty *pl = point(T(K_LONG)), *ui = fe_type(K_INT, TY_UNSIGNED);
    // A pointer with no base type, made with ty_create because ty_build does not accept a null
    // base. It checks that a base missing on one side only is reported as a mismatch.
    ty *dangling = ty_create(K_POINTER, nullptr);
    ty *stat = fe_foundation(K_STATISTIC), *cont = fe_foundation(K_CONTINUOUS);
    ty *base = fe_tag(K_SUBMODEL, "B"), *derived = fe_tag(K_SUBMODEL, "D", base);
    ty *b3 = fe_bits(T(K_INT), 3), *b3b = fe_bits(T(K_INT), 3), *b4 = fe_bits(T(K_INT), 4);
    ty *a3 = fe_array(T(K_INT), 3), *a4 = fe_array(T(K_INT), 4), *a3b = fe_array(T(K_INT), 3);
    ty *f1 = function(T(K_INT), {T(K_INT), T(K_DOUBLE)}), *f2 = function(T(K_INT), {T(K_INT)});
    ty *f3 = function(T(K_DOUBLE), {T(K_INT), T(K_DOUBLE)}), *f4 = function(T(K_INT), {T(K_INT), T(K_DOUBLE)});
    ty *f5 = function(T(K_INT), {T(K_INT), T(K_DOUBLE)}, TY_PROTOTYPE | TY_CONST);
    ty *old = function(T(K_INT), {}, 0);
    // In the assignment cases t1 is the target and t2 the source, so order matters: const char *
    // accepts char *, but not the reverse, and a base submodel accepts a derived one, but not the
    // reverse.
    struct {
        int mode, qmode;
        ty *t1, *t2;
        const char *reason;  // null: compatible
    } cases[] = {
        {TM_ASSIGN, TQ_ASSIGN, pc, pcc, "type char const, qualifiers are incompatible"},
        {TM_ASSIGN, TQ_ASSIGN, pcc, pc, nullptr},
        {TM_ASSIGN, TQ_ASSIGN, pv, pi, nullptr},
        {TM_ASSIGN, TQ_ASSIGN, pi, pv, nullptr},
        {TM_ASSIGN, TQ_ASSIGN, pi, pl, "type int and type long are incompatible"},
        {TM_EXACT, TQ_EXACT, T(K_INT), T(K_DOUBLE), "type int and type double are incompatible"},
        {TM_EXACT, TQ_EXACT, T(K_INT), ui, "type int unsigned, qualifiers are incompatible"},
        {TM_ASSIGN, TQ_ASSIGN, T(K_INT), ap_ty[60], nullptr},
        {TM_EXACT, TQ_EXACT, pi, T(K_INT), "type * and type int are incompatible"},
        {TM_EXACT, TQ_EXACT, pi, dangling, "base type int is incompatible"},
        {TM_ASSIGN, TQ_ASSIGN, stat, cont, nullptr},
        {TM_EXACT, TQ_EXACT, stat, cont, "type statistic and type continuous are incompatible"},
        {TM_ASSIGN, TQ_ASSIGN, base, derived, nullptr},
        {TM_ASSIGN, TQ_ASSIGN, derived, base,
         "type submodel D and type submodel B have incompatabile tags or fields"},
        {TM_EXACT, TQ_EXACT, b3, b3b, nullptr},
        {TM_EXACT, TQ_EXACT, b3, b4, "bit fields have different widths"},
        {TM_EXACT, TQ_EXACT, a3, a3b, nullptr},
        {TM_EXACT, TQ_EXACT, a3, a4, "arrays have different dimensions"},
        {TM_EXACT, TQ_EXACT, f1, f4, nullptr},
        {TM_EXACT, TQ_EXACT, f1, f2, "methods have different prototypes"},
        {TM_EXACT, TQ_EXACT, f1, f3, "methods have different return types"},
        {TM_EXACT, TQ_EXACT, f1, f5, "type prototype const, qualifiers are incompatible"},
        {TM_EXACT, TQ_EXACT, f1, old, "methods have different prototypes"},
        {TM_REDECL, TQ_EXACT, f1, old, nullptr},
    };
    for (auto &c : cases) {
        // The reason text is cleared before each case, so a reason left by an earlier case cannot
        // satisfy the comparison below.
        cf_text[0] = 0;
        int r = ty_mismatch(c.mode, c.qmode, c.t1, c.t2);
        // ty_mismatch returns nonzero when the types do not match, so a case with a reason expects
        // nonzero.
        EXPECT_EQ(r != 0, c.reason != nullptr) << (c.reason ? c.reason : "compatible");
        if (c.reason) {
            EXPECT_STREQ(cf_text, c.reason);
        }
    }
    // bit fields whose widths cannot be evaluated never agree
    ty *u1 = ty_create(K_BITFIELD, T(K_INT)), *u2 = ty_create(K_BITFIELD, T(K_INT));
    u1->dim = fe_unknown();
    u2->dim = fe_unknown();
    EXPECT_NE(ty_mismatch(TM_EXACT, TQ_EXACT, u1, u2), 0);
}

TEST_F(Types, RecordsOfOneTagNameInTwoScopes) {
    // struct S { char c; } here and struct S { double d; } in a block
    ty *s1 = fe_tag(K_STRUCT, "S");
    fe_field(s1, "c", T(K_CHAR));
    // A new context is pushed so that the next S belongs to an inner block and does not meet the
    // outer one. The types made in it are still used after cx_pop.
    cx *block = cx_push(cx_create(T(K_VOID), nullptr));
    ty *s2 = fe_tag(K_STRUCT, "S");
    fe_field(s2, "d", T(K_DOUBLE));
    ty *s3 = fe_tag(K_STRUCT, "S");
    fe_field(s3, "c", T(K_CHAR));
    cx_pop(block);
    // The shared tag name is not enough: the fields are compared too, and char c does not match
    // double d. s3 repeats the field of s1 and so matches it across the two scopes, except in
    // exact mode.
    EXPECT_NE(ty_mismatch(TM_ASSIGN, TQ_ASSIGN, s1, s2), 0);
    EXPECT_STREQ(cf_text, "type struct S and type struct S have incompatabile tags or fields");
    EXPECT_EQ(ty_mismatch(TM_ASSIGN, TQ_ASSIGN, s1, s3), 0);
    EXPECT_EQ(ty_mismatch(TM_REDECL, TQ_EXACT, s1, s3), 0);
    EXPECT_NE(ty_mismatch(TM_EXACT, TQ_EXACT, s1, s3), 0);  // exact: one member context
    // recursive records: struct L { struct L *next; } twice
    ty *l1 = fe_tag(K_STRUCT, "L"), *l2 = fe_tag(K_STRUCT, "L");
    fe_field(l1, "next", point(l1));
    fe_field(l2, "next", point(l2));
    // Comparing the next fields leads back to l1 and l2, the pair already being compared. The
    // comparison has to notice this and accept the pair, or it would never end.
    EXPECT_EQ(ty_mismatch(TM_ASSIGN, TQ_ASSIGN, l1, l2), 0);
    ty *l3 = fe_tag(K_STRUCT, "L");
    fe_field(l3, "next", point(T(K_INT)));
    // The recursion must not hide a real difference: here next is a pointer to int, not to struct
    // L.
    EXPECT_NE(ty_mismatch(TM_ASSIGN, TQ_ASSIGN, l1, l3), 0);
}

TEST_F(Types, MismatchedFlagsText) {
    EXPECT_EQ(ty_mismatched_flags("word", 0), 0u);
    // The mask 0x3f has six bits set, and the message gets one word for each of them. The mask
    // itself is returned, so a result of 0 means that no qualifier differs.
    EXPECT_EQ(ty_mismatched_flags("word", 0x3f), 0x3fu);
    EXPECT_STREQ(cf_text, "type word const, volatile, signed, unsigned, nocharacter, static, qualifiers are incompatible");
}

TEST_F(Types, Composites) {
    ty *with = function(T(K_INT), {T(K_INT)}), *without = function(T(K_INT), {}, 0);
    // The side without a prototype takes its parameters from the side that has one. The context is
    // shared and not copied, as the comparison of members below shows.
    ty *c = ty_composite(TM_REDECL, without, with);
    EXPECT_EQ(c->kind, K_FUNCTION);
    EXPECT_EQ(c->members, with->members);
    EXPECT_EQ(ty_composite(TM_REDECL, with, without), with);
    // a defined function takes no parameters from elsewhere
    ty *defined = function(T(K_INT), {}, TY_DEFINED);
    EXPECT_EQ(fe_said([&] { EXPECT_EQ(ty_composite(TM_REDECL, defined, with), p_ty_error); }),
              "KEL/rti: WARNING, types are not compatible\n");
    // parameters are composed in place; a default comes across in assignments
    ty *p1 = function(T(K_INT), {ty_create(K_ARRAY, T(K_INT))}), *p2 = function(T(K_INT), {fe_array(T(K_INT), 5)});
    ex *dflt = fe_ex(9);
    p2->members->first->init = dflt;
    // The result is p1 itself, changed in place: its open array parameter takes the dimension 5
    // from p2, and its missing default takes the 9. Anyone holding p1 sees the change.
    ty *pc = ty_composite(TM_ASSIGN, p1, p2);
    EXPECT_EQ(pc, p1);
    id *param = p1->members->first;
    EXPECT_EQ(param->type->dim, p2->members->first->type->dim);
    EXPECT_EQ(param->init, dflt);
    // arrays: a missing dimension comes from the other side
    ty *open = ty_create(K_ARRAY, T(K_INT)), *five = fe_array(T(K_INT), 5);
    ty *ac = ty_composite(TM_REDECL, open, five);
    EXPECT_EQ(ac->dim, five->dim);
    EXPECT_EQ(fe_said([&] { EXPECT_EQ(ty_composite(TM_REDECL, five, fe_array(T(K_INT), 6)), p_ty_error); }),
              "KEL/rti: WARNING, types are not compatible\n");
    // Int with double gives an error about dissimilar types, while arrays of 5 and 6, or int and
    // const int in exact mode, only give a warning. The result is the error type in each case.
    EXPECT_EQ(fe_said([&] { EXPECT_EQ(ty_composite(TM_REDECL, T(K_INT), T(K_DOUBLE)), p_ty_error); }),
              "KEL/rti: ERROR, cannot generate composite of dissimilar types\n");
    EXPECT_EQ(fe_said([&] { EXPECT_EQ(ty_composite(TM_EXACT, T(K_INT), ap_ty[60]), p_ty_error); }),
              "KEL/rti: WARNING, types are not compatible\n");
    EXPECT_EQ(ty_composite(TM_EXACT, point(T(K_INT)), point(T(K_INT))), point(T(K_INT)));
}

TEST_F(Types, DeclarationText) {
    ty *s = fe_tag(K_STRUCT, "S");
    ty *deep = T(K_INT);
    std::string stars;
    // Thirty pointer levels and, below, twenty-five array levels check that a long declarator
    // chain is written in full and in the right order.
    for (int i = 0; i < 30; ++i) {
        deep = point(deep);
        stars += "*";
    }
    ty *deep_arrays = T(K_CHAR);
    std::string subscripts;
    for (int i = 0; i < 25; ++i) {
        deep_arrays = fe_array(deep_arrays, 2);
        subscripts += "[2]";
    }
    // This function has a parameter but no TY_PROTOTYPE flag, so its text ends the parameter list
    // with "...".
    ty *old = function(T(K_INT), {T(K_INT)}, 0);
    struct {
        const char *name;
        ty *type;
        std::string text;
    } cases[] = {
        {"x", T(K_INT), "int x"},
        {"x", ap_ty[54], "unsigned long x"},
        {"x", fe_type(K_SHORT, TY_CONST | TY_VOLATILE | TY_SIGNED), "const volatile signed short x"},
        {"c", ap_ty[65], "category c"},
        {"p", point(T(K_INT)), "int *p"},
        {"p", ap_ty[68], "const char *const p"},
        {"a", fe_array(point(T(K_INT)), 10), "int *a[10]"},
        {"p", point(fe_array(T(K_INT), 10)), "int (*p)[10]"},
        {"f", point(function(T(K_INT), {})), "int (*f)()"},
        {"f", function(point(T(K_INT)), {T(K_INT), T(K_DOUBLE)}), "int *f(int a,double b)"},
        {"f", old, "int f(int a,...)"},
        {"m", function(T(K_VOID), {}, TY_PROTOTYPE | TY_CONST | TY_STATIC), "void m() const static"},
        {"b", fe_bits(T(K_INT), 3), "int b:3"},
        {"s", s, "struct S s"},
        {"", T(K_DOUBLE), "double "},
        {"p", deep, "int " + stars + "p"},
        {"a", deep_arrays, "char a" + subscripts},
    };
    // The name goes inside the declarator, with brackets where binding needs them: a pointer to an
    // array gives int (*p)[10], an array of pointers int *a[10]. An empty name leaves the space
    // after the type, as in "double ".
    for (auto &c : cases) EXPECT_EQ(decl(c.name, c.type), c.text) << c.text;
    // a tag's declaration is written by the tags' writer with flag 0x200
    EXPECT_EQ(decl("s", s, 0x200), "struct S {\n} s");
    // other channels write nothing
    fe_print p;
    ty_output(3, "x", T(K_INT), 0);
    EXPECT_EQ(p.text(), "");
}
