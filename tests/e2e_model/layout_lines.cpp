// Prints the layout line that the interpreter's first entry writes under
// -f1 for each foundation type, worked out from the run-time's own records:
// the built-in record of each object and record kind, nothing for struct
// and union, an int for enum.
#include <cstdio>

#include "records.h"

namespace {

void line(int kind, size_t size, size_t align) {
    const char *text = nullptr;
    for (const kind_row &r : a_kind_rows)
        if (r.code == kind) text = r.text;
    if (align > 8) align = 8;  // no language type is aligned beyond 8 bytes
    size = (size + align - 1) / align * align;
    printf("struct t_%s size=%zu, align=%zu\n", text, size, align);
}

template <class R>
void line(int kind) {
    line(kind, sizeof(R), alignof(R));
}

}  // namespace

int main() {
    line<mi>(K_SUBMODEL);
    for (int k = K_ALLOCATE_NODE; k <= K_USER_NODE; ++k) line<ni>(k);
    line<ri>(K_RESOURCE);
    line<t_random_stream>(K_RANDOM_STREAM);
    for (int k = K_STATISTIC; k <= K_UTILIZATION; ++k) line<si>(k);
    line<t_trans>(K_TRANS);
    line(K_STRUCT, 0, 1);
    line(K_UNION, 0, 1);
    line<int>(K_ENUM);
    return 0;
}
