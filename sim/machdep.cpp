// Calls of compiled functions with argument blocks built at run time
// (through libffi, at the parameters' real C widths).
#include "machdep.h"

#include <cstring>

#include "exception.h"

static bool small_integral(const ffi_type *t) {
    switch (t->type) {
    case FFI_TYPE_UINT8:
    case FFI_TYPE_SINT8:
    case FFI_TYPE_UINT16:
    case FFI_TYPE_SINT16:
    case FFI_TYPE_UINT32:
    case FFI_TYPE_SINT32:
    case FFI_TYPE_INT:
        return true;
    default:
        return false;
    }
}

int tr_call(void *fn, int nargs, ffi_type **arg_types, void **arg_values, void *result,
            ffi_type *result_type) {
    ffi_cif cif;
    if (!fn || nargs < 0 || !result_type ||
        ffi_prep_cif(&cif, FFI_DEFAULT_ABI, unsigned(nargs), result_type, arg_types) != FFI_OK) {
        tr_exception(TE_ERROR, "cannot call function: invalid argument description");
        return 0;
    }
    if (small_integral(result_type)) {
        // libffi widens integral results narrower than a word to a whole word
        ffi_arg word = 0;
        ffi_call(&cif, FFI_FN(fn), &word, arg_values);
        if (result) {
            if (result_type->type == FFI_TYPE_SINT8 || result_type->type == FFI_TYPE_UINT8) {
                uint8_t v = uint8_t(word);
                memcpy(result, &v, 1);
            } else if (result_type->type == FFI_TYPE_SINT16 ||
                       result_type->type == FFI_TYPE_UINT16) {
                uint16_t v = uint16_t(word);
                memcpy(result, &v, 2);
            } else {
                uint32_t v = uint32_t(word);
                memcpy(result, &v, 4);
            }
        }
        return 1;
    }
    if (result_type->type == FFI_TYPE_VOID || !result) {
        // room for whatever the function returns, thrown away
        alignas(16) char scratch[256];
        void *place = result_type->size <= sizeof scratch ? scratch : nullptr;
        if (!place && result_type->type != FFI_TYPE_VOID) {
            tr_exception(TE_ERROR, "cannot call function: no place for its result");
            return 0;
        }
        ffi_call(&cif, FFI_FN(fn), place, arg_values);
        return 1;
    }
    ffi_call(&cif, FFI_FN(fn), result, arg_values);
    return 1;
}
